#pragma once
#include <QAbstractButton>
#include <QColor>
#include <QString>
#include <QWidget>
#include <functional>

class QPainter;

namespace stavora::ui {

// What a screen reader is told a canvas item is: a control is a button or, as a toggle, a
// check box with its checked state.
enum class Role { Button, Toggle, Text, Heading, Status };

// The focus ring: the product's blue, deepened or lightened in its hue until it reads at
// 3:1 on the ground it is drawn on.
QColor ring_colour(const QColor& ground);
// Rings show while the user moves by the keyboard: from a Tab (or an arrow, or focus given by
// Tab) until the next press of a mouse button. Focus a page hands on after a click shows none.
bool keyboard_focus_shown();
// Whether `w` holds the focus and shows its ring now.
bool shows_ring(const QWidget* w);

// Where the widget is on the screen, as a screen reader is told: scaled with a view it is
// shown through (a window's shrunk content); empty while hidden.
QRect screen_rect(const QWidget* w);

// A ring of `width` pixels inside the rectangle.
void draw_ring(QPainter& painter, const QRect& rect, const QColor& colour, int radius = 4,
               int width = 2);

// A canvas item that acts, as the keyboard and a screen reader reach it: a transparent
// control over the item, in the page's Tab chain, drawing only its ring while it holds the
// focus. Space and Enter run the item's handler after that key's delivery; the arrows move to
// the next or previous control. A click still reaches the canvas beneath. While what it
// started waits it keeps the focus but is told disabled and takes no keys.
class CanvasControl : public QAbstractButton {
    Q_OBJECT

  public:
    CanvasControl(QWidget* parent, std::function<void()> run,
                  std::function<QColor(const QRect&)> ground);
    Role role() const { return role_; }
    void set_role(Role role) { role_ = role; }
    QColor drawn_ring() const { return ring_; }
    // A toggle's state; a screen reader hears each change.
    bool is_on() const { return on_; }
    void set_on(bool on);
    bool waiting() const { return waiting_; }
    void set_waiting(bool waiting);

  protected:
    void paintEvent(QPaintEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;

  private:
    std::function<void()> run_;
    std::function<QColor(const QRect&)> ground_;
    QColor ring_;
    Role role_ = Role::Button;
    bool on_ = false;
    bool waiting_ = false;
};

// A canvas text or picture as a screen reader reads it; draws nothing and takes no input.
class CanvasNode : public QWidget {
    Q_OBJECT

  public:
    CanvasNode(QWidget* parent, Role role);
    Role role() const { return role_; }

  private:
    Role role_;
};

// Orders the Tab chain of every control below `root` as a page is read: by tab group, then
// rows from the top, each row from the left (by the controls' middles). A control's group is its
// "tab_group" property (0 when unset; a lower group comes first).
void order_tab_chain(QWidget* root);

// Gives canvas controls and nodes their roles; once per program, before any window shows.
void install_accessibility();

}  // namespace stavora::ui
