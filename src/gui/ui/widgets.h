#pragma once
#include <QColor>
#include <QComboBox>
#include <QFont>
#include <QLineEdit>
#include <QPushButton>
#include <functional>

namespace stavora::ui {

// The toolkit's rounded button: a face colour, a hover colour, a corner radius and the
// colour of the surround that shows in the rounded corners.
struct ButtonStyle {
    QColor face = QColor("#3B8ED0");
    QColor text = QColor("#FFFFFF");
    QColor hover = QColor("#36719F");
    QColor surround = QColor("#000000");
    QColor border;  // none when invalid
    int radius = 6;
    int border_width = 0;
    QFont font;
};

// Default size of a rounded button when a page gives none.
inline constexpr int kDefaultButtonWidth = 140;
inline constexpr int kDefaultButtonHeight = 28;

class RoundedButton : public QPushButton {
    Q_OBJECT

  public:
    RoundedButton(QWidget* parent, const QString& text, const ButtonStyle& style);
    // Places by the top-left corner; width/height <= 0 keep the default size.
    void place(int x, int y, int width = 0, int height = 0);
    void set_action(std::function<void()> action) { action_ = std::move(action); }
    // Runs the action as a click would. A click by the mouse or a key runs it after that
    // input has been delivered, so no box or blocking step starts inside an input event.
    void invoke() {
        if (action_) action_();
    }
    const ButtonStyle& style_of() const { return style_; }

    // The corner radius drawn: the style's, at most half the smaller side.
    int effective_radius() const;

    // The colours drawn: the style's, deepened where the text would not read on them, a
    // hover that brightens, and a greyed face while disabled.
    QColor drawn_face() const { return drawn_face_; }
    QColor drawn_hover() const { return drawn_hover_; }
    QColor drawn_disabled_face() const { return drawn_disabled_face_; }
    // The focus ring, inside the face in the text's colour, which reads on it.
    QColor drawn_ring() const { return style_.text; }

  protected:
    void paintEvent(QPaintEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void changeEvent(QEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;

  private:
    void apply_style();
    void clicked_now();
    ButtonStyle style_;
    QColor drawn_face_, drawn_hover_, drawn_disabled_face_;
    std::function<void()> action_;
    bool in_input_ = false;  // inside the delivery of the release that clicks
};

// A single-line field that tells its page about mouse clicks and focus changes, so each
// page can apply its own placeholder rules. Focus by the keyboard acts as a click once the
// user edits: a placeholder the click would clear never becomes part of what is typed.
// Return runs on_submit (after the key's delivery); a focused field shows a ring.
class Entry : public QLineEdit {
    Q_OBJECT

  public:
    explicit Entry(QWidget* parent);
    void set_text_color(const QColor& c);
    QColor text_color() const { return color_; }
    void set_background(const QColor& c);
    // Masking: mask character, or 0 for readable text.
    void set_mask(QChar mask);
    QChar mask() const { return mask_; }
    // A masked field that holds its placeholder as text shows that text readable, until the
    // user types; whatever the user types stays masked.
    void show_readable(const QString& placeholder) {
        readable_ = placeholder;
        update();
    }
    bool shows_readable() const;

    std::function<void()> on_click;     // a press of the mouse inside the field
    std::function<void()> on_focus_in;  // focus by any means
    std::function<void()> on_focus_out;
    std::function<void()> on_submit;  // Return in the field: the form's main action

    // The ring a focused field shows: the product's blue, readable on the field's ground.
    QColor drawn_ring() const;

  protected:
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

  private:
    void apply_style();
    void keep_placeholder_readable();
    QString readable_;
    QString typed_;  // the text as the user last left it by typing
    QColor color_ = Qt::black;
    QColor background_ = Qt::white;
    QChar mask_ = QChar(0);
    QStyle* mask_style_ = nullptr;
    bool click_pending_ = false;  // focused without a click: the first edit runs on_click
};

// A drop-down list whose value changes only by a choice from its opened list. The box also
// takes typing, and Qt activates the item named by typed text (Return, leaving the box);
// those activations are not choices and are not reported. The arrow keys and the wheel on
// the closed box would change the shown value without a choice, so the arrows open the list
// instead and the wheel does nothing: what the box shows is what its page holds.
class ChoiceList : public QComboBox {
    Q_OBJECT

  public:
    ChoiceList(QWidget* parent, std::function<void(const QString&)> chosen);
    void hidePopup() override;

  protected:
    void keyPressEvent(QKeyEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;

  private:
    std::function<void(const QString&)> chosen_;
    bool closing_popup_ = false;
};

}  // namespace stavora::ui
