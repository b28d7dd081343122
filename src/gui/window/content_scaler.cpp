/*
 * Moves the window's content between its own layout and a graphics view that draws it smaller, and
 * keeps what a screen reader finds in step with that. set_scale drives it: below 1 it embeds the
 * content once and from then on only adjusts the proxy's scale and the view's size, and at 1 or
 * more it releases the content again. embed sets view_, scene_ and proxy_ together and release
 * clears them together, so view_ alone tells which state holds. The accessibility factory
 * installed by the constructor supplies the interfaces that place the content inside the view and
 * drop it from the application's list of windows.
 */
#include "gui/window/content_scaler.h"

#include <QAccessible>
#include <QAccessibleObject>
#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QGridLayout>
#include <QPointer>
#include <QWidget>
#include <algorithm>
#include <vector>

#include "gui/ui/focus.h"

namespace stavora {
namespace {

// The view that shows the content shrunk, if it does now.
QGraphicsView* view_of(const QWidget* content) {
    const QGraphicsProxyWidget* proxy = content->graphicsProxyWidget();
    // A proxy may have no scene and a scene no view, so each link is checked; null means that the
    // content is not shown shrunk.
    if (!proxy || !proxy->scene() || proxy->scene()->views().isEmpty()) return nullptr;
    return proxy->scene()->views().first();
}

// The content shown shrunk is no window of its own to a screen reader: it lies in the view.
class ContentInterface : public QAccessibleWidget {
  public:
    explicit ContentInterface(ScalableContent* c) : QAccessibleWidget(c, QAccessible::Client) {}
    QAccessibleInterface* parent() const override {
        if (QGraphicsView* view = view_of(widget()))
            return QAccessible::queryAccessibleInterface(view);
        return QAccessibleWidget::parent();
    }
    QRect rect() const override { return ui::screen_rect(widget()); }
};

// The view holds the content and nothing else a reader needs (its viewport draws it).
class ViewInterface : public QAccessibleWidget {
  public:
    ViewInterface(QGraphicsView* view, QWidget* content)
        : QAccessibleWidget(view, QAccessible::Client), content_(content) {}
    // The focus the view holds belongs to the content's widget it is handed to.
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.focused = false;
        return s;
    }
    int childCount() const override { return content_ ? 1 : 0; }
    QAccessibleInterface* child(int index) const override {
        return index == 0 && content_ ? QAccessible::queryAccessibleInterface(content_) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return child && content_ && child->object() == content_ ? 0 : -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        QAccessibleInterface* c = child(0);
        return c && c->rect().contains(x, y) ? c : nullptr;
    }

  private:
    // Turns null when the content is destroyed, so childCount() drops to 0 and child() gives null
    // instead of following a dead pointer.
    QPointer<QWidget> content_;
};

// The program's windows, less a shrunk content: it is read inside the view that shows it, and
// is no window of its own on the screen.
class Program : public QAccessibleApplication {
  public:
    int childCount() const override { return int(windows().size()); }
    QAccessibleInterface* child(int index) const override {
        const auto w = windows();
        return index >= 0 && index < int(w.size()) ? w[size_t(index)] : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        const auto w = windows();
        const auto it = std::find(w.begin(), w.end(), child);
        return it == w.end() ? -1 : int(it - w.begin());
    }

  private:
    // childCount, child and indexOfChild all go through this filtered list, so their indexes
    // agree. If Qt lists A, the shrunk content and B, the count is 2, child(1) is B and the
    // content's index is -1.
    std::vector<QAccessibleInterface*> windows() const {
        std::vector<QAccessibleInterface*> out;
        for (int i = 0; i < QAccessibleApplication::childCount(); ++i) {
            QAccessibleInterface* c = QAccessibleApplication::child(i);
            auto* w = c ? qobject_cast<QWidget*>(c->object()) : nullptr;
            // The embedded content has no parent widget and so counts as top-level; its proxy is
            // what gives it away. Children that are not widgets stay in the list.
            if (c && !(w && w->graphicsProxyWidget())) out.push_back(c);
        }
        return out;
    }
};

// embed() stores the content under this property, and scaled_interface reads it to tell the
// scaler's view from other graphics views.
constexpr const char* kShownContent = "stavora_shown_content";

QAccessibleInterface* scaled_interface(const QString&, QObject* object) {
    if (object && object == qApp) return new Program;
    if (auto* content = qobject_cast<ScalableContent*>(object))
        return new ContentInterface(content);
    if (auto* view = qobject_cast<QGraphicsView*>(object)) {
        const QVariant content = view->property(kShownContent);
        if (content.isValid())
            return new ViewInterface(view, qobject_cast<QWidget*>(content.value<QObject*>()));
    }
    // Null leaves the object to Qt's other factories and its default interface.
    return nullptr;
}

}  // namespace

ContentScaler::ContentScaler(QWidget* window, QGridLayout* layout, ScalableContent* content,
                             QSize content_size)
    : window_(window), layout_(layout), content_(content), content_size_(content_size) {
    static bool installed = false;
    // Factories hold for the whole process, so the first scaler installs this one for all later
    // scalers too.
    if (!installed) QAccessible::installFactory(scaled_interface);
    installed = true;
}

ContentScaler::~ContentScaler() {
    // The content belongs to the window, not to the scene that deletes what it holds.
    if (proxy_) proxy_->setWidget(nullptr);
}

// Content of 1146 by 744 at scale 0.5 comes with a size of 573 by 372: the proxy draws at half
// size, and scene and view both take 573 by 372. A scale above 1 is stored as 1.0, so the content
// is never enlarged.
void ContentScaler::set_scale(double scale, QSize size) {
    if (scale >= 1.0) {
        if (view_) release();
        scale_ = 1.0;
        return;
    }
    if (!view_) embed();
    scale_ = scale;
    proxy_->setScale(scale);
    // With the scene exactly as large as the view, the content's corner stays in the view's corner
    // and there is nothing to scroll.
    scene_->setSceneRect(0, 0, size.width(), size.height());
    view_->setFixedSize(size);
}

void ContentScaler::embed() {
    // Read before the content leaves the window: setParent hides it, and the focus goes with that.
    const bool had_focus = content_->isAncestorOf(window_->focusWidget());
    QWidget* focused = had_focus ? window_->focusWidget() : nullptr;
    layout_->removeWidget(content_);
    // QGraphicsScene::addWidget takes only a widget without a parent, unless that parent is
    // embedded itself.
    content_->setParent(nullptr);
    // The content keeps its full size inside the scene; the shrinking is left to the proxy's scale
    // alone.
    content_->setFixedSize(content_size_);

    scene_ = new QGraphicsScene(window_);
    scene_->setBackgroundBrush(Qt::black);
    view_ = new QGraphicsView(scene_, window_);
    view_->setProperty(kShownContent, QVariant::fromValue<QObject*>(content_));
    view_->setFrameShape(QFrame::NoFrame);
    view_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    view_->setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing |
                          QPainter::SmoothPixmapTransform);
    view_->setBackgroundBrush(Qt::black);
    proxy_ = scene_->addWidget(content_);
    layout_->addWidget(view_, 0, 0);
    view_->show();
    // The view takes the window's focus first, since keys reach the embedded widgets through it;
    // then the widget that had the focus gets it back.
    view_->setFocus();
    if (focused) focused->setFocus();
}

void ContentScaler::release() {
    QWidget* focused = content_->focusWidget();
    layout_->removeWidget(view_);
    // Has to come before the scene is deleted: a proxy that still holds the content would delete
    // it as well.
    proxy_->setWidget(nullptr);
    content_->setParent(window_);
    layout_->addWidget(content_, 0, 0);
    // setParent hid the content, so it has to be shown again explicitly.
    content_->show();
    delete view_;
    delete scene_;
    view_ = nullptr;
    scene_ = nullptr;
    proxy_ = nullptr;
    if (focused) focused->setFocus();
}

}  // namespace stavora
