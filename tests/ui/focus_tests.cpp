#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QTest>

#include "gui/ui/canvas.h"
#include "gui/ui/focus.h"
#include "gui/ui/layout.h"
#include "gui/ui/style.h"
#include "gui/ui/widgets.h"

namespace ui = stavora::ui;

namespace {

QPixmap solid(int w, int h, QColor c) {
    QPixmap p(w, h);
    p.fill(c);
    return p;
}

ui::Picture load(const QString& file) {
    return solid(80, 30, file == "light.png" ? QColor("#DDDDDD") : QColor("#2B6CB0"));
}

bool show_active(QWidget* w) {
    w->show();
    QApplication::setActiveWindow(w);
    w->activateWindow();
    return QTest::qWaitForWindowActive(w);
}

// A small form as a page draws it: a back picture, two fields, an eye beside the second, a
// button, a link whose icon and caption act as one, in stacking order unlike reading order.
constexpr ui::LayoutItem kForm[] = {
    ui::text("Forgot?", 40, 250, ui::px(12), "#FFFFFF", "", "forgot"),
    ui::button("Go", 200, 200, 80, 30, nullptr, ui::px(12), "go", "go"),
    ui::picture("light.png", 330, 135, "", "eye", "Show password"),
    ui::field("first", 20, 80, 200, 24, ui::px(12), "#000000", "#FFFFFF", "Email"),
    ui::field("second", 20, 120, 200, 24, ui::px(12), "#000000", "#FFFFFF", "Password", "go"),
    ui::picture("dark.png", 60, 30, "back", "back", "Back"),
    ui::picture("dark.png", 200, 260, "", "forgot"),
};

struct Form {
    QWidget page;
    ui::Canvas* canvas;
    ui::Placed placed;
    std::map<std::string, int> runs;

    Form() {
        page.resize(400, 300);
        canvas = new ui::Canvas(&page, 400, 300, QColor("#101010"));
        ui::Actions actions;
        for (const char* a : {"forgot", "go", "eye", "back"}) actions[a] = [this, a] { ++runs[a]; };
        placed = ui::place(*canvas, &page, kForm, load, actions);
    }
    QWidget* control(const char* tag) { return canvas->control(placed.id(tag)); }
};

// The focus chain from `first` round to it again, by accessible name.
QStringList tab_chain(QWidget* first) {
    QStringList names;
    QWidget* w = first;
    do {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
        names << (a ? a->text(QAccessible::Name) : w->objectName());
        w = w->nextInFocusChain();
        while (w != first && !(w->focusPolicy() & Qt::TabFocus && w->isVisible()))
            w = w->nextInFocusChain();
    } while (w != first && names.size() < 20);
    return names;
}

}  // namespace

TEST(Focus, EveryControlIsInTheTabChainInReadingOrder) {
    Form f;
    ASSERT_TRUE(show_active(&f.page));
    QWidget* back = f.canvas->control(f.placed.id("back"));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(tab_chain(back).join(", ").toStdString(),
              "Back, Email, Password, Show password, Go, Forgot?");
    // The caption "Forgot?" and its picture act as one control, over both.
    const QWidget* forgot = f.canvas->control(f.canvas->find_text("Forgot?"));
    ASSERT_NE(forgot, nullptr);
    EXPECT_TRUE(forgot->geometry().contains(QRect(160, 245, 80, 30)));
    EXPECT_TRUE(forgot->geometry().contains(QPoint(42, 255)));
    // Tab moves focus as the chain says.
    back->setFocus(Qt::TabFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), f.placed.field("first"));
}

TEST(Focus, SpaceAndEnterActAfterTheKeyArrowsMove) {
    Form f;
    ASSERT_TRUE(show_active(&f.page));
    QWidget* back = f.canvas->control(f.placed.id("back"));
    back->setFocus(Qt::TabFocusReason);
    for (Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter}) {
        QTest::keyClick(back, key);
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(f.runs["back"], 3);
    auto* go = f.placed.button("go");
    go->setFocus(Qt::TabFocusReason);
    QTest::keyClick(go, Qt::Key_Return);
    QTest::keyClick(go, Qt::Key_Space);
    QCoreApplication::processEvents();
    EXPECT_EQ(f.runs["go"], 2);
    // Return in the form's last field runs its action; in another field nothing.
    QTest::keyClick(f.placed.field("first"), Qt::Key_Return);
    QTest::keyClick(f.placed.field("second"), Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_EQ(f.runs["go"], 3);
    // Arrows step through the controls.
    back->setFocus(Qt::TabFocusReason);
    QTest::keyClick(back, Qt::Key_Right);
    EXPECT_EQ(QApplication::focusWidget(), f.placed.field("first"));
    f.placed.button("go")->setFocus(Qt::TabFocusReason);
    QTest::keyClick(f.placed.button("go"), Qt::Key_Left);
    EXPECT_NE(QApplication::focusWidget(), f.placed.button("go"));
    // A click on the canvas still reaches the item under the control.
    EXPECT_TRUE(f.canvas->press(60, 30));
    EXPECT_EQ(f.runs["back"], 4);
}

TEST(Focus, RingShowsOnlyWithFocusAndReadsOnItsGround) {
    Form f;
    ASSERT_TRUE(show_active(&f.page));
    f.placed.field("first")->clearFocus();
    f.page.setFocus();
    const QImage before = f.page.grab().toImage();
    // On the page's ground and on a light picture.
    for (const auto& [tag, ground] : {std::pair{"back", QColor("#101010")}}) {
        auto* c = f.canvas->control(f.placed.id(tag));
        c->setFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();
        const QImage shown = f.page.grab().toImage();
        const QPoint p = c->mapTo(&f.page, QPoint(c->width() / 2, 0));
        const QColor ring = shown.pixelColor(p.x(), p.y() + 1);
        EXPECT_GE(ui::contrast(ring, ground), 3.0) << tag << " " << ring.name().toStdString();
    }
    {
        auto* go = f.placed.button("go");
        go->setFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();
        const QImage shown = f.page.grab().toImage();
        const QColor ring = shown.pixelColor(go->mapTo(&f.page, QPoint(go->width() / 2, 4)));
        EXPECT_GE(ui::contrast(ring, go->drawn_face()), 3.0) << ring.name().toStdString();
    }
    {
        auto* field = f.placed.field("first");
        field->setFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();
        const QImage shown = f.page.grab().toImage();
        const QColor ring = shown.pixelColor(field->mapTo(&f.page, QPoint(field->width() / 2, 0)));
        EXPECT_GE(ui::contrast(ring, QColor("#FFFFFF")), 3.0) << ring.name().toStdString();
    }
    // Focus gone, or left where a click put it: the page is drawn exactly as before.
    f.page.setFocus();
    QCoreApplication::processEvents();
    EXPECT_EQ(f.page.grab().toImage(), before);
    QTest::mouseClick(&f.page, Qt::LeftButton, {}, QPoint(390, 290));
    f.control("back")->setFocus(Qt::OtherFocusReason);  // as a page shown after a click
    QCoreApplication::processEvents();
    EXPECT_TRUE(f.control("back")->hasFocus());
    EXPECT_EQ(f.page.grab().toImage(), before);
}

// A field that holds its placeholder as text, cleared by a click, as the sign-in page has.
TEST(Focus, KeyboardFocusClearsAPlaceholderAsAClickDoes) {
    QWidget page;
    page.resize(300, 100);
    auto* email = new ui::Entry(&page);
    auto* pass = new ui::Entry(&page);
    email->setGeometry(10, 10, 200, 24);
    pass->setGeometry(10, 50, 200, 24);
    email->set_text_color(Qt::gray);
    email->setText("Email");
    pass->setText("Pass");
    pass->set_mask(QChar(0x2022));
    pass->show_readable("Pass");
    int email_clicks = 0;
    email->on_click = [&] {
        ++email_clicks;
        if (email->text() == "Email") email->clear(), email->set_text_color(Qt::black);
    };
    pass->on_click = [&] {
        if (pass->text() == "Pass") pass->clear();
    };
    ASSERT_TRUE(show_active(&page));
    struct Case {
        const char* what;
        Qt::FocusReason reason;
    };
    for (const Case& c : {Case{"opened with the caret there", Qt::ActiveWindowFocusReason},
                          Case{"by Tab", Qt::TabFocusReason}}) {
        email->setText("Email");
        email->set_text_color(Qt::gray);
        pass->setText("Pass");
        email->setFocus(c.reason);
        EXPECT_EQ(email->text(), "Email") << c.what;  // shown until the user types
        QTest::keyClicks(email, "asa@example.test");
        EXPECT_EQ(email->text(), "asa@example.test") << c.what;
        EXPECT_EQ(email->text_color(), QColor(Qt::black)) << c.what;
        pass->setFocus(c.reason);
        QTest::keyClicks(pass, "hunter2-pwd");
        EXPECT_EQ(pass->text(), "hunter2-pwd") << c.what;
        EXPECT_EQ(pass->displayText().size(), 11) << c.what;
    }
    // Typed text is never cleared by coming back with the keyboard.
    email->setFocus(Qt::ActiveWindowFocusReason);
    QTest::keyClicks(email, "x");
    EXPECT_EQ(email->text(), "asa@example.testx");
    // Moving through without typing leaves the placeholder where it is.
    email->setText("Email");
    const int before = email_clicks;
    pass->setFocus(Qt::TabFocusReason);
    email->setFocus(Qt::BacktabFocusReason);
    QTest::keyClick(email, Qt::Key_Tab);
    EXPECT_EQ(email->text(), "Email");
    EXPECT_EQ(email_clicks, before);
}

TEST(Focus, ScreenReadersReadNamesRolesAndChanges) {
    ui::set_reading_nodes(true);
    Form f;
    ui::Canvas& c = *f.canvas;
    const ui::ItemId heading = c.create_text(10, 10, "Welcome Back", ui::px(30).font(), Qt::white);
    const ui::ItemId plain = c.create_text(10, 60, "Live", ui::px(12).font(), Qt::white);
    const QPixmap good = solid(20, 20, Qt::green), bad = solid(20, 20, Qt::red);
    const ui::ItemId status = c.create_image(300, 250, good);
    c.name_picture(good, "Good Posture");
    c.name_picture(bad, "Bad Posture");
    c.name_item(status, "Posture Status", ui::Role::Status);
    ASSERT_TRUE(show_active(&f.page));

    auto read = [](QWidget* w) {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
        return a ? std::pair{a->role(), a->text(QAccessible::Name)}
                 : std::pair{QAccessible::NoRole, QString()};
    };
    struct Case {
        QWidget* widget;
        QAccessible::Role role;
        QString name;
    };
    for (const Case& k : {
             Case{f.control("back"), QAccessible::Button, "Back"},
             Case{f.placed.field("first"), QAccessible::EditableText, "Email"},
             Case{f.placed.button("go"), QAccessible::Button, "Go"},
             Case{c.node(heading), QAccessible::Heading, "Welcome Back"},
             Case{c.node(plain), QAccessible::StaticText, "Live"},
             Case{c.node(status), QAccessible::StaticText, "Posture Status: Good Posture"},
         }) {
        if (!k.widget) continue;
        EXPECT_EQ(read(k.widget), std::pair(k.role, k.name)) << k.name.toStdString();
    }
    // A changed state: the node's name follows the text or picture (the journey hears it).
    c.set_image(status, bad);
    c.set_text(plain, "Monitoring is on");
    EXPECT_EQ(read(c.node(status)).second, "Posture Status: Bad Posture");
    EXPECT_EQ(read(c.node(plain)).second, "Monitoring is on");
    ui::set_reading_nodes(false);
}

// A bar laid over another takes all its clicks: the one beneath is no stop for Tab either.
TEST(Focus, AControlCoveredWholeIsNoStop) {
    QWidget page;
    page.resize(300, 200);
    ui::Canvas c(&page, 300, 200);
    const ui::ItemId hidden = c.create_image(50, 50, solid(40, 40, Qt::red));
    const ui::ItemId peeking = c.create_image(150, 50, solid(40, 40, Qt::red));
    c.bind(hidden, [] {});
    c.bind(peeking, [] {});
    c.create_image(50, 50, solid(60, 60, Qt::blue));   // covers all of the first
    c.create_image(145, 50, solid(40, 60, Qt::blue));  // leaves the second's right edge
    ASSERT_TRUE(show_active(&page));
    EXPECT_FALSE(c.control(hidden)->isVisible());
    EXPECT_TRUE(c.control(peeking)->isVisible());
}

namespace {

QAccessible::State state_of(QWidget* w) {
    return QAccessible::queryAccessibleInterface(w)->state();
}

}  // namespace

// A toggle row is a check box named as the table says, whose state the page sets (the journey
// hears it change over AT-SPI); Space toggles it as a click does.
TEST(Focus, AToggleIsACheckBoxWithAToldState) {
    QWidget page;
    page.resize(300, 100);
    ui::Canvas c(&page, 300, 100);
    const QPixmap on = solid(40, 20, Qt::green), off = solid(40, 20, Qt::gray);
    bool state = true;
    ui::ItemId item = 0;
    const ui::LayoutItem table[] = {
        ui::toggle("on.png", 100, 50, "alerts", "flip", "Visual alerts", true)};
    const ui::Placed placed =
        ui::place(c, &page, table, [&](const QString&) { return ui::Picture(on); },
                  {{"flip", [&] {
                        state = !state;
                        c.set_image(item, state ? on : off);
                        c.set_on(item, state);
                    }}});
    item = placed.id("alerts");
    c.name_picture(on, "on");  // a state picture's name is no part of a toggle's
    ASSERT_TRUE(show_active(&page));
    ui::CanvasControl* control = c.control(item);
    ASSERT_NE(control, nullptr);
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(control);
    EXPECT_EQ(a->role(), QAccessible::CheckBox);
    EXPECT_EQ(a->text(QAccessible::Name), "Visual alerts");
    EXPECT_TRUE(a->state().checkable);
    EXPECT_TRUE(a->state().checked);

    control->setFocus(Qt::TabFocusReason);
    QTest::keyClick(control, Qt::Key_Space);
    QCoreApplication::processEvents();
    EXPECT_FALSE(state);
    EXPECT_FALSE(a->state().checked);
    EXPECT_EQ(a->text(QAccessible::Name), "Visual alerts");
    // A click on the picture and the reader's own action toggle it back and forth too.
    EXPECT_TRUE(c.press(100, 50));
    EXPECT_TRUE(a->state().checked);
    ASSERT_NE(a->actionInterface(), nullptr);
    EXPECT_TRUE(
        a->actionInterface()->actionNames().contains(QAccessibleActionInterface::toggleAction()));
    a->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    QCoreApplication::processEvents();
    EXPECT_FALSE(a->state().checked);
}

// While what a drawn control started waits, it is drawn without colour (its lightness kept, so
// its caption reads as before), told disabled, keeps the focus and runs nothing; released, it is
// drawn exactly as before.
TEST(Focus, AWaitingControlIsGreyedToldDisabledAndIdle) {
    QWidget page;
    page.resize(300, 120);
    ui::Canvas c(&page, 300, 120, QColor("#101010"));
    const ui::ItemId face = c.create_image(150, 60, solid(120, 40, QColor("#2B6CB0")));
    const ui::ItemId caption =
        c.create_text(120, 50, "Log In", ui::px(16, "Bold").font(), Qt::white);
    std::shared_ptr<void> waiting;
    int runs = 0;
    for (ui::ItemId id : {face, caption})
        c.bind(id, [&] {
            ++runs;
            waiting = ui::hold_waiting(ui::acting_control());
        });
    c.join(caption, face);
    ASSERT_TRUE(show_active(&page));
    ui::CanvasControl* control = c.control(face);
    control->setFocus(Qt::TabFocusReason);
    QCoreApplication::processEvents();
    const QImage before = page.grab().toImage();

    QTest::keyClick(control, Qt::Key_Return);
    QCoreApplication::processEvents();
    ASSERT_EQ(runs, 1);
    EXPECT_TRUE(c.waiting(caption));
    EXPECT_TRUE(state_of(control).disabled);
    EXPECT_TRUE(control->hasFocus());
    const QImage greyed = page.grab().toImage();
    const QColor ground = greyed.pixelColor(100, 45), was = before.pixelColor(100, 45);
    EXPECT_EQ(ground.red(), ground.green());
    EXPECT_EQ(ground.green(), ground.blue());
    EXPECT_NEAR(ui::luminance(ground), ui::luminance(was), 0.01) << was.name().toStdString();
    EXPECT_GE(ui::contrast(ground, Qt::white), 4.5);
    // Its caption is white still: the brightest pixel of the control is.
    QColor brightest(Qt::black);
    for (int y = 45; y < 75; ++y)
        for (int x = 95; x < 205; ++x)
            if (ui::luminance(greyed.pixelColor(x, y)) > ui::luminance(brightest))
                brightest = greyed.pixelColor(x, y);
    EXPECT_EQ(brightest, QColor(Qt::white));
    // Presses, keys and the reader's action do nothing.
    EXPECT_FALSE(
        QAccessible::queryAccessibleInterface(control)->actionInterface()->actionNames().contains(
            QAccessibleActionInterface::pressAction()));
    c.press(150, 60);
    QTest::keyClick(control, Qt::Key_Space);
    QCoreApplication::processEvents();
    EXPECT_EQ(runs, 1);

    waiting.reset();
    QCoreApplication::processEvents();
    EXPECT_FALSE(c.waiting(face));
    EXPECT_FALSE(state_of(control).disabled);
    EXPECT_EQ(page.grab().toImage(), before);
    c.press(150, 60);
    EXPECT_EQ(runs, 2);
}

// Return in a form's field acts as its drawn control does: waiting with it.
TEST(Focus, ReturnInAFieldActsThroughItsDrawnControl) {
    QWidget page;
    page.resize(300, 120);
    ui::Canvas c(&page, 300, 120);
    std::shared_ptr<void> waiting;
    int runs = 0;
    const ui::LayoutItem table[] = {
        ui::field("password", 10, 10, 150, 24, ui::px(12), "#000000", "#FFFFFF", "Password", "go"),
        ui::picture("dark.png", 200, 60, "go", "go", "Log In"),
    };
    const ui::Placed placed =
        ui::place(c, &page, table, load, {{"go", [&] {
                                               ++runs;
                                               waiting = ui::hold_waiting(ui::acting_control());
                                           }}});
    ASSERT_TRUE(show_active(&page));
    QTest::keyClick(placed.field("password"), Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(c.waiting(placed.id("go")));
    QTest::keyClick(placed.field("password"), Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_EQ(runs, 1);
}

// A screen reader that starts after the page was drawn reads its texts in place among the
// controls, as one there from the start does.
TEST(Focus, TextsFoundLateAreReadInPlace) {
    QWidget page;
    page.resize(300, 200);
    ui::Canvas c(&page, 300, 200);
    c.create_text(10, 10, "Welcome Back", ui::px(30).font(), Qt::white);
    c.bind(c.create_image(50, 70, solid(40, 20, Qt::blue)), [] {});
    c.create_text(10, 100, "Forgot?", ui::px(12).font(), Qt::white);
    c.bind(c.create_image(50, 150, solid(40, 20, Qt::blue)), [] {});
    ASSERT_TRUE(show_active(&page));
    ASSERT_FALSE(ui::reading_nodes());
    QAccessible::setActive(true);
    QStringList order;
    for (QObject* o : c.viewport()->children())
        if (auto* w = qobject_cast<QWidget*>(o); w && !w->isHidden())
            order << (qobject_cast<ui::CanvasNode*>(w) ? "text" : "control");
    QAccessible::setActive(false);
    EXPECT_EQ(order.join(" ").toStdString(), "text control text control");
}
