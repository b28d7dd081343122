#include "gui/ui/canvas.h"

#include <QGraphicsLineItem>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <QPointer>
#include <QTextLayout>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <optional>

namespace stavora::ui {
namespace {
constexpr int kIdKey = 0;

// Draws as a pixmap item with smooth transformation and a bounding-rectangle shape, but
// measures by the picture's size, so that a picture is decoded only when first painted.
class PictureItem : public QGraphicsItem {
  public:
    explicit PictureItem(const Picture& picture) : picture_(picture) {}

    const Picture& picture() const { return picture_; }
    void set_picture(const Picture& picture) {
        prepareGeometryChange();
        picture_ = picture;
        update();
    }

    QRectF boundingRect() const override {
        return picture_.isNull() ? QRectF() : QRectF(QPointF(0, 0), QSizeF(picture_.size()));
    }
    QPainterPath shape() const override {
        QPainterPath path;
        if (!picture_.isNull()) path.addRect(boundingRect());
        return path;
    }
    QPainterPath opaqueArea() const override { return shape(); }
    void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override {
        painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter->drawPixmap(QPointF(0, 0), picture_.pixmap());
    }

  private:
    Picture picture_;
};

// Lays out, measures and draws as a simple text item (one line per line break, no wrapping),
// but only when first measured or drawn: most texts of the twenty pages are never shown.
class TextItem : public QGraphicsItem {
  public:
    TextItem(const QString& text, const QFont& font, const QColor& color)
        : text_(text), font_(font), color_(color) {}

    const QString& text() const { return text_; }
    const QFont& font() const { return font_; }
    const QColor& color() const { return color_; }
    void set_text(const QString& text) {
        if (text == text_) return;
        change([&] { text_ = text; });
    }
    void set_font(const QFont& font) {
        if (font == font_) return;
        change([&] { font_ = font; });
    }

    QRectF boundingRect() const override {
        if (!bounds_) {
            QTextLayout layout(shown_text(), font_);
            bounds_ = text_.isEmpty() ? QRectF() : lay_out(layout);
        }
        return *bounds_;
    }
    QPainterPath shape() const override {
        QPainterPath path;
        path.addRect(boundingRect());
        return path;
    }
    bool contains(const QPointF& point) const override { return boundingRect().contains(point); }
    QPainterPath opaqueArea() const override { return shape(); }
    void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override {
        painter->setFont(font_);
        QTextLayout layout(shown_text(), font_);
        painter->setPen(QPen(QBrush(color_), 1));
        painter->setBrush(Qt::NoBrush);
        lay_out(layout);
        layout.draw(painter, QPointF(0, 0));
    }

  private:
    template <class Change>
    void change(Change&& apply) {
        prepareGeometryChange();
        apply();
        bounds_.reset();
        update();
    }
    QString shown_text() const {
        QString t = text_;
        return t.replace(QChar('\n'), QChar::LineSeparator);
    }
    // Lines below each other from the top-left; the rectangle of their natural widths.
    static QRectF lay_out(QTextLayout& layout) {
        layout.setCacheEnabled(true);
        layout.beginLayout();
        while (layout.createLine().isValid()) {
        }
        layout.endLayout();
        qreal width = 0, y = 0;
        for (int i = 0; i < layout.lineCount(); ++i) {
            QTextLine line = layout.lineAt(i);
            width = std::max(width, line.naturalTextWidth());
            line.setPosition(QPointF(0, y));
            y += line.height();
        }
        return QRectF(0, 0, width, y);
    }

    QString text_;
    QFont font_;
    QColor color_;
    mutable std::optional<QRectF> bounds_;
};

// Centre placement rounds like a raster toolkit: the top-left lands on whole pixels.
QPointF top_left(double cx, double cy, QSize size) {
    return QPointF(std::floor(cx - size.width() / 2.0 + 0.5),
                   std::floor(cy - size.height() / 2.0 + 0.5));
}

}  // namespace

Canvas::Canvas(QWidget* parent, int width, int height, const QColor& background)
    : QGraphicsView(parent), width_(width), height_(height) {
    auto* s = new QGraphicsScene(0, 0, width, height, this);
    s->setBackgroundBrush(background);
    setScene(s);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setSceneRect(0, 0, width, height);
    setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform |
                   QPainter::TextAntialiasing);
    setFocusPolicy(Qt::NoFocus);
    setBackgroundBrush(background);
    setStyleSheet("QGraphicsView { border: none; }");
    setGeometry(0, 0, width, height);
}

ItemId Canvas::add(QGraphicsItem* it, const QStringList& tags) {
    ItemId id = next_id_++;
    it->setData(kIdKey, id);
    // Later items lie above earlier ones, whatever their kind.
    it->setZValue(next_z_);
    next_z_ += 1;
    scene()->addItem(it);
    items_[id] = it;
    if (!tags.isEmpty()) tags_[id] = tags;
    return id;
}

QGraphicsItem* Canvas::item(ItemId id) const {
    auto i = items_.find(id);
    return i == items_.end() ? nullptr : i->second;
}

ItemId Canvas::create_image(double cx, double cy, const Picture& picture, const QStringList& tags) {
    // The whole rectangle of a picture takes clicks, transparent parts included.
    auto* it = new PictureItem(picture);
    it->setPos(top_left(cx, cy, picture.size()));
    it->setData(1, QPointF(cx, cy));
    return add(it, tags);
}

ItemId Canvas::create_text(double x, double y, const QString& text, const QFont& font,
                           const QColor& color, const QStringList& tags) {
    auto* it = new TextItem(text, font, color);
    it->setPos(x, y);
    return add(it, tags);
}

ItemId Canvas::create_rectangle(double x1, double y1, double x2, double y2, const QColor& fill,
                                const QColor& outline, const QStringList& tags) {
    auto* it = new QGraphicsRectItem(QRectF(QPointF(x1, y1), QPointF(x2, y2)).normalized());
    it->setBrush(fill.isValid() ? QBrush(fill) : QBrush(Qt::NoBrush));
    it->setPen(outline.isValid() ? QPen(outline) : QPen(Qt::NoPen));
    return add(it, tags);
}

ItemId Canvas::create_line(double x1, double y1, double x2, double y2, const QColor& color,
                           double width, const QStringList& tags) {
    auto* it = new QGraphicsLineItem(x1, y1, x2, y2);
    QPen pen(color);
    pen.setWidthF(width);
    it->setPen(pen);
    return add(it, tags);
}

void Canvas::bind(ItemId id, std::function<void()> handler) {
    if (exists(id)) handlers_[id] = std::move(handler);
}

void Canvas::unbind(ItemId id) { handlers_.erase(id); }

void Canvas::set_text(ItemId id, const QString& text) {
    if (auto* t = dynamic_cast<TextItem*>(item(id))) t->set_text(text);
}

QString Canvas::text(ItemId id) const {
    if (auto* t = dynamic_cast<TextItem*>(item(id))) return t->text();
    return {};
}

void Canvas::set_font(ItemId id, const QFont& font) {
    if (auto* t = dynamic_cast<TextItem*>(item(id))) t->set_font(font);
}

QFont Canvas::font(ItemId id) const {
    if (auto* t = dynamic_cast<TextItem*>(item(id))) return t->font();
    return {};
}

QColor Canvas::text_color(ItemId id) const {
    if (auto* t = dynamic_cast<TextItem*>(item(id))) return t->color();
    return {};
}

void Canvas::set_image(ItemId id, const Picture& picture) {
    auto* p = dynamic_cast<PictureItem*>(item(id));
    if (!p) return;
    QPointF c = position(id);
    p->set_picture(picture);
    move_to(id, c.x(), c.y());
}

QPixmap Canvas::image(ItemId id) const {
    if (auto* p = dynamic_cast<PictureItem*>(item(id))) return p->picture().pixmap();
    return {};
}

Picture Canvas::picture(ItemId id) const {
    if (auto* p = dynamic_cast<PictureItem*>(item(id))) return p->picture();
    return {};
}

void Canvas::move_to(ItemId id, double x, double y) {
    QGraphicsItem* it = item(id);
    if (!it) return;
    if (auto* p = dynamic_cast<PictureItem*>(it)) {
        p->setPos(top_left(x, y, p->picture().size()));
        p->setData(1, QPointF(x, y));
    } else {
        it->setPos(x, y);
    }
}

QPointF Canvas::position(ItemId id) const {
    QGraphicsItem* it = item(id);
    if (!it) return {};
    if (auto* p = dynamic_cast<PictureItem*>(it)) {
        QVariant exact = p->data(1);
        if (exact.isValid()) return exact.toPointF();
        const QSize size = p->picture().size();
        return p->pos() + QPointF(size.width() / 2.0, size.height() / 2.0);
    }
    return it->pos();
}

QRectF Canvas::bounds(ItemId id) const {
    QGraphicsItem* it = item(id);
    return it ? it->sceneBoundingRect() : QRectF();
}

void Canvas::remove(ItemId id) {
    QGraphicsItem* it = item(id);
    if (!it) return;
    scene()->removeItem(it);
    delete it;
    items_.erase(id);
    tags_.erase(id);
    handlers_.erase(id);
}

void Canvas::remove_tag(const QString& tag) {
    for (ItemId id : find_tag(tag)) remove(id);
}

void Canvas::clear() {
    std::vector<ItemId> all;
    for (auto& [id, it] : items_) all.push_back(id);
    for (ItemId id : all) remove(id);
}

std::vector<ItemId> Canvas::find_tag(const QString& tag) const {
    std::vector<ItemId> out;
    for (const auto& [id, tags] : tags_)
        if (tags.contains(tag)) out.push_back(id);
    return out;
}

std::vector<ItemId> Canvas::items() const {
    std::vector<std::pair<double, ItemId>> z;
    for (const auto& [id, it] : items_) z.emplace_back(it->zValue(), id);
    std::sort(z.begin(), z.end());
    std::vector<ItemId> out;
    for (auto& [zz, id] : z) out.push_back(id);
    return out;
}

ItemId Canvas::find_text(const QString& t) const {
    for (ItemId id : items())
        if (dynamic_cast<TextItem*>(item(id)) && text(id) == t) return id;
    return 0;
}

ItemId Canvas::topmost_at(double x, double y) const {
    const auto hits = scene()->items(QPointF(x, y), Qt::IntersectsItemShape, Qt::DescendingOrder);
    for (QGraphicsItem* it : hits) {
        QVariant v = it->data(kIdKey);
        if (v.isValid() && it->isVisible()) return v.toInt();
    }
    return 0;
}

bool Canvas::press(double x, double y) {
    ItemId id = topmost_at(x, y);
    auto h = handlers_.find(id);
    if (h == handlers_.end()) return false;
    // Copy: the handler may remove its own item or rebind.
    auto fn = h->second;
    fn();
    return true;
}

void Canvas::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        QPointF p = mapToScene(event->position().toPoint());
        const ItemId id = topmost_at(p.x(), p.y());
        pressed_ = handlers_.count(id) ? id : 0;
        event->accept();
        return;
    }
    QGraphicsView::mousePressEvent(event);
}

void Canvas::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        const ItemId id = pressed_;
        pressed_ = 0;
        QPointF p = mapToScene(event->position().toPoint());
        event->accept();
        if (!id || topmost_at(p.x(), p.y()) != id) return;
        // After this event's delivery: the handler may open a box or block.
        QPointer<Canvas> self(this);
        QTimer::singleShot(0, this, [self, id] {
            if (!self) return;
            auto h = self->handlers_.find(id);
            if (h == self->handlers_.end()) return;
            auto fn = h->second;
            fn();
        });
        return;
    }
    QGraphicsView::mouseReleaseEvent(event);
}

}  // namespace stavora::ui
