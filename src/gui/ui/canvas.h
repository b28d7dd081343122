#pragma once
#include <QAccessible>
#include <QColor>
#include <QFont>
#include <QGraphicsView>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "gui/ui/focus.h"
#include "gui/ui/images.h"

class QGraphicsItem;

namespace stavora::ui {

using ItemId = int;  // 0 never names an item

// Texts become nodes a screen reader reads while accessibility is active, or always once
// this is set (tests read them without an assistive technology).
void set_reading_nodes(bool on);
bool reading_nodes();

class Canvas;

// The drawn control whose handler runs now (a press, a key, Return in its form's field).
struct ActingControl {
    QPointer<Canvas> canvas;
    ItemId id = 0;
};
ActingControl acting_control();
// While it lives, what runs acts for `control` (an answer landing for the control that asked).
class ActingAs {
  public:
    explicit ActingAs(ActingControl control);
    ~ActingAs();
    ActingAs(const ActingAs&) = delete;
    ActingAs& operator=(const ActingAs&) = delete;

  private:
    ActingControl saved_;
};
// Shows the control waiting (see Canvas::set_waiting) until the handle is released; for no
// control, nothing.
std::shared_ptr<void> hold_waiting(const ActingControl& control);

// A page's drawing surface: pictures placed by their centre, texts by their top-left
// corner, rectangles and lines; tags; handlers bound to items. A handler acts on a click
// of the primary button over the topmost item: pressed and released over the same item,
// and run after that input has been delivered, so that a message box or a blocking step
// started by the handler never sits inside a mouse event (whose pending release would
// otherwise reach the box). press() is the synthetic click: it runs the handler at once.
// A picture takes its place and its clicks by its size and is decoded when first drawn or
// read; a text is laid out when first measured or drawn.
//
// For the keyboard and screen readers every bound item is a control in the page's Tab chain
// (see CanvasControl), named by its text or as name_item() says; items bound to the same
// action join one control. While accessibility is active every text is also a node a
// screen reader reads, a large one a heading; a changed text or a named picture changed is
// announced.
class Canvas : public QGraphicsView, private QAccessible::ActivationObserver {
    Q_OBJECT

  public:
    Canvas(QWidget* parent, int width, int height, const QColor& background = Qt::black);
    ~Canvas() override;

    ItemId create_image(double cx, double cy, const Picture& picture, const QStringList& tags = {});
    ItemId create_text(double x, double y, const QString& text, const QFont& font,
                       const QColor& color, const QStringList& tags = {});
    ItemId create_rectangle(double x1, double y1, double x2, double y2, const QColor& fill,
                            const QColor& outline = QColor(), const QStringList& tags = {});
    ItemId create_line(double x1, double y1, double x2, double y2, const QColor& color,
                       double width = 1.0, const QStringList& tags = {});

    // One handler per item; binding again replaces it.
    void bind(ItemId id, std::function<void()> handler);
    void unbind(ItemId id);
    bool has_binding(ItemId id) const { return handlers_.count(id) != 0; }

    void set_text(ItemId id, const QString& text);
    QString text(ItemId id) const;
    void set_font(ItemId id, const QFont& font);
    QFont font(ItemId id) const;
    QColor text_color(ItemId id) const;
    void set_image(ItemId id, const Picture& picture);
    // The item's pixels (decoded now if they were not).
    QPixmap image(ItemId id) const;
    // The item's picture as it stands, decoded or not.
    Picture picture(ItemId id) const;
    // Every picture lets go of its pixels where it can decode them again (Picture::release);
    // those drawn later are decoded then.
    void release_pictures();
    // Texts move by their top-left corner, pictures by their centre.
    void move_to(ItemId id, double x, double y);
    QPointF position(ItemId id) const;
    QRectF bounds(ItemId id) const;

    void remove(ItemId id);
    void remove_tag(const QString& tag);
    void clear();
    bool exists(ItemId id) const { return items_.count(id) != 0; }
    std::vector<ItemId> find_tag(const QString& tag) const;
    // Items in stacking order, lowest first.
    std::vector<ItemId> items() const;
    // The first text item showing exactly this text, or 0.
    ItemId find_text(const QString& text) const;

    // The topmost item under the point, or 0.
    ItemId topmost_at(double x, double y) const;
    // A press of the primary button at canvas point (x, y); true when it met a bound item
    // (whose handler ran, unless its control waits).
    bool press(double x, double y);

    // The name a screen reader gives the item (its control, or a node of its own).
    void name_item(ItemId id, const QString& name, Role role = Role::Text);
    // `part` acts as part of `owner`: one control covering both, no stop of its own.
    void join(ItemId part, ItemId owner);
    // The pictures a state shows, by what they say: an item showing one reads as its name.
    void name_picture(const QPixmap& pixmap, const QString& name);
    // A lower group comes first in the Tab chain (0 by default).
    void set_tab_group(ItemId id, int group);
    // The control as a toggle (a check box to a screen reader), and its state.
    void set_toggle(ItemId id, bool on);
    void set_on(ItemId id, bool on);
    // A waiting control is greyed (its colours gone, its lightness kept, so its text reads as
    // before), told disabled, and its handler does not run. Calls nest.
    void set_waiting(ItemId id, bool waiting);
    bool waiting(ItemId id) const;
    // Runs the item's handler as a press of its control does.
    void activate(ItemId id);
    CanvasControl* control(ItemId id) const;
    QWidget* node(ItemId id) const;

    int canvas_width() const { return width_; }
    int canvas_height() const { return height_; }

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    ItemId add(QGraphicsItem* item, const QStringList& tags);
    QGraphicsItem* item(ItemId id) const;
    void run(ItemId id);
    // Places the item's control or node over it and brings its name up to date.
    void sync(ItemId id);
    void sync_all();
    QRectF control_bounds(ItemId owner) const;
    ItemId owner_of(ItemId id) const;
    std::vector<ItemId> own_items(ItemId owner) const;
    // Whether a click could reach the control's items anywhere: one covered whole by a later
    // item (a bar laid over another bar) is no stop for the keyboard either.
    bool reachable(ItemId owner) const;
    QColor ground_around(const QRect& view_rect) const;
    QString spoken_name(ItemId id) const;
    void order_later();
    void add_text_node(ItemId id);
    // A screen reader that starts after the pages were drawn finds their texts too.
    void accessibilityActiveChanged(bool active) override;

    int width_;
    int height_;
    ItemId next_id_ = 1;
    double next_z_ = 0;
    std::map<ItemId, QGraphicsItem*> items_;
    std::map<ItemId, QStringList> tags_;
    std::map<ItemId, std::function<void()>> handlers_;
    ItemId pressed_ = 0;  // the bound item under the primary button's press
    std::map<ItemId, CanvasControl*> controls_;
    std::map<ItemId, CanvasNode*> nodes_;
    std::map<ItemId, ItemId> owner_;  // joined items: the item whose control they share
    std::map<ItemId, QString> names_;
    std::map<qint64, QString> picture_names_;
    std::map<ItemId, int> waiting_;  // by owner: calls under way it started
    bool order_pending_ = false;
};

}  // namespace stavora::ui
