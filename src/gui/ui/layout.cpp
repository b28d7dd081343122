/*
 * Turns a table of layout rows into a live page: drawn items go on the canvas, while buttons and
 * fields become widgets under the parent. place() walks the rows once, recording canvas ids and
 * named widgets in the Placed it returns, through which a page later finds them by tag or name.
 * Actions are looked up by name as their rows are reached. Linking fields to the drawn control of
 * the same action waits until the whole table is read, since that control may come in a later row.
 */
#include "gui/ui/layout.h"

#include <QPointer>
#include <stdexcept>

#include "gui/ui/fonts.h"
#include "gui/ui/widgets.h"

namespace stavora::ui {
namespace {

QStringList split_tags(const char* tags) {
    return QString::fromUtf8(tags).split(QChar(' '), Qt::SkipEmptyParts);
}

// A row without a look gets ButtonLook's defaults, and one with font size 0 keeps the font
// ButtonStyle starts with.
ButtonStyle style_of(const LayoutItem& item) {
    const ButtonLook look = item.look ? *item.look : ButtonLook{};
    ButtonStyle s;
    s.face = QColor(look.face);
    s.text = QColor(look.text);
    s.hover = QColor(look.hover);
    s.surround = QColor(look.surround);
    s.radius = look.radius;
    s.border_width = look.border_width;
    if (item.font.size > 0) s.font = item.font.font();
    return s;
}

// The reference points into `actions`, so it holds only as long as that map does. The function
// found may be empty, which callers must test before using it.
const std::function<void()>& action_of(const LayoutItem& item, const Actions& actions) {
    const auto it = actions.find(item.action);
    if (it == actions.end())
        throw std::invalid_argument(std::string("layout: no action named ") + item.action);
    return it->second;
}

// Coordinates and sizes are cut to whole pixels, so x = 10.9 lands at 10. Optional settings are
// applied only when the row gives them, leaving the widget's own defaults otherwise.
QWidget* make_widget(QWidget* parent, const LayoutItem& item, const QString& name) {
    const int x = int(item.x), y = int(item.y), w = int(item.x2), h = int(item.y2);
    if (item.kind == ItemKind::Button) {
        auto* b = new RoundedButton(parent, QString::fromUtf8(item.content), style_of(item));
        if (!name.isEmpty()) b->setObjectName(name);
        b->place(x, y, w, h);
        return b;
    }
    auto* e = new Entry(parent);
    if (!name.isEmpty()) e->setObjectName(name);
    if (*item.spoken) e->setAccessibleName(QString::fromUtf8(item.spoken));
    if (item.font.size > 0) e->setFont(item.font.font());
    if (*item.ground) e->set_background(QColor(item.ground));
    if (*item.colour) e->set_text_color(QColor(item.colour));
    e->setGeometry(x, y, w, h);
    return e;
}

}  // namespace

// Pixel sizes lose their fraction (13.5 becomes 13); point sizes are passed on as given.
QFont FontSpec::font() const {
    return unit == FontUnit::Points ? inter_pt(size, style) : inter_px(int(size), style);
}

ItemId Placed::id(const QString& tag) const {
    const auto it = by_tag.find(tag);
    return it == by_tag.end() || it->second.empty() ? 0 : it->second.front();
}

// An unknown tag yields a shared empty list, so the reference is valid either way; a found list
// belongs to this Placed.
const std::vector<ItemId>& Placed::all(const QString& tag) const {
    static const std::vector<ItemId> none;
    const auto it = by_tag.find(tag);
    return it == by_tag.end() ? none : it->second;
}

// Null both for an unknown name and for a name that belongs to a field.
RoundedButton* Placed::button(const QString& name) const {
    const auto it = widgets.find(name);
    return it == widgets.end() ? nullptr : dynamic_cast<RoundedButton*>(it->second);
}

Entry* Placed::field(const QString& name) const {
    const auto it = widgets.find(name);
    return it == widgets.end() ? nullptr : dynamic_cast<Entry*>(it->second);
}

// Only draws and tags the item: binding an action, naming it for a screen reader and setting a
// toggle are left to the caller, as place() does.
ItemId place_item(Canvas& canvas, const LayoutItem& item, const PictureLoader& load) {
    const QStringList tags = split_tags(item.tags);
    switch (item.kind) {
        case ItemKind::Picture:
            if (!load) throw std::invalid_argument("layout: a picture needs a loader");
            return canvas.create_image(item.x, item.y, load(QString::fromUtf8(item.content)), tags);
        case ItemKind::Text:
            return canvas.create_text(item.x, item.y, QString::fromUtf8(item.content),
                                      item.font.font(), QColor(item.colour), tags);
        case ItemKind::Rectangle:
            return canvas.create_rectangle(item.x, item.y, item.x2, item.y2, QColor(item.colour),
                                           QColor(), tags);
        case ItemKind::Line:
            return canvas.create_line(item.x, item.y, item.x2, item.y2, QColor(item.colour), 1.0,
                                      tags);
        case ItemKind::Button:
        case ItemKind::Field:
            break;
    }
    throw std::invalid_argument("layout: a widget is not a canvas item");
}

namespace {

QWidget* place_widget(QWidget* parent, const LayoutItem& item, const Actions& actions,
                      Placed& out) {
    // Unlike canvas tags, the string is not split: "a b" is one name here. If two rows share a
    // name, the later one takes the map entry.
    const QString name = QString::fromUtf8(item.tags);
    QWidget* w = make_widget(parent, item, name);
    if (!name.isEmpty()) out.widgets[name] = w;
    if (!*item.action) return w;
    const auto& act = action_of(item, actions);
    if (!act) return w;
    if (auto* b = dynamic_cast<RoundedButton*>(w)) b->set_action(act);
    if (auto* e = dynamic_cast<Entry*>(w)) e->on_submit = act;
    return w;
}

// Return in a field runs its action through the drawn control of that action, if any.
void submit_through(Canvas& canvas, Entry* field, ItemId control) {
    // The field may outlive the canvas, so the handler holds a guarded pointer and does nothing
    // once the canvas is gone.
    QPointer<Canvas> c(&canvas);
    field->on_submit = [c, control] {
        if (c) c->activate(control);
    };
}

}  // namespace

Placed place(Canvas& canvas, QWidget* parent, std::span<const LayoutItem> table,
             const PictureLoader& load, const Actions& actions) {
    Placed out;
    std::map<std::string, ItemId> acting;  // each action's first item
    std::vector<std::pair<Entry*, std::string>> submitting;
    for (const LayoutItem& item : table) {
        if (item.kind == ItemKind::Button || item.kind == ItemKind::Field) {
            auto* e = dynamic_cast<Entry*>(place_widget(parent, item, actions, out));
            // Only fields whose action is not empty are kept for linking.
            if (e && e->on_submit) submitting.emplace_back(e, item.action);
            continue;
        }
        const ItemId id = place_item(canvas, item, load);
        out.items.push_back(id);
        for (const QString& tag : split_tags(item.tags)) out.by_tag[tag].push_back(id);
        if (*item.spoken) canvas.name_item(id, QString::fromUtf8(item.spoken));
        if (!*item.action) continue;
        const auto& act = action_of(item, actions);
        // Idle rows stop here, so they never become the control that other rows join.
        if (!act) continue;
        canvas.bind(id, act);
        if (item.toggle != Toggle::None) canvas.set_toggle(id, item.toggle == Toggle::On);
        // emplace keeps the first id: if items 4, 5 and 9 share an action, 5 and 9 both join 4.
        const auto [first, fresh] = acting.emplace(item.action, id);
        if (!fresh) canvas.join(id, first->second);
    }
    // A field whose action has no drawn item, only a button perhaps, keeps the direct call
    // place_widget gave it.
    for (const auto& [field, action] : submitting)
        if (auto a = acting.find(action); a != acting.end())
            submit_through(canvas, field, a->second);
    // Comes last because the chain has to take in every widget created above.
    if (parent) order_tab_chain(parent);
    return out;
}

}  // namespace stavora::ui
