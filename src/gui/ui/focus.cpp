/*
 * Gives drawn canvas items invisible widgets that take the keyboard focus and stand before a
 * screen reader as buttons, check boxes, headings or text. install_accessibility() hooks in a
 * factory for their accessible interfaces and an event filter that notes whether the user moves by
 * keys or by mouse. That shared flag decides whether a focused control paints its ring. A key and
 * a screen reader's action both end in click(), and the handler runs from the event loop
 * afterwards. order_tab_chain() reads positions as they stand, so it belongs after layout.
 */
#include "gui/ui/focus.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <algorithm>
#include <vector>

#include "gui/ui/style.h"

namespace stavora::ui {
namespace {
const QColor kAccent("#3B8ED0");

QAccessible::Role access_role(Role role) {
    switch (role) {
        case Role::Button:
            return QAccessible::Button;
        case Role::Toggle:
            return QAccessible::CheckBox;
        case Role::Heading:
            return QAccessible::Heading;
        case Role::Text:
        case Role::Status:
            break;
    }
    return QAccessible::StaticText;
}

// A canvas item's place on the screen, also while the window shows its content shrunk.
class CanvasInterface : public QAccessibleWidget {
  public:
    using QAccessibleWidget::QAccessibleWidget;
    QRect rect() const override { return screen_rect(widget()); }
};

// A control as a button or a check box, disabled while what it started waits.
class ControlInterface : public CanvasInterface {
  public:
    explicit ControlInterface(CanvasControl* c) : CanvasInterface(c, access_role(c->role())) {}

    // Asked afresh each time: set_role() may turn the button into a toggle after this interface
    // was made.
    QAccessible::Role role() const override { return access_role(control()->role()); }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        if (control()->role() == Role::Toggle) {
            s.checkable = true;
            s.checked = control()->is_on();
        }
        // Only the reader is told. Disabling the widget itself would make Qt move the focus away.
        if (control()->waiting()) s.disabled = true;
        return s;
    }
    QStringList actionNames() const override {
        QStringList names = QAccessibleWidget::actionNames();
        if (!control()->waiting()) names.prepend(main_action());
        return names;
    }
    void doAction(const QString& name) override {
        if (name != main_action()) return QAccessibleWidget::doAction(name);
        // A waiting control drops the action here too, since a client may still send a name it
        // read earlier.
        if (!control()->waiting()) control()->click();
    }

  private:
    CanvasControl* control() const { return static_cast<CanvasControl*>(widget()); }
    QString main_action() const {
        return control()->role() == Role::Toggle ? toggleAction() : pressAction();
    }
};

QAccessibleInterface* node_interface(const QString&, QObject* object) {
    if (auto* node = qobject_cast<CanvasNode*>(object))
        return new CanvasInterface(node, access_role(node->role()));
    if (auto* control = qobject_cast<CanvasControl*>(object)) return new ControlInterface(control);
    return nullptr;
}

// The bits set by `mark` say which flags changed, not their new values; the reader fetches those
// through state(). So the caller must store the new value first, and marks `checked` true even
// when a toggle goes off.
void tell_state(QWidget* w, void (*mark)(QAccessible::State&)) {
    QAccessible::State changed;
    mark(changed);
    QAccessibleStateChangeEvent event(w, changed);
    QAccessible::updateAccessibility(&event);
}

// A control inside another one (a list's own line edit) is reached through its owner.
bool inside_control(QWidget* w, QWidget* root) {
    for (QWidget* p = w->parentWidget(); p && p != root; p = p->parentWidget())
        if (p->focusPolicy() & Qt::TabFocus) return true;
    return false;
}

struct Stop {
    QWidget* widget;
    int group;
    QRect rect;  // in the root's coordinates
};

bool g_keyboard = false;

// Watches the whole program's input for the way the user moves the focus.
class InputMode : public QObject {
  protected:
    // Runs before the target widget sees the event, so a FocusIn by Tab has set the flag by the
    // time that widget paints. Focus given for other reasons leaves the flag as it was. Returning
    // false lets the input through.
    bool eventFilter(QObject*, QEvent* e) override {
        bool now = g_keyboard;
        if (e->type() == QEvent::KeyPress) {
            switch (static_cast<QKeyEvent*>(e)->key()) {
                case Qt::Key_Tab:
                case Qt::Key_Backtab:
                case Qt::Key_Up:
                case Qt::Key_Down:
                case Qt::Key_Left:
                case Qt::Key_Right:
                    now = true;
                    break;
                default:
                    break;
            }
        } else if (e->type() == QEvent::MouseButtonPress) {
            now = false;
        } else if (e->type() == QEvent::FocusIn) {
            const auto reason = static_cast<QFocusEvent*>(e)->reason();
            if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason) now = true;
        }
        if (now != g_keyboard) {
            g_keyboard = now;
            if (QWidget* f = QApplication::focusWidget()) f->update();
        }
        return false;
    }
};

}  // namespace

bool keyboard_focus_shown() { return g_keyboard; }

QRect screen_rect(const QWidget* w) {
    if (!w || !w->isVisible()) return {};
    // Both corners: a widget shown through a scaled view is smaller on the screen than it is.
    const QPointF top_left = w->mapToGlobal(QPointF(0, 0));
    const QPointF bottom_right = w->mapToGlobal(QPointF(w->width(), w->height()));
    // Through a view at half scale a 100 by 40 widget maps to corners 50 by 20 apart. Fractions
    // are rounded outwards, so the result covers the whole widget.
    return QRectF(top_left, bottom_right).toAlignedRect();
}

bool shows_ring(const QWidget* w) { return g_keyboard && w->hasFocus(); }

QColor ring_colour(const QColor& ground) { return readable_ground(kAccent, ground, 3.0); }

void draw_ring(QPainter& painter, const QRect& rect, const QColor& colour, int radius, int width) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPen pen(colour);
    pen.setWidth(width);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // A pen straddles its path, so the path moves in by half the width: at width 2 it runs 1 pixel
    // inside and the stroke covers the band from 0 to 2.
    const double inset = width / 2.0;
    painter.drawRoundedRect(QRectF(rect).adjusted(inset, inset, -inset, -inset), radius, radius);
    painter.restore();
}

CanvasControl::CanvasControl(QWidget* parent, std::function<void()> run,
                             std::function<QColor(const QRect&)> ground)
    : QAbstractButton(parent), run_(std::move(run)), ground_(std::move(ground)) {
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    setAttribute(Qt::WA_NoSystemBackground, true);
    setAutoFillBackground(false);
    // After the key's delivery: the handler may open a box or block.
    connect(this, &QAbstractButton::clicked, this, [this] {
        // The control is the timer's context: if it is deleted before the event loop returns, the
        // handler is dropped with it.
        QTimer::singleShot(0, this, [this] {
            if (run_) run_();
        });
    });
}

void CanvasControl::set_on(bool on) {
    if (on == on_) return;
    on_ = on;
    tell_state(this, [](QAccessible::State& s) { s.checked = true; });
}

void CanvasControl::set_waiting(bool waiting) {
    if (waiting == waiting_) return;
    waiting_ = waiting;
    tell_state(this, [](QAccessible::State& s) { s.disabled = true; });
}

void CanvasControl::paintEvent(QPaintEvent*) {
    if (!shows_ring(this)) return;
    QPainter p(this);
    draw_ring(p, rect(), ring_);
}

void CanvasControl::focusInEvent(QFocusEvent* e) {
    ring_ = ring_colour(ground_ ? ground_(geometry()) : QColor(Qt::black));
    QAbstractButton::focusInEvent(e);
}

void CanvasControl::keyPressEvent(QKeyEvent* e) {
    switch (e->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Holding the key down runs the handler once; repeats are still accepted, so they do
            // not climb to the parent.
            if (!e->isAutoRepeat()) click();
            e->accept();
            return;
        case Qt::Key_Left:
        case Qt::Key_Up:
            focusNextPrevChild(false);
            e->accept();
            return;
        case Qt::Key_Right:
        case Qt::Key_Down:
            focusNextPrevChild(true);
            e->accept();
            return;
        default:
            QAbstractButton::keyPressEvent(e);
    }
}

void CanvasControl::mousePressEvent(QMouseEvent* e) { e->ignore(); }

CanvasNode::CanvasNode(QWidget* parent, Role role) : QWidget(parent), role_(role) {
    // Without a focus policy order_tab_chain() passes it over, so it is no stop for the keyboard.
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    setAttribute(Qt::WA_NoSystemBackground, true);
    setAutoFillBackground(false);
}

void order_tab_chain(QWidget* root) {
    std::vector<Stop> stops;
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (w->isWindow() || !(w->focusPolicy() & Qt::TabFocus) || inside_control(w, root))
            continue;
        const QVariant g = w->property("tab_group");
        stops.push_back(
            {w, g.isValid() ? g.toInt() : 0, QRect(w->mapTo(root, QPoint(0, 0)), w->size())});
    }
    // Rows: a control whose middle lies within the first control of a row joins that row.
    std::stable_sort(stops.begin(), stops.end(), [](const Stop& a, const Stop& b) {
        return a.group != b.group ? a.group < b.group : a.rect.top() < b.rect.top();
    });
    std::vector<Stop> ordered;
    for (size_t i = 0; i < stops.size();) {
        size_t j = i + 1;
        // Compared with the row's first control only, so a staircase of controls does not merge
        // into one row. With a first control at top 100 and height 40, the bottom is 139: one at
        // top 110, height 30 has its middle at 124 and joins; one at top 130, height 40 has 149
        // and starts the next row.
        while (j < stops.size() && stops[j].group == stops[i].group &&
               stops[j].rect.center().y() <= stops[i].rect.bottom())
            ++j;
        std::vector<Stop> row(stops.begin() + i, stops.begin() + j);
        // By the middles: a picture that holds a field (its backdrop with an eye) follows it.
        std::stable_sort(row.begin(), row.end(), [](const Stop& a, const Stop& b) {
            return a.rect.center().x() < b.rect.center().x();
        });
        ordered.insert(ordered.end(), row.begin(), row.end());
        i = j;
    }
    // Each call places the second widget right after the first, so the pairs are linked from front
    // to back.
    for (size_t i = 1; i < ordered.size(); ++i)
        QWidget::setTabOrder(ordered[i - 1].widget, ordered[i].widget);
}

void install_accessibility() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    QAccessible::installFactory(node_interface);
    // The application must exist by the first call: without it the filter is skipped, and later
    // calls return early.
    if (qApp) qApp->installEventFilter(new InputMode);
}

}  // namespace stavora::ui
