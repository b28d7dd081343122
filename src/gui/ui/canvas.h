#pragma once
#include <QColor>
#include <QFont>
#include <QGraphicsView>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <vector>

#include "gui/ui/images.h"

class QGraphicsItem;

namespace stavora::ui {

using ItemId = int;  // 0 never names an item

// A page's drawing surface: pictures placed by their centre, texts by their top-left
// corner, rectangles and lines; tags; handlers bound to items. A handler acts on a click
// of the primary button over the topmost item: pressed and released over the same item,
// and run after that input has been delivered, so that a message box or a blocking step
// started by the handler never sits inside a mouse event (whose pending release would
// otherwise reach the box). press() is the synthetic click: it runs the handler at once.
// A picture takes its place and its clicks by its size and is decoded when first drawn or
// read; a text is laid out when first measured or drawn.
class Canvas : public QGraphicsView {
    Q_OBJECT

  public:
    Canvas(QWidget* parent, int width, int height, const QColor& background = Qt::black);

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
    // A press of the primary button at canvas point (x, y); true when a handler ran.
    bool press(double x, double y);

    int canvas_width() const { return width_; }
    int canvas_height() const { return height_; }

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    ItemId add(QGraphicsItem* item, const QStringList& tags);
    QGraphicsItem* item(ItemId id) const;

    int width_;
    int height_;
    ItemId next_id_ = 1;
    double next_z_ = 0;
    std::map<ItemId, QGraphicsItem*> items_;
    std::map<ItemId, QStringList> tags_;
    std::map<ItemId, std::function<void()>> handlers_;
    ItemId pressed_ = 0;  // the bound item under the primary button's press
};

}  // namespace stavora::ui
