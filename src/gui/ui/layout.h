#pragma once
#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QString>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "gui/ui/canvas.h"

class QWidget;

namespace stavora::ui {

class Entry;
class RoundedButton;

// A page's layout as data: a table of items read in order, each placed on the canvas (or,
// for buttons and fields, over it) exactly where the table says. Later rows lie on top.

enum class ItemKind {
    Picture,    // asset centred on (x, y)
    Text,       // text with its top-left corner at (x, y)
    Rectangle,  // filled from (x, y) to (x2, y2)
    Line,       // from (x, y) to (x2, y2), one pixel wide
    Button,     // a rounded button, top-left (x, y), size (x2, y2) (0: the default size)
    Field,      // a single-line entry, top-left (x, y), size (x2, y2)
};

enum class FontUnit { Pixels, Points };

// An acting picture that is a toggle, and its state at start.
enum class Toggle { None, Off, On };

struct FontSpec {
    double size = 0;
    FontUnit unit = FontUnit::Pixels;
    const char* style = "";  // an Inter weight: "ExtraBold", "Bold", ..., "" for regular
    QFont font() const;
};

constexpr FontSpec px(double size, const char* style = "") {
    return {size, FontUnit::Pixels, style};
}
constexpr FontSpec pt(double size, const char* style = "") {
    return {size, FontUnit::Points, style};
}

// The colours of a rounded button, as text: face, text, hover, surround; radius and border.
struct ButtonLook {
    const char* face = "#3B8ED0";
    const char* text = "#FFFFFF";
    const char* hover = "#36719F";
    const char* surround = "#000000";
    int radius = 6;
    int border_width = 0;
};

struct LayoutItem {
    ItemKind kind = ItemKind::Picture;
    const char* content = "";  // the asset file, the text, or a button's caption
    double x = 0, y = 0;
    double x2 = 0, y2 = 0;  // second corner (rectangle, line) or size (button, field)
    FontSpec font{};
    const char* colour = "";  // text, fill or line colour; a field's text colour
    const char* tags = "";    // canvas tags, separated by spaces; a widget's object name, whole
    const char* action = "";  // the name of the action a click runs ("" none)
    const ButtonLook* look = nullptr;  // buttons only (nullptr: the kit's default look)
    const char* ground = "";           // a field's background
    // What a screen reader says: an acting picture's name, a field's label, a picture's
    // meaning ("" for an acting text, read as it stands).
    const char* spoken = "";
    Toggle toggle = Toggle::None;
};

constexpr LayoutItem picture(const char* file, double x, double y, const char* tags = "",
                             const char* action = "", const char* spoken = "") {
    return {ItemKind::Picture, file, x, y, 0, 0, {}, "", tags, action, nullptr, "", spoken};
}
// A picture that switches a setting: a check box to a screen reader, named `spoken`; the page
// tells its state as it changes (Canvas::set_on).
constexpr LayoutItem toggle(const char* file, double x, double y, const char* tags,
                            const char* action, const char* spoken, bool on) {
    return {ItemKind::Picture,
            file,
            x,
            y,
            0,
            0,
            {},
            "",
            tags,
            action,
            nullptr,
            "",
            spoken,
            on ? Toggle::On : Toggle::Off};
}
constexpr LayoutItem text(const char* text, double x, double y, FontSpec font, const char* colour,
                          const char* tags = "", const char* action = "") {
    return {ItemKind::Text, text, x, y, 0, 0, font, colour, tags, action};
}
constexpr LayoutItem rectangle(double x1, double y1, double x2, double y2, const char* fill,
                               const char* tags = "") {
    return {ItemKind::Rectangle, "", x1, y1, x2, y2, {}, fill, tags};
}
constexpr LayoutItem line(double x1, double y1, double x2, double y2, const char* colour,
                          const char* tags = "") {
    return {ItemKind::Line, "", x1, y1, x2, y2, {}, colour, tags};
}
constexpr LayoutItem button(const char* caption, double x, double y, double w, double h,
                            const ButtonLook* look, FontSpec font, const char* name,
                            const char* action) {
    return {ItemKind::Button, caption, x, y, w, h, font, "", name, action, look};
}
// Return in a field with an action runs it (the form's main action, in its last field), as
// the drawn control of that action would, waiting with it.
constexpr LayoutItem field(const char* name, double x, double y, double w, double h, FontSpec font,
                           const char* colour, const char* ground, const char* label = "",
                           const char* action = "") {
    return {ItemKind::Field, "", x, y, w, h, font, colour, name, action, nullptr, ground, label};
}

// What a table left on the page.
struct Placed {
    std::vector<ItemId> items;  // every canvas item, in table order
    std::map<QString, std::vector<ItemId>> by_tag;
    std::map<QString, QWidget*> widgets;  // buttons and fields by name

    // The one canvas item with this tag (the first, when several carry it); 0 for none.
    ItemId id(const QString& tag) const;
    const std::vector<ItemId>& all(const QString& tag) const;
    RoundedButton* button(const QString& name) const;
    Entry* field(const QString& name) const;
};

// A loader may hand decoded pixmaps or pictures decoded when first drawn (Picture::asset).
using PictureLoader = std::function<Picture(const QString& file)>;
using Actions = std::map<std::string, std::function<void()>>;

// Places the rows in order. Pictures come from `load`; every named action must be in
// `actions` (std::invalid_argument otherwise, so a misspelt name cannot pass unnoticed). An
// action given as an empty function leaves its rows idle on this page. Rows of one action
// are one control for the keyboard; the page's Tab chain is ordered afresh.
Placed place(Canvas& canvas, QWidget* parent, std::span<const LayoutItem> table,
             const PictureLoader& load, const Actions& actions = {});

// Places one row, as place() does; for items a page draws later (a message, a state).
ItemId place_item(Canvas& canvas, const LayoutItem& item, const PictureLoader& load = {});

}  // namespace stavora::ui
