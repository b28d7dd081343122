#include <gtest/gtest.h>

#include <QTest>
#include <cstdlib>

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
    for (QPoint p : {QPoint(600, 300), QPoint(41 + 5, 130 + 20), QPoint(834, 375), QPoint(555, 685),
                     QPoint(54, 62), QPoint(1113, 42)}) {
        test::user_click(page, p.x(), p.y());
        EXPECT_EQ(app.window->current_page(), PageKind::StartPage) << p.x() << "," << p.y();
    }
    test::user_click(page, 113, 470);
    EXPECT_EQ(app.window->current_page(), PageKind::LoginPage);
    EXPECT_EQ(app.login().entry_1()->text(), "typed@example.org");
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
    test::write_png(app.program / "Landingassets" / "image_1.png", 97, 51, QColor("#2180C6"));
    app.start();
    auto* c = app.window->page(PageKind::StartPage)->canvas();
    const ui::ItemId logo = c->items().back();
    EXPECT_EQ(c->image(logo).size(), QSize(48, 25));
    EXPECT_EQ(c->position(logo), QPointF(54, 62));
}

// Renders the sign-in pages to PNG when STAVORA_RENDER_DIR names a folder (for looking).
TEST(SigninPages, RenderForReview) {
    const char* dir = std::getenv("STAVORA_RENDER_DIR");
    if (!dir) GTEST_SKIP() << "set STAVORA_RENDER_DIR to render";
    const std::filesystem::path real = test::program_dir();
    test::SigninApp app("http://127.0.0.1:1");
    // The build's own pictures when they exist.
    if (std::filesystem::exists(real / "Landingassets")) app.services.paths.program_dir = real;
    app.start();
    app.timers->advance(100);
    for (PageKind k : {PageKind::StartPage, PageKind::LoginPage, PageKind::TutorialPage}) {
        app.window->show_frame(k);
        app.window->grab().save(QString("%1/%2.png").arg(dir).arg(page_name(k).data()));
    }
    app.window->show_frame(PageKind::LoginPage);
    app.login().canvas()->press(411, 437);
    app.window->grab().save(QString("%1/LoginPage-error.png").arg(dir));
}
