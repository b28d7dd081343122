/*
 * Exercises the canvas and the button, text entry and drop-down widgets through direct calls and
 * simulated input. Handlers bump local counters or store a value, which shows whether and when an
 * action ran. Canvas::press and RoundedButton::click run the handler before they return, while a
 * simulated mouse click leaves it for the event loop, so those tests call processEvents before
 * expecting a new count. Each test builds its own widgets, which need a QApplication to exist
 * first.
 */
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QTest>
#include <QWheelEvent>

#include "gui/ui/canvas.h"
#include "gui/ui/fonts.h"
#include "gui/ui/widgets.h"

using stavora::ui::Canvas;

namespace {
QPixmap solid(int w, int h, QColor c = Qt::red) {
    QPixmap p(w, h);
    p.fill(c);
    return p;
}
}  // namespace

TEST(Canvas, PressActsOnTopmostItemOnly) {
    Canvas c(nullptr, 200, 100);
    int below = 0, above = 0;
    // Pictures are placed by their centre, so a spans x 30 to 70 and b spans 40 to 80: x = 35 hits
    // a alone, x = 65 hits both.
    auto a = c.create_image(50, 50, solid(40, 40));
    auto b = c.create_image(60, 50, solid(40, 40));  // covers a's right part
    c.bind(a, [&] { ++below; });
    c.bind(b, [&] { ++above; });
    EXPECT_TRUE(c.press(35, 50));  // only a there
    EXPECT_TRUE(c.press(65, 50));  // both: b is on top
    EXPECT_EQ(below, 1);
    EXPECT_EQ(above, 1);
    // A later unbound item over a bound one swallows the press.
    auto t = c.create_text(30, 40, "cover", stavora::ui::inter_px(14), Qt::white);
    (void)t;
    // (32, 45) lies within a but left of b, so without the text this press would have raised below
    // to 2.
    EXPECT_FALSE(c.press(32, 45));
    EXPECT_EQ(below, 1);
    EXPECT_FALSE(c.press(150, 90));  // empty spot
}

TEST(Canvas, TransparentPartsOfPicturesStillTakeClicks) {
    Canvas c(nullptr, 100, 100);
    QPixmap clear(40, 40);
    clear.fill(Qt::transparent);
    int n = 0;
    c.bind(c.create_image(50, 50, clear), [&] { ++n; });
    // The press lands on a fully transparent pixel, so hits must go by the picture's rectangle and
    // not by its alpha.
    c.press(50, 50);
    EXPECT_EQ(n, 1);
}

TEST(Canvas, PlacementRetextMoveAndTags) {
    Canvas c(nullptr, 300, 300);
    auto img = c.create_image(100.5, 80.25, solid(20, 10), {"pic"});
    EXPECT_EQ(c.position(img), QPointF(100.5, 80.25));
    EXPECT_EQ(c.bounds(img).size(), QSizeF(20, 10));
    auto txt = c.create_text(10, 20, "Welcome", stavora::ui::inter_px(30, "ExtraBold"),
                             QColor("#FFFFFF"), {"Invalid_text"});
    EXPECT_EQ(c.position(txt), QPointF(10, 20));
    EXPECT_EQ(c.text(txt), "Welcome");
    c.set_text(txt, "Welcome, Ada");
    // The target lies outside the 300 by 300 canvas, and position must report it unclamped.
    c.move_to(txt, 575, 315);
    EXPECT_EQ(c.position(txt), QPointF(575, 315));
    EXPECT_EQ(c.find_text("Welcome, Ada"), txt);
    EXPECT_EQ(c.text_color(txt), QColor("#FFFFFF"));
    c.move_to(img, 5, 5);
    EXPECT_EQ(c.position(img), QPointF(5, 5));
    EXPECT_EQ(c.find_tag("Invalid_text").size(), 1u);
    // Removing a tag deletes the items that carry it, not just the label, so only img is left.
    c.remove_tag("Invalid_text");
    EXPECT_FALSE(c.exists(txt));
    EXPECT_EQ(c.items(), std::vector<int>{img});
}

TEST(Canvas, RealMouseClickActsAfterItsInputIsDelivered) {
    Canvas c(nullptr, 200, 100);
    c.show();
    int n = 0;
    c.bind(c.create_rectangle(10, 10, 50, 50, Qt::blue), [&] { ++n; });
    QTest::mouseClick(c.viewport(), Qt::LeftButton, {}, QPoint(20, 20));
    // Not inside the mouse event: a box opened by the handler gets no stale release.
    EXPECT_EQ(n, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(n, 1);
    QTest::mouseClick(c.viewport(), Qt::RightButton, {}, QPoint(20, 20));
    QTest::mouseClick(c.viewport(), Qt::LeftButton, {}, QPoint(150, 80));
    // Pressed on the item, released elsewhere: no click, as with a button.
    QTest::mousePress(c.viewport(), Qt::LeftButton, {}, QPoint(20, 20));
    QTest::mouseRelease(c.viewport(), Qt::LeftButton, {}, QPoint(150, 80));
    QCoreApplication::processEvents();
    // Still 1 after three more gestures: a right click, a left click on empty canvas, and a press
    // released off the item.
    EXPECT_EQ(n, 1);
}

TEST(RoundedButton, MouseClickActsAfterItsInputIsDeliveredAndClickAtOnce) {
    stavora::ui::RoundedButton b(nullptr, "Submit", {});
    b.place(0, 0, 140, 28);
    b.show();
    int clicks = 0;
    b.set_action([&] { ++clicks; });
    QTest::mouseClick(&b, Qt::LeftButton);
    EXPECT_EQ(clicks, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(clicks, 1);
    // click() needs no event loop turn, unlike the mouse click above.
    b.click();
    EXPECT_EQ(clicks, 2);
}

TEST(Canvas, HandlerMayRemoveItsOwnItem) {
    Canvas c(nullptr, 100, 100);
    stavora::ui::ItemId id = 0;
    id = c.create_rectangle(0, 0, 50, 50, Qt::blue);
    // The handler deletes the item whose binding is running, so press must not depend on that item
    // once the handler has started. id is captured by reference and already holds the real value
    // here.
    c.bind(id, [&] { c.remove(id); });
    EXPECT_TRUE(c.press(10, 10));
    EXPECT_FALSE(c.exists(id));
    EXPECT_FALSE(c.press(10, 10));
}

#include "gui/ui/widgets.h"

TEST(RoundedButton, RadiusNeverExceedsHalfTheSmallerSide) {
    stavora::ui::ButtonStyle st;
    st.radius = 20;
    stavora::ui::RoundedButton b(nullptr, "Rerun Tutorial", st);
    b.place(0, 0, 140, 28);
    // Half the smaller side is 28 / 2 = 14, which caps the requested 20. At 200 by 50 the cap is
    // 25, so the 20 stands.
    EXPECT_EQ(b.effective_radius(), 14);
    b.place(0, 0, 200, 50);
    EXPECT_EQ(b.effective_radius(), 20);
    int clicks = 0;
    b.set_action([&] { ++clicks; });
    b.click();
    EXPECT_EQ(clicks, 1);
}

TEST(Entry, MaskShowsItsOwnCharacterAndCanBeSwitchedOff) {
    QWidget page;
    page.setStyleSheet("QWidget { background: black; }");  // a page with a style of its own
    stavora::ui::Entry e(&page);
    e.setText("Pass");
    e.set_mask(QChar('*'));
    EXPECT_EQ(e.displayText(), "****");
    e.set_text_color(Qt::gray);  // restyling keeps the mask
    EXPECT_EQ(e.displayText(), "****");
    // A null character switches masking off, and the text underneath is unchanged.
    e.set_mask(QChar());
    EXPECT_EQ(e.displayText(), "Pass");
}

TEST(ChoiceList, ArrowsOnTheClosedBoxOpenTheListAndShowOnlyWhatWasChosen) {
    QString chosen;
    stavora::ui::ChoiceList box(nullptr, [&](const QString& c) { chosen = c; });
    box.setEditable(true);
    box.addItems({"Individual", "Corporal"});
    // Starts with nothing selected, so a key or wheel step that changed the value would show as an
    // index other than -1.
    box.setCurrentIndex(-1);
    box.show();
    for (int key : {Qt::Key_Down, Qt::Key_Up, Qt::Key_PageDown}) {
        QTest::keyClick(&box, static_cast<Qt::Key>(key));
        // The list opened; the box still shows nothing and the page holds nothing.
        EXPECT_TRUE(box.view()->isVisible()) << key;
        EXPECT_EQ(box.currentIndex(), -1);
        // Closes the list again so that the next key also meets a closed box.
        box.hidePopup();
        QCoreApplication::processEvents();
    }
    // An angle delta of -120 is one wheel notch downwards, which would step a plain QComboBox to
    // another item.
    QWheelEvent wheel(QPointF(5, 5), box.mapToGlobal(QPointF(5, 5)), {}, QPoint(0, -120),
                      Qt::NoButton, {}, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&box, &wheel);
    EXPECT_EQ(box.currentIndex(), -1);
    EXPECT_TRUE(chosen.isEmpty());
    // A choice from the open list is taken and shown.
    box.showPopup();
    QTest::keyClick(box.view(), Qt::Key_Down);
    QTest::keyClick(box.view(), Qt::Key_Down);
    QTest::keyClick(box.view(), Qt::Key_Return);
    // Which item the two Down keys reach is left open; the box and the callback only have to agree
    // on a value that is not empty.
    EXPECT_EQ(box.currentText(), chosen);
    EXPECT_FALSE(chosen.isEmpty());
}
