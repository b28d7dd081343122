/*
 * Checks the start page and the look of the sign-in pages in a real window. The first two tests
 * pass a fixed loopback address, so no account service is started for them, and they work on
 * generated pictures. The last one uses the build's own pictures and the running service, because
 * it needs a real refusal to paint.
 */
#include <gtest/gtest.h>

#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "signin_fixture.h"
#include "ui_helpers.h"

using namespace stavora;

TEST(StartPage, TheTwoPicturesLeadToLoginAndRegistrationAndNothingElseReacts) {
    test::SigninApp app("http://127.0.0.1:1");
    app.start();
    ASSERT_TRUE(test::show_active(app.window.get()));
    auto* page = app.window->page(PageKind::StartPage);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->canvas()->canvas_width(), 1145);

    // The login page keeps what its fields held.
    app.login().entry_1()->setText("typed@example.org");
    // Points on the page that must not navigate; the current page is checked after each click, so
    // a failure names its point.
    for (QPoint p : {QPoint(600, 300), QPoint(41 + 5, 130 + 20), QPoint(834, 375), QPoint(555, 685),
                     QPoint(54, 62), QPoint(1113, 42)}) {
        test::user_click(page, p.x(), p.y());
        EXPECT_EQ(app.window->current_page(), PageKind::StartPage) << p.x() << "," << p.y();
    }
    test::user_click(page, 113, 470);
    EXPECT_EQ(app.window->current_page(), PageKind::LoginPage);
    EXPECT_EQ(app.login().entry_1()->text(), "typed@example.org");
    // Back to the start page before each further click, since the click before has left it. The
    // second picture is tried twice to show that it works again after a return.
    app.window->show_frame(PageKind::StartPage);
    test::user_click(page, 330, 470);
    EXPECT_EQ(app.window->current_page(), PageKind::RegistrationPage);
    app.window->show_frame(PageKind::StartPage);
    test::user_click(page, 330, 470);
    EXPECT_EQ(app.window->current_page(), PageKind::RegistrationPage);
    EXPECT_EQ(app.dialogs.count(), 0u);
}

TEST(StartPage, TheLogoIsDrawnAtHalfSize) {
    test::SigninApp app("http://127.0.0.1:1");
    // Replaces the generated 96 by 96 logo before start() builds the page. Odd sizes show the
    // rounding: 97 by 51 halves to 48.5 by 25.5 and must come out as 48 by 25.
    test::write_png(app.program / "Landingassets" / "image_1.png", 97, 51, QColor("#2180C6"));
    app.start();
    auto* c = app.window->page(PageKind::StartPage)->canvas();
    // Relies on the logo being the last item added to the canvas.
    const ui::ItemId logo = c->items().back();
    EXPECT_EQ(c->image(logo).size(), QSize(48, 25));
    EXPECT_EQ(c->position(logo), QPointF(54, 62));
}

// The sign-in pages as the window paints them with the build's pictures, and the line of a
// refused sign-in in its red. STAVORA_RENDER_DIR keeps each as PNG, for a look.
TEST(SigninPages, PaintTheBuildsPicturesAndTheRefusalLine) {
    const std::filesystem::path real = test::program_dir();
    ASSERT_TRUE(std::filesystem::exists(real / "Landingassets"));
    test::SigninApp app;
    // Must be set before start(), which builds the pages from these services.
    app.services.paths.program_dir = real;
    app.start();
    // Time on the manual scheduler moves only when a test advances it.
    app.timers->advance(100);
    const char* dir = std::getenv("STAVORA_RENDER_DIR");
    auto painted = [&](const QString& name) {
        const QImage shot = app.window->grab().toImage();
        if (dir) shot.save(QString("%1/%2.png").arg(dir, name));
        return shot;
    };
    std::vector<QImage> pages;
    for (PageKind k : {PageKind::StartPage, PageKind::LoginPage, PageKind::TutorialPage}) {
        app.window->show_frame(k);
        pages.push_back(painted(QString::fromLatin1(page_name(k).data())));
        EXPECT_EQ(pages.back().size(), app.window->size()) << page_name(k);
    }
    EXPECT_NE(pages[0], pages[1]);
    EXPECT_NE(pages[1], pages[2]);
    EXPECT_NE(pages[0], pages[2]);

    // Untouched fields go as their placeholders and are refused: the line shows under the title.
    app.window->show_frame(PageKind::LoginPage);
    app.login().canvas()->press(411, 437);
    // The refusal does not have to be there right after the press, so this polls until exactly one
    // tagged item exists or the macro times out.
    QTRY_COMPARE(app.login().canvas()->find_tag("Invalid_text").size(), std::size_t(1));
    const QImage refused = painted("LoginPage-error");
    auto red_pixels = [](const QImage& shot) {
        int n = 0;
        for (int y = 232; y < 262; ++y)
            for (int x = 100; x < 400; ++x) {
                const QColor c = shot.pixelColor(x, y);
                // The comparison adds 1 or 0: a pixel of (220, 40, 40) counts, white does not, as
                // its green and blue are too high.
                n += c.red() > 200 && c.green() < 90 && c.blue() < 90;
            }
        return n;
    };
    // Zero before the attempt shows that the red counted afterwards comes from the refusal.
    EXPECT_EQ(red_pixels(pages[1]), 0);
    EXPECT_GT(red_pixels(refused), 50);
}
