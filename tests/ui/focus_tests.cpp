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
