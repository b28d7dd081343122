#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QGraphicsView>
#include <QMouseEvent>
#include <functional>

#include "gui/shell/page.h"
#include "gui/window/application_window.h"
#include "gui/window/window_fit.h"
#include "support/app_fixture.h"

using namespace stavora;

namespace {

const QSize kContent(1146, 744);
const QMargins kFrame(1, 26, 1, 1);  // a title bar and a thin border

// The screens a window meets, in logical pixels (a scale factor divides the screen).
struct Case {
    const char* name;
    QRect available;
    QMargins frame;
    bool fits;
};

}  // namespace

TEST(WindowFit, ShrinksOnlyWhatDoesNotFitAndKeepsTheShape) {
    const Case cases[] = {
        {"1600x1000 at scale 1", {0, 0, 1600, 1000}, kFrame, true},
        {"exactly the window and its frame", {0, 0, 1148, 771}, kFrame, true},
        {"one row short", {0, 0, 1148, 770}, kFrame, false},
        {"1366x768 at scale 1", {0, 0, 1366, 768}, kFrame, false},
        {"1366x768 at scale 1.5", {0, 0, 910, 512}, QMargins(1, 17, 1, 1), false},
        {"1366x768 at scale 2", {0, 0, 683, 384}, QMargins(1, 13, 1, 1), false},
        {"a tall narrow screen", {0, 0, 800, 1280}, kFrame, false},
        {"below a top panel", {0, 32, 1366, 736}, kFrame, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const WindowFit fit = fit_window(kContent, c.frame, c.available);
        EXPECT_EQ(fit.fits_as_is(), c.fits);
        if (c.fits) {
            EXPECT_EQ(fit.scale, 1.0);
            EXPECT_EQ(fit.size, kContent);
            continue;
        }
        EXPECT_LT(fit.scale, 1.0);
        // Window and frame inside the area, with the content's proportions.
        EXPECT_LE(fit.size.width() + c.frame.left() + c.frame.right(), c.available.width());
        EXPECT_LE(fit.size.height() + c.frame.top() + c.frame.bottom(), c.available.height());
        EXPECT_NEAR(double(fit.size.width()) / fit.size.height(),
                    double(kContent.width()) / kContent.height(), 0.01);
        EXPECT_EQ(fit.size.width(), int(kContent.width() * fit.scale));
        // No more shrinking than needed: a pixel or two of the tight side are left at most.
        const int room_w = c.available.width() - c.frame.left() - c.frame.right();
        const int room_h = c.available.height() - c.frame.top() - c.frame.bottom();
        EXPECT_TRUE(room_w - fit.size.width() <= 2 || room_h - fit.size.height() <= 2);
    }
}

TEST(WindowFit, AScreenTooSmallForAnyUseStopsAtTheSmallestScale) {
    const WindowFit fit = fit_window(kContent, kFrame, QRect(0, 0, 100, 60));
    EXPECT_EQ(fit.scale, kMinimumScale);
    EXPECT_EQ(fit.size, QSize(286, 186));
}

TEST(WindowFit, PlacesTheFrameInsideTheAvailableArea) {
    const QRect area(0, 32, 1366, 736);  // below a panel
    const QSize size(1100, 700);
    struct {
        QPoint at, expected;
    } cases[] = {
        {{10, 40}, {10, 40}},     // already inside: left where the user put it
        {{-50, 0}, {0, 32}},      // off the left and under the panel
        {{400, 300}, {264, 41}},  // its bottom and right beyond the screen
        {{264, 41}, {264, 41}},   // touching the bottom-right corner
    };
    for (const auto& c : cases)
        EXPECT_EQ(place_inside(c.at, size, kFrame, area), c.expected)
            << c.at.x() << "," << c.at.y();
    // Larger than the area: the top-left corner, so the title bar stays reachable.
    EXPECT_EQ(place_inside({200, 200}, QSize(2000, 1000), kFrame, area), QPoint(0, 32));
}

namespace {

// The window on a screen of a given available area.
struct FittedWindow {
    test::AppFixture f;
    QRect area;
    std::unique_ptr<ApplicationWindow> w;
    explicit FittedWindow(QRect a, std::function<void(ApplicationWindow&)> before_show = {})
        : area(a) {
        ApplicationWindow::Options opt;
        opt.fit_screen = true;
        opt.available_area = [this] { return area; };
        w = std::make_unique<ApplicationWindow>(f.services, std::move(opt));
        if (before_show) before_show(*w);
        w->show();
    }
};

// A click at the shrunk place of a page's tagged item.
void press_shrunk(ApplicationWindow& w, QGraphicsView& view, PageKind kind, const char* tag) {
    ui::Canvas* c = w.page(kind)->canvas();
    const QPointF centre = c->bounds(c->find_tag(tag).at(0)).center();
    const QPoint shrunk(int(centre.x() * w.content_scale()), int(centre.y() * w.content_scale()));
    QWidget* viewport = view.viewport();
    for (auto type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent e(type, shrunk, viewport->mapToGlobal(shrunk), Qt::LeftButton,
                      type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                      Qt::NoModifier);
        QApplication::sendEvent(viewport, &e);
    }
    QApplication::processEvents();  // the canvas runs its handler after the release
}

// The view that shrinks the content (the pages' own canvases are views too, further down).
QList<QGraphicsView*> scaling_views(QWidget& w) {
    return w.findChildren<QGraphicsView*>(QString(), Qt::FindDirectChildrenOnly);
}

}  // namespace

TEST(WindowFit, AWindowThatFitsIsBuiltAndDrawnAsWithoutFitting) {
    FittedWindow fitted(QRect(0, 0, 1600, 1000));
    test::AppFixture plain_f;
    ApplicationWindow plain(plain_f.services);
    plain.show();
    EXPECT_EQ(fitted.w->content_scale(), 1.0);
    EXPECT_EQ(fitted.w->size(), kContent);
    EXPECT_TRUE(scaling_views(*fitted.w).isEmpty());
    EXPECT_EQ(fitted.w->grab().toImage(), plain.grab().toImage());
}

TEST(WindowFit, ASmallScreenShrinksTheWholeContentAndItsHitAreas) {
    FittedWindow fitted(QRect(0, 0, 683, 384));  // 1366x768 at scale 2
    ApplicationWindow& w = *fitted.w;
    ASSERT_LT(w.content_scale(), 0.52);
    EXPECT_TRUE(QRect(0, 0, 683, 384).contains(w.frameGeometry())) << w.frameGeometry().height();
    EXPECT_EQ(w.minimumSize(), w.maximumSize());
    auto views = scaling_views(w);
    ASSERT_EQ(views.size(), 1);

    // A press at the shrunk place of the start page's Log In lands on it.
    press_shrunk(w, *views[0], PageKind::StartPage, "login");
    EXPECT_EQ(w.current_page(), PageKind::LoginPage);
    w.show_frame(PageKind::StartPage);

    // A larger screen again (the window moved to another one): drawn as built once more.
    fitted.area = QRect(0, 0, 1600, 1000);
    w.fit_to_screen();
    EXPECT_EQ(w.content_scale(), 1.0);
    EXPECT_EQ(w.size(), kContent);
    EXPECT_TRUE(scaling_views(w).isEmpty());
    EXPECT_TRUE(w.page(PageKind::StartPage)->isVisible());
    test::AppFixture plain_f;
    ApplicationWindow plain(plain_f.services);
    plain.show();
    EXPECT_EQ(w.grab().toImage(), plain.grab().toImage());
}

// A page first shown while the window is shrunk is built into the shrunk content: laid out at
// the content's size, its hit areas shrunk with it, drawn as a page built before the window
// first showed.
TEST(WindowFit, APageBuiltWhileShrunkIsShrunkAsOneBuiltBefore) {
    const QRect small(0, 0, 683, 384);
    FittedWindow late(small);
    ApplicationWindow& w = *late.w;
    ASSERT_LT(w.content_scale(), 0.52);
    ASSERT_EQ(w.built_page(PageKind::LoginPage), nullptr);
    auto views = scaling_views(w);
    ASSERT_EQ(views.size(), 1);
    press_shrunk(w, *views[0], PageKind::StartPage, "login");
    ASSERT_EQ(w.current_page(), PageKind::LoginPage);
    EXPECT_EQ(w.page(PageKind::LoginPage)->geometry(), QRect(QPoint(0, 0), kContent));
    press_shrunk(w, *views[0], PageKind::LoginPage, "register");
    EXPECT_EQ(w.current_page(), PageKind::RegistrationPage);

    FittedWindow early(small, [](ApplicationWindow& e) {
        for (PageKind k : {PageKind::HelpPage, PageKind::Dashboard}) e.page(k);
    });
    for (PageKind k : {PageKind::HelpPage, PageKind::Dashboard}) {
        SCOPED_TRACE(page_name(k).data());
        w.show_frame(k);
        early.w->show_frame(k);
        QApplication::processEvents();
        EXPECT_EQ(w.page(k)->geometry(), early.w->page(k)->geometry());
        EXPECT_EQ(w.grab().toImage(), early.w->grab().toImage());
    }
}

// Shrunk, a screen reader finds the content inside the window, not as a window of its own,
// and each drawn control where it is drawn, at its drawn size.
TEST(WindowFit, AScreenReaderReadsTheShrunkContentInTheWindow) {
    FittedWindow fitted(QRect(0, 0, 683, 384));  // 1366x768 at scale 2
    ApplicationWindow& w = *fitted.w;
    const auto views = scaling_views(w);
    ASSERT_EQ(views.size(), 1);
    ui::Canvas* start = w.page(PageKind::StartPage)->canvas();
    QWidget* login = start->control(start->find_tag("login").at(0));
    ASSERT_NE(login, nullptr);
    QAccessibleInterface* read = QAccessible::queryAccessibleInterface(login);
    QAccessibleInterface* up = read;
    while (up && up->object() != &w) up = up->parent();
    EXPECT_NE(up, nullptr) << "the control is not in the window's tree";
    QAccessibleInterface* program = QAccessible::queryAccessibleInterface(qApp);
    for (int i = 0; i < program->childCount(); ++i) {
        auto* window = qobject_cast<QWidget*>(program->child(i)->object());
        EXPECT_FALSE(window && window->graphicsProxyWidget()) << "the content as a window";
    }
    const double k = w.content_scale();
    const QRect r = read->rect();
    const QPoint in_content = login->mapTo(login->window(), login->rect().center());
    const QPoint middle =
        views[0]->viewport()->mapToGlobal(QPoint(int(in_content.x() * k), int(in_content.y() * k)));
    EXPECT_NEAR(r.width(), login->width() * k, 2);
    EXPECT_NEAR(r.height(), login->height() * k, 2);
    EXPECT_LE((r.center() - middle).manhattanLength(), 3) << r.x() << "," << r.y();
}
