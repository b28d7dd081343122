#include <gtest/gtest.h>

#include <QWidget>
#include <stdexcept>

#include "gui/ui/canvas.h"
#include "gui/ui/fonts.h"
#include "gui/ui/layout.h"
#include "gui/ui/widgets.h"

namespace ui = stavora::ui;

namespace {

QPixmap solid(int w, int h, QColor c) {
    QPixmap p(w, h);
    p.fill(c);
    return p;
}

// Pictures by name: "red.png" 40x40 red, anything else 20x10 blue; every request noted.
struct Loader {
    QStringList asked;
    ui::PictureLoader fn() {
        return [this](const QString& file) {
            asked << file;
            return file == "red.png" ? solid(40, 40, Qt::red) : solid(20, 10, Qt::blue);
        };
    }
};

constexpr ui::ButtonLook kGreen{"#1B8420", "#FFFFFF", "#0F6712", "#191919", 10, 0};

constexpr ui::LayoutItem kTable[] = {
    ui::picture("red.png", 50, 50, "card"),
    ui::text("Hello", 30, 40, ui::px(14, "Bold"), "#FFFFFF", "greeting"),
    ui::picture("blue.png", 60, 50, "card go", "go"),
    ui::rectangle(100, 10, 110, 20, "#2B2B2B"),
    ui::line(0, 90, 100, 91, "#2080C5", "rule"),
    ui::text("Small", 120, 60, ui::pt(8, "Medium"), "#2080C5", "", "small"),
    ui::button("Rate Us", 130, 5, 0, 0, &kGreen, ui::pt(14, "Bold"), "rate", "rate"),
    ui::button("Plain", 130, 50, 60, 20, nullptr, {}, "plain", ""),
    ui::field("email", 10, 70, 150, 18, ui::pt(12), "#000716", "#D9D9D9"),
};

}  // namespace

TEST(Layout, PlacesEveryRowInOrderWithItsPositionFontAndColour) {
    QWidget page;
    ui::Canvas c(&page, 200, 100);
    Loader loader;
    int go = 0, rate = 0, small = 0;
    const ui::Placed p =
        ui::place(c, &page, kTable, loader.fn(),
                  {{"go", [&] { ++go; }}, {"rate", [&] { ++rate; }}, {"small", [&] { ++small; }}});

    // Canvas items in table order, lowest first; widgets are not canvas items.
    ASSERT_EQ(p.items.size(), 6u);
    EXPECT_EQ(c.items(), p.items);
    EXPECT_EQ(loader.asked, (QStringList{"red.png", "blue.png"}));

    // By tag: one item, or all that carry it in table order; a tag also tags the canvas item.
    EXPECT_EQ(p.id("greeting"), p.items[1]);
    EXPECT_EQ(p.all("card"), (std::vector<ui::ItemId>{p.items[0], p.items[2]}));
    EXPECT_EQ(p.id("go"), p.items[2]);
    EXPECT_EQ(c.find_tag("card"), p.all("card"));
    EXPECT_EQ(p.id("rule"), p.items[4]);
    EXPECT_EQ(p.id("none"), 0);
    EXPECT_TRUE(p.all("none").empty());

    // Pictures by their centre, texts by their top-left corner.
    EXPECT_EQ(c.position(p.items[0]), QPointF(50, 50));
    EXPECT_EQ(c.image(p.items[0]).size(), QSize(40, 40));
    EXPECT_EQ(c.position(p.items[1]), QPointF(30, 40));
    EXPECT_EQ(c.text(p.items[1]), "Hello");

    // Fonts in pixels and in points, and the colours, as the rows give them.
    struct FontCase {
        ui::ItemId id;
        QFont font;
        QColor colour;
    };
    for (const FontCase& f : {FontCase{p.items[1], ui::inter_px(14, "Bold"), QColor("#FFFFFF")},
                              FontCase{p.items[5], ui::inter_pt(8, "Medium"), QColor("#2080C5")}}) {
        EXPECT_EQ(c.font(f.id), f.font);
        EXPECT_EQ(c.text_color(f.id), f.colour);
    }

    // Actions are bound to their rows only; the topmost item takes the press.
    EXPECT_TRUE(c.press(60, 50));   // the blue picture lies over the red one
    EXPECT_FALSE(c.press(35, 35));  // the red picture itself has no action
    EXPECT_EQ(go, 1);
    EXPECT_TRUE(c.press(121, 62));
    EXPECT_EQ(small, 1);
}

TEST(Layout, ButtonsAndFieldsTakeTheirNameLookAndPlace) {
    QWidget page;
    ui::Canvas c(&page, 200, 100);
    Loader loader;
    int rate = 0;
    const ui::Placed p = ui::place(c, &page, kTable, loader.fn(),
                                   {{"go", [] {}}, {"rate", [&] { ++rate; }}, {"small", [] {}}});

    ui::RoundedButton* b = p.button("rate");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->objectName(), "rate");
    EXPECT_EQ(b->text(), "Rate Us");
    EXPECT_EQ(b->geometry(), QRect(130, 5, ui::kDefaultButtonWidth, ui::kDefaultButtonHeight));
    EXPECT_EQ(b->style_of().face, QColor("#1B8420"));
    EXPECT_EQ(b->style_of().hover, QColor("#0F6712"));
    EXPECT_EQ(b->style_of().surround, QColor("#191919"));
    EXPECT_EQ(b->style_of().radius, 10);
    EXPECT_EQ(b->style_of().font, ui::inter_pt(14, "Bold"));
    b->invoke();
    EXPECT_EQ(rate, 1);

    // No look: the kit's own button, its default font.
    ui::RoundedButton* plain = p.button("plain");
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->geometry(), QRect(130, 50, 60, 20));
    EXPECT_EQ(plain->style_of().face, ui::ButtonStyle{}.face);
    EXPECT_EQ(plain->style_of().font, QFont());

    ui::Entry* e = p.field("email");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(p.button("email"), nullptr);
    EXPECT_EQ(e->objectName(), "email");
    EXPECT_EQ(e->geometry(), QRect(10, 70, 150, 18));
    EXPECT_EQ(e->font(), ui::inter_pt(12));
    EXPECT_EQ(e->text_color(), QColor("#000716"));
    // Widgets lie over the canvas, in table order.
    const QObjectList kids = page.children();
    EXPECT_LT(kids.indexOf(&c), kids.indexOf(b));
    EXPECT_LT(kids.indexOf(b), kids.indexOf(plain));
    EXPECT_LT(kids.indexOf(plain), kids.indexOf(e));
}

TEST(Layout, AnActionGivenEmptyLeavesItsRowsIdle) {
    QWidget page;
    ui::Canvas c(&page, 200, 100);
    Loader loader;
    const ui::Placed p =
        ui::place(c, &page, kTable, loader.fn(), {{"go", {}}, {"rate", {}}, {"small", [] {}}});
    EXPECT_FALSE(c.has_binding(p.id("go")));
    EXPECT_TRUE(c.has_binding(p.items[5]));
    EXPECT_FALSE(c.press(60, 50));
}

TEST(Layout, AnActionNameWithoutItsActionIsRefused) {
    QWidget page;
    ui::Canvas c(&page, 200, 100);
    Loader loader;
    const ui::LayoutItem canvas_row[] = {ui::picture("red.png", 10, 10, "", "missing")};
    const ui::LayoutItem button_row[] = {
        ui::button("Go", 0, 0, 0, 0, nullptr, {}, "go", "missing")};
    for (std::span<const ui::LayoutItem> rows :
         {std::span<const ui::LayoutItem>(canvas_row), std::span<const ui::LayoutItem>(button_row)})
        EXPECT_THROW(ui::place(c, &page, rows, loader.fn(), {{"other", [] {}}}),
                     std::invalid_argument);
}
