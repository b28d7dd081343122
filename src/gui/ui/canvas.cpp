/*
 * Draws a page as a graphics scene whose items are addressed by integer ids, and lays child
 * widgets over some of them for the keyboard and screen readers. Binding a handler gives an item a
 * control, while named items and, for a screen reader, texts get a plain node. Items can be joined
 * so that several act as one, and the owner's control then stands for them all. Mouse clicks and
 * controls both end in run, which ignores an item that is waiting. Whenever an item moves or
 * changes its text or picture, sync brings its widget's place, visibility and spoken name up to
 * date.
 */
#include "gui/ui/canvas.h"

#include <QAccessible>
#include <QFontInfo>
#include <QGraphicsEffect>
#include <QGraphicsLineItem>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <QPointer>
#include <QResizeEvent>
#include <QTextLayout>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <optional>

#include "gui/ui/style.h"

namespace stavora::ui {
namespace {
// Data slot 0 of an item holds its canvas id. Slot 1, used on pictures only, holds the exact
// centre they were placed at.
constexpr int kIdKey = 0;

// Draws as a pixmap item with smooth transformation and a bounding-rectangle shape, but
// measures by the picture's size, so that a picture is decoded only when first painted.
class PictureItem : public QGraphicsItem {
  public:
    explicit PictureItem(const Picture& picture) : picture_(picture) {}

    const Picture& picture() const { return picture_; }
    void release_picture() { picture_.release(); }
    void set_picture(const Picture& picture) {
        // Must come before the new picture is stored, because the scene still has the item filed
        // under its old rectangle.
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
            // An empty text has no extent, although a layout of it would still give one line with
            // a height. control_bounds then leaves it out of a joined group, and sync hides a node
            // that has nothing else to cover.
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
        // The scene has to hear of the change while the old text or font is still in place.
        // Dropping the cached bounds afterwards makes the next measurement lay the text out again.
        prepareGeometryChange();
        apply();
        bounds_.reset();
        update();
    }
    QString shown_text() const {
        QString t = text_;
        // A text layout breaks at line separators, not at newline characters. The replacement
        // works on a copy, so text() still returns the newlines as they were given.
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

// Draws its item without colour: each pixel the grey of the same relative luminance, so that
// every contrast on the item stays as it was.
class Greyed : public QGraphicsEffect {
  protected:
    void draw(QPainter* painter) override {
        QPoint offset;
        const QPixmap source = sourcePixmap(Qt::DeviceCoordinates, &offset, NoPad);
        if (source.isNull()) return;
        // This format keeps colour unmultiplied by alpha, so the grey of a half-transparent pixel
        // is worked out from its true colour and the alpha is put back unchanged.
        QImage img = source.toImage().convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < img.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
            for (int x = 0; x < img.width(); ++x) {
                const QRgb c = line[x];
                const double l = luminance(QColor::fromRgb(c));
                // The sRGB curve, from linear light back to a channel value. A luminance of 0.5
                // gives about 0.735, which is grey 188, and a luminance of 1 gives 255.
                const double v = l <= 0.0031308 ? 12.92 * l : 1.055 * std::pow(l, 1 / 2.4) - 0.055;
                const int g = std::clamp(int(std::lround(v * 255)), 0, 255);
                line[x] = qRgba(g, g, g, qAlpha(c));
            }
        }
        painter->save();
        // The source was fetched in device coordinates with the item's transform already applied,
        // so drawing it under the painter's own transform would apply that twice.
        painter->setWorldTransform(QTransform());
        painter->drawImage(offset, img);
        painter->restore();
    }
};

// Out of the Tab chain and the screen reader's view at once; deleted once the event that
// led here (perhaps its own key) has been handled.
void discard(QWidget* w) {
    w->hide();
    w->setFocusPolicy(Qt::NoFocus);
    w->deleteLater();
}

// Centre placement rounds like a raster toolkit: the top-left lands on whole pixels.
QPointF top_left(double cx, double cy, QSize size) {
    // A picture 45 wide centred on 100 would start at 77.5 and is put at 78; one 44 wide also
    // starts at 78.
    return QPointF(std::floor(cx - size.width() / 2.0 + 0.5),
                   std::floor(cy - size.height() / 2.0 + 0.5));
}

}  // namespace

Canvas::Canvas(QWidget* parent, int width, int height, const QColor& background)
    : QGraphicsView(parent), width_(width), height_(height) {
    install_accessibility();
    QAccessible::installActivationObserver(this);
    auto* s = new QGraphicsScene(0, 0, width, height, this);
    s->setBackgroundBrush(background);
    setScene(s);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // With the fixed scene rectangle, no scroll bars and this alignment, scene coordinates are the
    // viewport's pixels as long as no transform is set on the view.
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setSceneRect(0, 0, width, height);
    setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform |
                   QPainter::TextAntialiasing);
    setFocusPolicy(Qt::NoFocus);
    viewport()->setFocusPolicy(Qt::NoFocus);  // its controls take the focus
    setBackgroundBrush(background);
    setStyleSheet("QGraphicsView { border: none; }");
    setGeometry(0, 0, width, height);
}

// Qt keeps a plain pointer to the observer and would call a destroyed canvas if it stayed
// registered.
Canvas::~Canvas() { QAccessible::removeActivationObserver(this); }

ItemId Canvas::add(QGraphicsItem* it, const QStringList& tags) {
    // Ids count up and clear does not restart them, so an old id does not come to mean a newer
    // item. Look-ups such as topmost_at and find_text return 0 for no item.
    ItemId id = next_id_++;
    it->setData(kIdKey, id);
    // Later items lie above earlier ones, whatever their kind.
    it->setZValue(next_z_);
    next_z_ += 1;
    // The scene owns the item from here on; items_ only points to it, so both must be updated
    // together, as remove does.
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
    // The corner is rounded to whole pixels, so the centre asked for is kept apart. Working it out
    // again from the corner would let a picture drift when its size changes.
    it->setData(1, QPointF(cx, cy));
    return add(it, tags);
}

ItemId Canvas::create_text(double x, double y, const QString& text, const QFont& font,
                           const QColor& color, const QStringList& tags) {
    auto* it = new TextItem(text, font, color);
    it->setPos(x, y);
    const ItemId id = add(it, tags);
    // Only a screen reader needs the texts as nodes: a page draws hundreds.
    if (reading_nodes()) add_text_node(id);
    return id;
}

void Canvas::add_text_node(ItemId id) {
    auto* t = dynamic_cast<TextItem*>(item(id));
    if (!t || nodes_.count(id) || controls_.count(id) || owner_.count(id)) return;
    // QFontInfo gives the pixel size of the font really used, also for a font set in points, where
    // QFont itself reports -1.
    const Role role = QFontInfo(t->font()).pixelSize() >= 24 ? Role::Heading : Role::Text;
    nodes_[id] = new CanvasNode(viewport(), role);
    sync(id);
}

void Canvas::accessibilityActiveChanged(bool active) {
    if (!active) return;
    for (ItemId id : items()) add_text_node(id);
    // Read in the order the page drew them, texts among the controls as if there from the start.
    for (const auto& [id, w] : items_) {
        // raise() puts a widget last among its siblings, so raising each one in turn leaves the
        // viewport's children in the order of this loop.
        if (auto c = controls_.find(id); c != controls_.end()) c->second->raise();
        if (auto n = nodes_.find(id); n != nodes_.end()) n->second->raise();
    }
}

ItemId Canvas::create_rectangle(double x1, double y1, double x2, double y2, const QColor& fill,
                                const QColor& outline, const QStringList& tags) {
    // Normalizing lets the two corners come in any order: (20, 20) to (10, 10) is the same
    // rectangle as the reverse.
    auto* it = new QGraphicsRectItem(QRectF(QPointF(x1, y1), QPointF(x2, y2)).normalized());
    // An invalid colour means no fill here, and no outline on the next line.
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
    if (!exists(id)) return;
    handlers_[id] = std::move(handler);
    // Binding again only replaces the handler. An item joined to another gets no control of its
    // own: its handler answers the mouse, while the keyboard goes through the owner's control.
    if (controls_.count(id) || owner_.count(id)) return;
    // A control takes over from a plain node, otherwise the item would be read out twice.
    if (auto n = nodes_.find(id); n != nodes_.end()) {
        discard(n->second);
        nodes_.erase(n);
    }
    controls_[id] = new CanvasControl(
        viewport(), [this, id] { run(id); }, [this](const QRect& r) { return ground_around(r); });
    // An item laid over the whole of another's control takes its clicks, and its keys too.
    std::vector<ItemId> covered;
    // The ids are collected first because join erases from controls_, which must not happen while
    // this loop walks it.
    for (const auto& [other, c] : controls_)
        if (other != id && bounds(id).contains(control_bounds(other))) covered.push_back(other);
    for (ItemId other : covered) join(other, id);
    sync(id);
    order_later();
}

void Canvas::unbind(ItemId id) {
    handlers_.erase(id);
    if (auto c = controls_.find(id); c != controls_.end()) {
        discard(c->second);
        controls_.erase(c);
    }
}

// The one gate for the mouse, for controls and for activate. A waiting item does nothing here, so
// a second click during a held action is dropped.
void Canvas::run(ItemId id) {
    auto h = handlers_.find(id);
    if (h == handlers_.end() || waiting(id)) return;
    // Copy: the handler may remove its own item or rebind.
    auto fn = h->second;
    // While the handler runs, acting_control() names this control, so code further down can pass
    // it to hold_waiting without knowing the item. The owner is used because the whole group waits
    // together. Nothing of the canvas is touched after the handler returns.
    ActingAs as({this, owner_of(id)});
    fn();
}

void Canvas::activate(ItemId id) { run(id); }

namespace {
ActingControl g_acting;
}

ActingControl acting_control() { return g_acting; }

// The previous value is saved and put back at the end of the scope, so a handler that runs another
// finds its own control again afterwards.
ActingAs::ActingAs(ActingControl control) : saved_(g_acting) { g_acting = std::move(control); }

ActingAs::~ActingAs() { g_acting = saved_; }

std::shared_ptr<void> hold_waiting(const ActingControl& control) {
    if (!control.canvas || !control.id) return nullptr;
    control.canvas->set_waiting(control.id, true);
    // The item waits until the last copy of the returned token is gone, whichever way its holders
    // end. The token holds a null pointer and only its deleter matters, so testing it as a boolean
    // is false even while it is holding.
    return std::shared_ptr<void>(nullptr, [control](void*) {
        if (control.canvas) control.canvas->set_waiting(control.id, false);
    });
}

// An item that was not joined is its own owner. Only one step is followed, which is why join moves
// the parts of a part along.
ItemId Canvas::owner_of(ItemId id) const {
    auto o = owner_.find(id);
    return o == owner_.end() ? id : o->second;
}

std::vector<ItemId> Canvas::own_items(ItemId owner) const {
    std::vector<ItemId> own{owner};
    for (const auto& [part, o] : owner_)
        if (o == owner) own.push_back(part);
    return own;
}

void Canvas::set_waiting(ItemId id, bool on) {
    id = owner_of(id);
    if (!exists(id)) return;
    int& count = waiting_[id];
    const bool was = count > 0;
    // Holds are counted: after on, on, off the count is 1 and the item stays grey until the second
    // off. An extra off stops at 0, so it cannot cancel a later hold.
    count = std::max(0, count + (on ? 1 : -1));
    const bool now = count > 0;
    // waiting() only asks whether an entry exists, so a zero count must not stay in the map. The
    // reference count is dead after this, hence the result was read before.
    if (!now) waiting_.erase(id);
    if (was == now) return;
    for (ItemId own : own_items(id))
        if (QGraphicsItem* it = item(own)) it->setGraphicsEffect(now ? new Greyed : nullptr);
    if (CanvasControl* c = control(id)) c->set_waiting(now);
}

bool Canvas::waiting(ItemId id) const { return waiting_.count(owner_of(id)) != 0; }

void Canvas::set_toggle(ItemId id, bool on) {
    if (CanvasControl* c = control(id)) {
        // The role comes first and sync last, because spoken_name leaves the picture's state out
        // of a toggle's name. An item without a control is left alone, so it has to be bound
        // before.
        c->set_role(Role::Toggle);
        c->set_on(on);
        sync(owner_of(id));
    }
}

void Canvas::set_on(ItemId id, bool on) {
    if (CanvasControl* c = control(id)) c->set_on(on);
}

void Canvas::set_text(ItemId id, const QString& text) {
    if (auto* t = dynamic_cast<TextItem*>(item(id))) t->set_text(text);
    sync(id);
}

QString Canvas::text(ItemId id) const {
    if (auto* t = dynamic_cast<TextItem*>(item(id))) return t->text();
    return {};
}

void Canvas::set_font(ItemId id, const QFont& font) {
    if (auto* t = dynamic_cast<TextItem*>(item(id))) t->set_font(font);
    sync(id);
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
    // The picture stays centred where it was: around 100, going from 40 to 60 wide moves its left
    // edge from 80 to 70. move_to also syncs the control.
    QPointF c = position(id);
    p->set_picture(picture);
    move_to(id, c.x(), c.y());
}

QPixmap Canvas::image(ItemId id) const {
    if (auto* p = dynamic_cast<PictureItem*>(item(id))) return p->picture().pixmap();
    return {};
}

void Canvas::release_pictures() {
    for (const auto& [id, it] : items_)
        if (auto* p = dynamic_cast<PictureItem*>(it)) p->release_picture();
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
        // Texts go to x, y with their top-left corner. Rectangles and lines carry their
        // coordinates inside the item and start at position 0, 0, so for them this is an offset: a
        // rectangle from 10 to 20 moved to x 5 shows from 15 to 25.
        it->setPos(x, y);
    }
    sync(id);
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
    // Taking the item out of the scene hands it back to the caller, which is why it is deleted
    // here.
    scene()->removeItem(it);
    delete it;
    items_.erase(id);
    tags_.erase(id);
    unbind(id);
    names_.erase(id);
    waiting_.erase(id);
    if (auto n = nodes_.find(id); n != nodes_.end()) {
        discard(n->second);
        nodes_.erase(n);
    }
    ItemId owner = 0;
    for (auto o = owner_.begin(); o != owner_.end();) {
        // Joins are cleared in both directions. If the item was a part, its owner is remembered so
        // that the owner's control can shrink below; if it was an owner, its parts are let go.
        if (o->first == id) owner = o->second;
        o = o->first == id || o->second == id ? owner_.erase(o) : std::next(o);
    }
    if (owner) sync(owner);
}

void Canvas::remove_tag(const QString& tag) {
    for (ItemId id : find_tag(tag)) remove(id);
}

void Canvas::clear() {
    // Ids are copied out first because remove erases from items_.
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
    // Lowest item first, which is also the order in which find_text searches, so of two equal
    // texts it returns the lower one.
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

// Runs the handler at once, unlike a real click, which waits for the event loop. True means the
// topmost item there has a handler, even if it was waiting and ignored the press. An unbound item
// lying on top keeps the press from the one below.
bool Canvas::press(double x, double y) {
    ItemId id = topmost_at(x, y);
    if (!handlers_.count(id)) return false;
    run(id);
    return true;
}

void Canvas::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        QPointF p = mapToScene(event->position().toPoint());
        const ItemId id = topmost_at(p.x(), p.y());
        // Only remembered here; the handler runs if the button is released over the same item, so
        // dragging off it cancels the click.
        pressed_ = handlers_.count(id) ? id : 0;
        event->accept();
        return;
    }
    QGraphicsView::mousePressEvent(event);
}

void Canvas::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        const ItemId id = pressed_;
        // Cleared before any of the returns below, so that no later release can complete this
        // press.
        pressed_ = 0;
        QPointF p = mapToScene(event->position().toPoint());
        event->accept();
        if (!id || topmost_at(p.x(), p.y()) != id) return;
        // After this event's delivery: the handler may open a box or block.
        QPointer<Canvas> self(this);
        QTimer::singleShot(0, this, [self, id] {
            if (self) self->run(id);
        });
        return;
    }
    QGraphicsView::mouseReleaseEvent(event);
}

namespace {
bool g_reading_nodes = false;
}

// Acts on texts created from now on. Those already drawn get their nodes only when Qt reports that
// accessibility has become active.
void set_reading_nodes(bool on) { g_reading_nodes = on; }
bool reading_nodes() { return g_reading_nodes || QAccessible::isActive(); }

void Canvas::name_item(ItemId id, const QString& name, Role role) {
    if (!exists(id)) return;
    names_[id] = name;
    // The name is stored either way, but a control, or the owner's control, keeps its own role and
    // the one passed in is not used.
    if (owner_.count(id) || controls_.count(id)) return sync(id);
    auto n = nodes_.find(id);
    if (n != nodes_.end() && n->second->role() != role) {
        // A node of another role is replaced by a new one; with the same role it stays and only
        // its name is synced.
        discard(n->second);
        nodes_.erase(n);
        n = nodes_.end();
    }
    if (n == nodes_.end()) nodes_[id] = new CanvasNode(viewport(), role);
    sync(id);
}

void Canvas::join(ItemId part, ItemId owner) {
    if (!exists(part) || !exists(owner) || part == owner) return;
    if (auto c = controls_.find(part); c != controls_.end()) {
        // The owner keeps the place in the Tab chain the part was given.
        const QVariant group = c->second->property("tab_group");
        if (CanvasControl* kept = control(owner); kept && group.isValid())
            kept->setProperty("tab_group", group);
        discard(c->second);
        controls_.erase(c);
    }
    // Parts of the part move to the new owner as well: with 3 joined to 5, joining 5 to 9 makes
    // both 3 and 5 belong to 9.
    for (auto& [p, o] : owner_)
        if (o == part) o = owner;
    owner_[part] = owner;
    sync(owner);
}

void Canvas::name_picture(const QPixmap& pixmap, const QString& name) {
    // Copies of a pixmap share this key until one of them is modified, so naming a state picture
    // once covers each item that shows a copy of it.
    picture_names_[pixmap.cacheKey()] = name;
}

void Canvas::set_tab_group(ItemId id, int group) {
    if (auto* c = control(id)) c->setProperty("tab_group", group);
    order_later();
}

CanvasControl* Canvas::control(ItemId id) const {
    if (auto o = owner_.find(id); o != owner_.end()) id = o->second;
    auto c = controls_.find(id);
    return c == controls_.end() ? nullptr : c->second;
}

QWidget* Canvas::node(ItemId id) const {
    auto n = nodes_.find(id);
    return n == nodes_.end() ? nullptr : n->second;
}

QString Canvas::spoken_name(ItemId id) const {
    // A picture that shows a state says it after the item's name: "Posture Status: Good";
    // a toggle's state is its checked state instead.
    QString shown;
    const CanvasControl* c = control(id);
    if (auto* p = dynamic_cast<PictureItem*>(item(id));
        p && p->picture().decoded() && !(c && c->role() == Role::Toggle)) {
        // Only pictures already decoded come this far, so asking for a name does not cause one to
        // be decoded.
        auto named = picture_names_.find(p->picture().pixmap().cacheKey());
        if (named != picture_names_.end()) shown = named->second;
    }
    // A name that was given wins over the sources below: the picture's state alone, the item's own
    // text, a joined caption and finally the tag.
    if (auto n = names_.find(id); n != names_.end())
        return shown.isEmpty() ? n->second : n->second + QStringLiteral(": ") + shown;
    if (!shown.isEmpty()) return shown;
    if (auto* t = dynamic_cast<TextItem*>(item(id))) return t->text().simplified();
    // An icon and its caption acting as one: the caption names both.
    for (const auto& [part, o] : owner_)
        if (auto* t = o == id ? dynamic_cast<TextItem*>(item(part)) : nullptr)
            return t->text().simplified();
    // The last resort for an unnamed control: its first tag, as words.
    auto t = tags_.find(id);
    // add stores no empty tag lists, so there is a first one: the tag "log_out" is read as "log
    // out".
    return t == tags_.end() ? QString()
                            : QString(t->second.front()).replace(QChar('_'), QChar(' '));
}

// The rectangle around the owner and its parts: an icon from 0 to 40 and a caption from 50 to 120
// give one control from 0 to 120. Empty parts are skipped.
QRectF Canvas::control_bounds(ItemId owner) const {
    QRectF r = bounds(owner);
    for (const auto& [part, o] : owner_)
        if (o == owner && !bounds(part).isEmpty())
            r = r.isEmpty() ? bounds(part) : r | bounds(part);
    return r;
}

void Canvas::sync(ItemId id) {
    if (controls_.empty() && nodes_.empty()) return;
    if (auto o = owner_.find(id); o != owner_.end()) id = o->second;
    QWidget* w = control(id);
    if (!w) w = node(id);
    if (!w) return;
    const QRectF b = control_bounds(id);
    QRect r = viewportTransform().mapRect(b).toAlignedRect();
    // An item from 100 to 140 gets a control from 96 to 144.
    if (controls_.count(id)) r.adjust(-4, -4, 4, 4);  // room for the ring around the item
    w->setGeometry(r);
    // A control with no uncovered spot is hidden, so the keyboard cannot reach what the mouse
    // cannot. A node only needs an extent.
    w->setVisible(!b.isEmpty() && (!controls_.count(id) || reachable(id)));
    const QString name = spoken_name(id);
    // Sync runs on moves and resizes too; leaving here keeps the reader from being told of a name
    // that did not change.
    if (w->accessibleName() == name) return;
    w->setAccessibleName(name);
    // A screen reader says a state's new text as it changes.
    QAccessibleEvent changed(w, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&changed);
}

// Tests points 4 pixels apart, starting 1 pixel inside the edges: 1, 5, 9 and so on up to 29 for
// an item 30 wide. A hit on any item of the group counts, since its parts may cover each other. An
// item one pixel wide or less has no test point and counts as unreachable.
bool Canvas::reachable(ItemId owner) const {
    const std::vector<ItemId> own = own_items(owner);
    for (ItemId id : own) {
        const QRectF b = bounds(id);
        // Every few pixels: an eye at the end of a field's backdrop is reached there only.
        for (double y = b.top() + 1; y < b.bottom(); y += 4)
            for (double x = b.left() + 1; x < b.right(); x += 4)
                if (std::count(own.begin(), own.end(), topmost_at(x, y))) return true;
    }
    return false;
}

void Canvas::sync_all() {
    for (const auto& [id, c] : controls_) sync(id);
    for (const auto& [id, n] : nodes_) sync(id);
}

QColor Canvas::ground_around(const QRect& r) const {
    if (r.isEmpty()) return backgroundBrush().color();
    QImage img(r.size(), QImage::Format_ARGB32_Premultiplied);
    img.fill(backgroundBrush().color());
    {
        QPainter p(&img);
        // render draws the scene without the widgets laid over the viewport, so a control's own
        // ring does not colour the result. It is not a const method, hence the cast.
        const_cast<Canvas*>(this)->render(&p, QRectF(img.rect()), r);
    }
    // The band the ring covers, averaged.
    double red = 0, green = 0, blue = 0;
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            // Leaves only the outer two pixels on each side: of a 10 by 10 image, 64 pixels are
            // averaged. A rectangle that is not empty has at least one such pixel, so n is not 0.
            if (x > 1 && y > 1 && x < img.width() - 2 && y < img.height() - 2) continue;
            const QColor c = img.pixelColor(x, y);
            red += c.redF(), green += c.greenF(), blue += c.blueF(), ++n;
        }
    return QColor::fromRgbF(red / n, green / n, blue / n);
}

void Canvas::order_later() {
    // Many binds in a row, as when a page is built, lead to a single ordering once the event loop
    // runs again. Without a parent there is no chain to order.
    if (order_pending_ || !parentWidget()) return;
    order_pending_ = true;
    QPointer<Canvas> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self) return;
        // Reset before ordering, so a request made meanwhile is queued instead of lost.
        self->order_pending_ = false;
        order_tab_chain(self->parentWidget());
    });
}

void Canvas::resizeEvent(QResizeEvent* event) {
    QGraphicsView::resizeEvent(event);
    sync_all();
}

void Canvas::showEvent(QShowEvent* event) {
    QGraphicsView::showEvent(event);
    sync_all();
}

}  // namespace stavora::ui
