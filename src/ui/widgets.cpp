/*
 * Gives Qt's button, line edit and combo box a flat look through style sheets or stricter input
 * handling, and reports user actions through callbacks. RoundedButton and Entry keep their look in
 * fields and rebuild the whole sheet in apply_style() when one of its inputs changes. ChoiceList
 * reports only items picked from its open list: hidePopup() leaves a mark that the activated
 * signal, which follows it, reads and clears.
 */
#include "ui/widgets.h"

#include <QAbstractItemView>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QProxyStyle>
#include <QWheelEvent>
#include <algorithm>

namespace stavora::ui {

RoundedButton::RoundedButton(QWidget* parent, const QString& text, const ButtonStyle& style)
    : QPushButton(text, parent), style_(style) {
    setObjectName(text);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    apply_style();
    resize(kDefaultButtonWidth, kDefaultButtonHeight);
    connect(this, &QPushButton::clicked, this, [this] { clicked_now(); });
}

void RoundedButton::clicked_now() {
    // During a mouse or key release the signal comes from inside QPushButton's handler, so
    // invoke() is queued until that handler has returned; a click() from code runs it at once. A
    // queued call is dropped if the button is destroyed first.
    if (!in_input_) return invoke();
    QMetaObject::invokeMethod(this, [this] { invoke(); }, Qt::QueuedConnection);
}

void RoundedButton::mouseReleaseEvent(QMouseEvent* e) {
    in_input_ = true;
    QPushButton::mouseReleaseEvent(e);
    in_input_ = false;
}

void RoundedButton::keyReleaseEvent(QKeyEvent* e) {
    in_input_ = true;
    QPushButton::keyReleaseEvent(e);
    in_input_ = false;
}

// A width or height of zero or less means the default: place(10, 20, 0, 40) keeps the default
// width and is 40 high.
void RoundedButton::place(int x, int y, int width, int height) {
    setGeometry(x, y, width > 0 ? width : kDefaultButtonWidth,
                height > 0 ? height : kDefaultButtonHeight);
    apply_style();
    raise();
}

void RoundedButton::resizeEvent(QResizeEvent* e) {
    QPushButton::resizeEvent(e);
    // The radius depends on the size, so a new size needs a new sheet.
    apply_style();
}

// A radius of 20 on a 100 by 30 button becomes min(20, 30 / 2) = 15.
int RoundedButton::effective_radius() const {
    // A style sheet drops a radius above half the height and draws square corners instead.
    return std::max(0, std::min(style_.radius, std::min(width(), height()) / 2));
}

void RoundedButton::apply_style() {
    // A font equal to the default QFont counts as not chosen and leaves the button's font alone.
    if (style_.font != QFont()) setFont(style_.font);
    QString border = style_.border.isValid() && style_.border_width > 0
                         ? QString("%1px solid %2").arg(style_.border_width).arg(style_.border.name())
                         : QString("none");
    setStyleSheet(QString("QPushButton { background-color: %1; color: %2; border: %3;"
                          " border-radius: %4px; padding: 0px; }"
                          "QPushButton:hover { background-color: %5; }")
                      .arg(style_.face.name(), style_.text.name(), border)
                      .arg(effective_radius())
                      .arg(style_.hover.name()));
    // The surround shows in the corners outside the rounded face.
    setAutoFillBackground(false);
    QPalette p = palette();
    p.setColor(QPalette::Window, style_.surround);
    setPalette(p);
}

Entry::Entry(QWidget* parent) : QLineEdit(parent) {
    setFrame(false);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    apply_style();
}

void Entry::set_text_color(const QColor& c) {
    color_ = c;
    apply_style();
}

void Entry::set_background(const QColor& c) {
    background_ = c;
    apply_style();
}

namespace {
// Password echo with the field's own character, whatever the platform's style would draw.
class MaskStyle : public QProxyStyle {
public:
    explicit MaskStyle(QChar mask) : mask_(mask) {}
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* ret) const override {
        // Only the mask character is answered here; other hints go on to the underlying style.
        if (hint == SH_LineEdit_PasswordCharacter) return mask_.unicode();
        return QProxyStyle::styleHint(hint, option, widget, ret);
    }

private:
    QChar mask_;
};
}  // namespace

void Entry::set_mask(QChar mask) {
    mask_ = mask;
    // setStyle() does not take ownership, so the entry becomes the style's parent and deletes it
    // with itself.
    if (!mask.isNull() && !mask_style_) {
        mask_style_ = new MaskStyle(mask);
        mask_style_->setParent(this);
        setStyle(mask_style_);
    }
    // The echo mode is what reads the mask character from the style: set it afresh.
    setEchoMode(QLineEdit::Normal);
    if (!mask.isNull()) setEchoMode(QLineEdit::Password);
}

void Entry::apply_style() {
    setStyleSheet(QString("QLineEdit { border: none; background-color: %1; color: %2; }")
                      .arg(background_.name(), color_.name()));
}

void Entry::mousePressEvent(QMouseEvent* e) {
    // The base handler goes first, so the callback finds the cursor already moved by the click.
    QLineEdit::mousePressEvent(e);
    if (on_click) on_click();
}

void Entry::focusInEvent(QFocusEvent* e) {
    QLineEdit::focusInEvent(e);
    if (on_focus_in) on_focus_in();
}

void Entry::focusOutEvent(QFocusEvent* e) {
    QLineEdit::focusOutEvent(e);
    if (on_focus_out) on_focus_out();
}

ChoiceList::ChoiceList(QWidget* parent, std::function<void(const QString&)> chosen)
    : QComboBox(parent), chosen_(std::move(chosen)) {
    connect(this, &QComboBox::activated, this, [this](int index) {
        // Activations without the mark, such as keys on a closed list, change the item but are not
        // reported.
        if (closing_popup_ && index >= 0 && chosen_) chosen_(itemText(index));
        closing_popup_ = false;
    });
}

// Visibility has to be read before the base call, which hides the view. The reset is queued so
// that it runs after the activation that follows a real choice.
void ChoiceList::hidePopup() {
    // A click or Return on an item of the open list hides it, then activates the item.
    closing_popup_ = view()->isVisible();
    QComboBox::hidePopup();
    // A list closed without a choice leaves no mark for a later activation.
    QMetaObject::invokeMethod(this, [this] { closing_popup_ = false; }, Qt::QueuedConnection);
}

void ChoiceList::keyPressEvent(QKeyEvent* e) {
    switch (e->key()) {
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
            // On a closed list these keys would change the current item unseen, so they open the
            // list instead; on an open one the base class moves through the items.
            if (!view()->isVisible()) {
                showPopup();
                e->accept();
                return;
            }
            break;
        default:
            break;
    }
    QComboBox::keyPressEvent(e);
}

// An ignored event passes to the parent, so the wheel can scroll the page and leaves the selection
// as it is.
void ChoiceList::wheelEvent(QWheelEvent* e) { e->ignore(); }

}  // namespace stavora::ui
