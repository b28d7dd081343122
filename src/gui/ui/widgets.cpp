#include "gui/ui/widgets.h"

#include <QAbstractItemView>
#include <QFocusEvent>
#include <QFontInfo>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOptionFrame>
#include <QWheelEvent>
#include <algorithm>

#include "gui/ui/focus.h"
#include "gui/ui/style.h"

namespace stavora::ui {

RoundedButton::RoundedButton(QWidget* parent, const QString& text, const ButtonStyle& style)
    : QPushButton(text, parent), style_(style) {
    setObjectName(text);
    setCursor(Qt::PointingHandCursor);
    // The Tab chain reaches it; a click does not leave a ring behind.
    setFocusPolicy(Qt::TabFocus);
    apply_style();
    resize(kDefaultButtonWidth, kDefaultButtonHeight);
    connect(this, &QPushButton::clicked, this, [this] { clicked_now(); });
}

void RoundedButton::clicked_now() {
    if (!in_input_) return invoke();
    QMetaObject::invokeMethod(
        this, [this] { invoke(); }, Qt::QueuedConnection);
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

void RoundedButton::paintEvent(QPaintEvent* e) {
    QPushButton::paintEvent(e);
    if (!shows_ring(this)) return;
    QPainter p(this);
    draw_ring(p, rect().adjusted(3, 3, -3, -3), drawn_ring(), std::max(0, effective_radius() - 2));
}

void RoundedButton::keyPressEvent(QKeyEvent* e) {
    switch (e->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            e->accept();
            if (e->isAutoRepeat() || !isEnabled()) return;
            in_input_ = true;
            click();
            in_input_ = false;
            return;
        case Qt::Key_Left:
        case Qt::Key_Up:
            focusNextPrevChild(false);
            return e->accept();
        case Qt::Key_Right:
        case Qt::Key_Down:
            focusNextPrevChild(true);
            return e->accept();
        default:
            QPushButton::keyPressEvent(e);
    }
}

void RoundedButton::place(int x, int y, int width, int height) {
    setGeometry(x, y, width > 0 ? width : kDefaultButtonWidth,
                height > 0 ? height : kDefaultButtonHeight);
    apply_style();
    raise();
}

void RoundedButton::resizeEvent(QResizeEvent* e) {
    QPushButton::resizeEvent(e);
    apply_style();
}

int RoundedButton::effective_radius() const {
    // A style sheet drops a radius above half the height and draws square corners instead.
    return std::max(0, std::min(style_.radius, std::min(width(), height()) / 2));
}

namespace {

// Bold text from 18 px and any text from 24 px reads at 3:1, smaller text needs 4.5:1.
double needed_contrast(const QFont& font) {
    const int px = QFontInfo(font).pixelSize();
    return (font.weight() >= QFont::DemiBold && px >= 18) || px >= 24 ? 3.0 : 4.5;
}

bool is_grey(const QColor& c) { return c.hsvSaturationF() < 0.12; }

QColor mix(const QColor& a, const QColor& b, double k) {
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * k,
                            a.greenF() + (b.greenF() - a.greenF()) * k,
                            a.blueF() + (b.blueF() - a.blueF()) * k);
}

}  // namespace

void RoundedButton::changeEvent(QEvent* e) {
    QPushButton::changeEvent(e);
    if (e->type() == QEvent::EnabledChange)
        setCursor(isEnabled() ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void RoundedButton::apply_style() {
    if (style_.font != QFont()) setFont(style_.font);
    const double need = needed_contrast(font());
    // A face that does not carry its text is deepened (or lightened) in its own hue, with a
    // little room so the hover can brighten and still read.
    drawn_face_ = ui::contrast(style_.face, style_.text) >= need
                      ? style_.face
                      : ui::readable_ground(style_.face, style_.text, need * 1.15);
    // A grey hover over a coloured face, or one darker than a face under dark text, reads as
    // disabled: hover brightens the face instead.
    QColor hover = style_.hover;
    const bool dark_text = ui::luminance(style_.text) < ui::luminance(drawn_face_);
    if ((is_grey(hover) && !is_grey(drawn_face_)) ||
        (dark_text && ui::luminance(hover) < ui::luminance(drawn_face_)))
        hover = drawn_face_.lighter(118);
    drawn_hover_ = ui::readable_ground(hover, style_.text, need);
    // Disabled: the face drained towards the surround, the text dimmed.
    drawn_disabled_face_ =
        mix(QColor::fromHsvF(std::max(0.f, drawn_face_.hsvHueF()),
                             drawn_face_.hsvSaturationF() * 0.15, drawn_face_.valueF()),
            QColor("#2B2B2B"), 0.6);
    const QColor disabled_text = mix(drawn_disabled_face_, style_.text, 0.45);
    QString border =
        style_.border.isValid() && style_.border_width > 0
            ? QString("%1px solid %2").arg(style_.border_width).arg(style_.border.name())
            : QString("none");
    setStyleSheet(QString("QPushButton { background-color: %1; color: %2; border: %3;"
                          " border-radius: %4px; padding: 0px; }"
                          "QPushButton:hover { background-color: %5; }"
                          "QPushButton:disabled { background-color: %6; color: %7; }")
                      .arg(drawn_face_.name(), style_.text.name(), border)
                      .arg(effective_radius())
                      .arg(drawn_hover_.name(), drawn_disabled_face_.name(), disabled_text.name()));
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
    connect(this, &QLineEdit::textEdited, this, [this](const QString& t) { typed_ = t; });
    connect(this, &QLineEdit::returnPressed, this, [this] {
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (on_submit) on_submit();
            },
            Qt::QueuedConnection);
    });
}

QColor Entry::drawn_ring() const { return ring_colour(background_); }

namespace {
// Keys that change a field's text: what a click before them would have cleared first.
bool edits(const QKeyEvent* e) {
    if (e->matches(QKeySequence::Paste) || e->matches(QKeySequence::Cut)) return true;
    if (e->key() == Qt::Key_Backspace || e->key() == Qt::Key_Delete) return true;
    const QString t = e->text();
    return !t.isEmpty() && t.front().isPrint() && !(e->modifiers() & Qt::ControlModifier);
}
}  // namespace

void Entry::keyPressEvent(QKeyEvent* e) {
    if (click_pending_ && edits(e)) {
        click_pending_ = false;
        if (on_click) on_click();
    }
    QLineEdit::keyPressEvent(e);
}

bool Entry::shows_readable() const {
    return !readable_.isEmpty() && echoMode() == QLineEdit::Password && !hasFocus() &&
           text() == readable_ && typed_ != readable_;
}

void Entry::paintEvent(QPaintEvent* e) {
    if (text().isEmpty() && !placeholderText().isEmpty()) keep_placeholder_readable();
    if (!shows_readable()) {
        QLineEdit::paintEvent(e);
        if (!shows_ring(this)) return;
        QPainter p(this);
        draw_ring(p, rect(), drawn_ring(), 2);
        return;
    }
    // The field's own ground, then its placeholder as plain text where typed text would be.
    QPainter p(this);
    QStyleOptionFrame opt;
    initStyleOption(&opt);
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &opt, &p, this);
    QRect r = style()->subElementRect(QStyle::SE_LineEditContents, &opt, this);
    const QMargins m = textMargins();
    r = r.adjusted(m.left() + 2, m.top(), -m.right() - 2, -m.bottom());
    p.setFont(font());
    p.setPen(ui::readable_ground(color_, background_, 4.5));
    p.drawText(r, int(alignment()) | Qt::AlignVCenter, text());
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
        if (hint == SH_LineEdit_PasswordCharacter) return mask_.unicode();
        return QProxyStyle::styleHint(hint, option, widget, ret);
    }

  private:
    QChar mask_;
};
}  // namespace

void Entry::set_mask(QChar mask) {
    mask_ = mask;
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
    // A text colour too faint for the field's ground (a grey placeholder held as text) is
    // drawn deepened until it reads; text_color() keeps the colour the page chose.
    const QColor drawn = ui::readable_ground(color_, background_, 4.5);
    setStyleSheet(QString("QLineEdit { border: none; background-color: %1; color: %2; }")
                      .arg(background_.name(), drawn.name()));
}

void Entry::keep_placeholder_readable() {
    // The field's ground as its style sheet or palette gives it; the placeholder is deepened
    // in place when it would not read there. An equal palette is no change, so this settles.
    const QColor ground = palette().color(QPalette::Base);
    const QColor shown = palette().color(QPalette::PlaceholderText);
    QColor opaque = shown;
    opaque.setAlpha(255);
    const QColor flat =
        QColor::fromRgbF(ground.redF() + (opaque.redF() - ground.redF()) * shown.alphaF(),
                         ground.greenF() + (opaque.greenF() - ground.greenF()) * shown.alphaF(),
                         ground.blueF() + (opaque.blueF() - ground.blueF()) * shown.alphaF());
    if (ui::contrast(flat, ground) >= 4.5) return;
    QPalette p = palette();
    p.setColor(QPalette::PlaceholderText, ui::readable_ground(opaque, ground, 4.6));
    setPalette(p);
}

void Entry::mousePressEvent(QMouseEvent* e) {
    click_pending_ = false;
    QLineEdit::mousePressEvent(e);
    if (on_click) on_click();
}

void Entry::focusInEvent(QFocusEvent* e) {
    click_pending_ = e->reason() != Qt::MouseFocusReason;
    QLineEdit::focusInEvent(e);
    if (on_focus_in) on_focus_in();
}

void Entry::focusOutEvent(QFocusEvent* e) {
    click_pending_ = false;
    QLineEdit::focusOutEvent(e);
    if (on_focus_out) on_focus_out();
}

ChoiceList::ChoiceList(QWidget* parent, std::function<void(const QString&)> chosen)
    : QComboBox(parent), chosen_(std::move(chosen)) {
    connect(this, &QComboBox::activated, this, [this](int index) {
        if (closing_popup_ && index >= 0 && chosen_) chosen_(itemText(index));
        closing_popup_ = false;
    });
}

void ChoiceList::hidePopup() {
    // A click or Return on an item of the open list hides it, then activates the item.
    closing_popup_ = view()->isVisible();
    QComboBox::hidePopup();
    // A list closed without a choice leaves no mark for a later activation.
    QMetaObject::invokeMethod(
        this, [this] { closing_popup_ = false; }, Qt::QueuedConnection);
}

void ChoiceList::keyPressEvent(QKeyEvent* e) {
    switch (e->key()) {
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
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

void ChoiceList::wheelEvent(QWheelEvent* e) { e->ignore(); }

}  // namespace stavora::ui
