#include <gtest/gtest.h>

#include <QApplication>
#include <QEventLoop>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <map>
#include <set>
#include <sstream>

#include "gui/dashboard/Dashboard.h"
#include "gui/monitor/RewardPage.h"
#include "gui/shell/page.h"
#include "gui/shell/session.h"
#include "gui/shell/sign_in_routing.h"
#include "gui/ui/images.h"
#include "gui/ui/widgets.h"
#include "gui/window/application_window.h"
#include "support/app_fixture.h"
#include "support/capture_stdout.h"

using namespace stavora;

namespace {

// The default pages, each factory counting what it builds.
struct CountedPages {
    std::map<PageKind, int> built;
    ApplicationWindow::Options options() {
        ApplicationWindow::Options opt;
        for (PageEntry& e : opt.pages)
            e.make = [this, kind = e.kind, make = e.make](QWidget* parent, Controller& c,
                                                          Services& s, const UserRecord& m) {
                ++built[kind];
                return make(parent, c, s, m);
            };
        return opt;
    }
};

}  // namespace

TEST(PageBuilding, StartUpBuildsTheStartPageAndEachOtherKindOnceWhenFirstAskedForOrShown) {
    test::AppFixture f;
    CountedPages counted;
    ApplicationWindow w(f.services, counted.options());
    EXPECT_EQ(counted.built, (std::map<PageKind, int>{{PageKind::StartPage, 1}}));
    EXPECT_EQ(w.built_kinds(), std::vector<PageKind>{PageKind::StartPage});
    QSignalSpy built(&w, &ApplicationWindow::page_built);

    // Looked at without building.
    EXPECT_EQ(w.built_page(PageKind::HelpPage), nullptr);
    EXPECT_EQ(counted.built.count(PageKind::HelpPage), 0u);

    // Asked for by kind: built once, the same instance after.
    Page* help = w.page(PageKind::HelpPage);
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(w.page(PageKind::HelpPage), help);
    EXPECT_EQ(w.built_page(PageKind::HelpPage), help);
    EXPECT_EQ(counted.built[PageKind::HelpPage], 1);
    EXPECT_EQ(w.current_page(), PageKind::StartPage);  // asking shows nothing
    ASSERT_EQ(built.count(), 1);
    EXPECT_EQ(built[0][0].value<PageKind>(), PageKind::HelpPage);
    EXPECT_EQ(built[0][1].value<Page*>(), help);

    // Shown: built on its first show, raised, and laid into the stack as the start page is.
    w.show();
    w.show_frame(PageKind::Dashboard);
    Page* dash = w.built_page(PageKind::Dashboard);
    ASSERT_NE(dash, nullptr);
    EXPECT_EQ(w.current_page(), PageKind::Dashboard);
    EXPECT_TRUE(dash->isVisible());
    EXPECT_FALSE(w.page(PageKind::StartPage)->isVisible());
    EXPECT_EQ(dash->parentWidget(), w.page(PageKind::StartPage)->parentWidget());
    EXPECT_EQ(dash->geometry(), w.page(PageKind::StartPage)->geometry());
    // Asked for while the window shows, not shown: sized all the same.
    EXPECT_EQ(w.page(PageKind::RewardPage)->geometry(), dash->geometry());
    EXPECT_FALSE(w.page(PageKind::RewardPage)->isVisible());
    w.show_frame(PageKind::StartPage);
    w.show_frame(PageKind::Dashboard);
    EXPECT_EQ(w.page(PageKind::Dashboard), dash);
    EXPECT_EQ(counted.built[PageKind::Dashboard], 1);

    // Every kind can be had; none is built twice.
    for (PageKind k : kAllPageKinds) EXPECT_NE(w.page(k), nullptr) << page_name(k);
    for (PageKind k : kAllPageKinds) EXPECT_EQ(counted.built[k], 1) << page_name(k);
    EXPECT_EQ(w.built_kinds().size(), kAllPageKinds.size());
    EXPECT_EQ(built.count(), int(kAllPageKinds.size()) - 1);
}

namespace {

// What a person meets on a page: its texts, its fields, its size and number of items (a slide
// is one), and the order the Tab key takes through its controls (each by its kind and place).
std::vector<std::string> what_shows(Page& page) {
    std::vector<std::string> out;
    ui::Canvas& c = *page.canvas();
    const auto* reward = qobject_cast<RewardPage*>(&page);
    for (ui::ItemId id : c.items()) {
        if (reward && id == reward->paragraph_text()) continue;  // picked at random
        if (!c.text(id).isEmpty()) out.push_back("text " + c.text(id).toStdString());
    }
    for (ui::Entry* e : page.findChildren<ui::Entry*>())
        out.push_back("field " + e->text().toStdString());
    std::ostringstream size;
    size << "size " << page.width() << "x" << page.height() << ", " << c.items().size() << " items";
    out.push_back(size.str());
    QWidget* w = &page;
    for (int i = 0; i < 5000 && (w = w->nextInFocusChain()) != &page; ++i) {
        if (!page.isAncestorOf(w) || !(w->focusPolicy() & Qt::TabFocus)) continue;
        const QRect r(w->mapTo(&page, QPoint(0, 0)), w->size());
        std::ostringstream stop;
        stop << "tab " << w->metaObject()->className() << " " << r.x() << "," << r.y() << " "
             << r.width() << "x" << r.height();
        out.push_back(stop.str());
    }
    return out;
}

// What happens to the accounts after the start: signed in (by itself, or for the first time on
// the login page, which raises the tutorial), signed out again, or signed out and another
// account signed in.
enum class Accounts { SignedIn, FirstSignIn, SignedOut, AnotherSignedIn };

UserRecord account(const char* first, const char* last) {
    std::string email = first;
    email += "@example.org";
    return make_record({{"first_name", first},
                        {"last_name", last},
                        {"email", email},
                        {"account_type", "individual"},
                        {"last_signed_in", "2026-12-19 08:00:00"}});
}

// A start with a start-up record, the start-up timers run, the accounts as asked (a family's
// pages take the record); then every page is shown. Either every page was built at start-up,
// or each is built when it is first asked for.
std::map<PageKind, std::vector<std::string>> shown_after(bool all_at_start, Accounts accounts) {
    test::AppFixture f;
    f.write_resource("user_data.json", R"({"first_name": "Ada", "email": "ada@example.org",)"
                                       R"( "account_type": "corporal", "elapsed_time": 12.5})");
    test::CaptureStdout out;
    ApplicationWindow w(f.services);
    if (all_at_start)
        for (PageKind k : kAllPageKinds) w.page(k);
    w.show();
    f.scheduler.advance(Dashboard::kStatusDelayMs);
    const SignInOrigin origin =
        accounts == Accounts::FirstSignIn ? SignInOrigin::LoginPage : SignInOrigin::Automatic;
    EXPECT_TRUE(
        route_sign_in(w, f.services, account("Bea", "Lee"), origin, "bea@example.org", "pw").ok());
    if (accounts == Accounts::SignedOut || accounts == Accounts::AnotherSignedIn)
        logout(w, f.services);
    if (accounts == Accounts::AnotherSignedIn) {
        EXPECT_TRUE(
            route_sign_in(w, f.services, account("Cy", "Ng"), SignInOrigin::Automatic).ok());
    }
    std::map<PageKind, std::vector<std::string>> seen;
    for (PageKind k : kAllPageKinds) {
        w.show_frame(k);
        QApplication::processEvents();
        seen[k] = what_shows(*w.page(k));
    }
    return seen;
}

}  // namespace

// Built late, a page holds what it would have held built at start-up: the start-up record, the
// record of the last sign-in (handed over as the page is built), a sign-out since, the
// start-up timers' work, its size and its Tab order.
TEST(PageBuilding, APageBuiltOnItsFirstShowHoldsWhatOneBuiltAtStartUpHolds) {
    struct Case {
        const char* name;
        Accounts accounts;
        const char* welcome;  // on the dashboard; nullptr: signed out
    };
    const Case cases[] = {{"signed in", Accounts::SignedIn, "text Welcome, Bea"},
                          {"first sign-in", Accounts::FirstSignIn, "text Welcome, Bea"},
                          {"signed out", Accounts::SignedOut, nullptr},
                          {"another signed in", Accounts::AnotherSignedIn, "text Welcome, Cy"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto at_start = shown_after(true, c.accounts);
        const auto late = shown_after(false, c.accounts);
        for (PageKind k : kAllPageKinds) {
            // The login page reads the saved session as it is built: one built after a first
            // sign-in has saved it shows its address, as at the next start.
            if (c.accounts == Accounts::FirstSignIn && k == PageKind::LoginPage) continue;
            EXPECT_EQ(late.at(k), at_start.at(k)) << page_name(k);
        }
        // The case is not empty: the timers ran and the record was taken.
        const auto& dash = late.at(PageKind::Dashboard);
        EXPECT_EQ(std::count(dash.begin(), dash.end(), "text Good"), 2);
        for (const char* welcome : {"text Welcome, Bea", "text Welcome, Cy"})
            EXPECT_EQ(std::count(dash.begin(), dash.end(), welcome),
                      c.welcome && std::string(c.welcome) == welcome ? 1 : 0)
                << welcome;
        const auto& profile = late.at(PageKind::ProfilePage);
        EXPECT_EQ(std::count(profile.begin(), profile.end(), "field Bea Lee"),
                  c.accounts == Accounts::SignedIn || c.accounts == Accounts::FirstSignIn);
    }
}

// A sign-in builds what it shows and nothing else of the family: the pages it hands the record
// to are built when they are first shown or asked for, each holding that record object.
TEST(PageBuilding, ASignInBuildsOnlyThePageItShows) {
    for (SignInOrigin origin : {SignInOrigin::Automatic, SignInOrigin::LoginPage}) {
        const bool first = origin == SignInOrigin::LoginPage;
        SCOPED_TRACE(first ? "first sign-in" : "returning sign-in");
        test::AppFixture f;
        CountedPages counted;
        ApplicationWindow w(f.services, counted.options());
        w.show();
        const UserRecord bea = account("Bea", "Lee");
        ASSERT_TRUE(route_sign_in(w, f.services, bea, origin, "bea@example.org", "pw").ok());
        const PageKind shown = first ? PageKind::TutorialPage : PageKind::Dashboard;
        EXPECT_EQ(w.current_page(), shown);
        EXPECT_EQ(w.built_kinds(), (std::vector<PageKind>{PageKind::StartPage, shown}));
        auto* dash = w.page_as<Dashboard>(PageKind::Dashboard);
        ASSERT_NE(dash, nullptr);
        EXPECT_EQ(dash->user_data(), bea);
        auto* reward = w.page_as<RewardPage>(PageKind::RewardPage);
        ASSERT_NE(reward, nullptr);
        EXPECT_EQ(reward->user_data(), bea);
        EXPECT_EQ(w.built_page(PageKind::MyEmployees), nullptr);
    }
}

TEST(PageBuilding, AMissingPictureOfAPageBuiltLateEndsTheProgramNamingTheFile) {
    test::AppFixture f;
    ApplicationWindow::Options opt;
    for (PageEntry& e : opt.pages)
        if (e.kind == PageKind::HelpPage)
            e.make = [](QWidget*, Controller&, Services&, const UserRecord&) -> Page* {
                throw ui::MissingAsset("helpassets/frame0/gone.png");
            };
    ApplicationWindow w(f.services, std::move(opt));
    // Outside the event loop (as at start-up) the caller hears of it.
    EXPECT_THROW(w.page(PageKind::HelpPage), ui::MissingAsset);
    EXPECT_EQ(f.exit_status, -1);

    // From the event loop, as a click shows the page: ended with 1, the file named.
    std::ostringstream err;
    auto* old = std::cerr.rdbuf(err.rdbuf());
    QEventLoop loop;
    QTimer::singleShot(0, &loop, [&] {
        w.show_frame(PageKind::HelpPage);
        loop.quit();
    });
    loop.exec();
    std::cerr.rdbuf(old);
    EXPECT_EQ(f.exit_status, 1);
    EXPECT_NE(err.str().find("helpassets/frame0/gone.png"), std::string::npos) << err.str();
    EXPECT_EQ(w.current_page(), PageKind::StartPage);
}

// The keyboard's focus moves on to a page first shown from a control that holds it, as to one
// built at start-up, and Tab then goes round that page's own controls.
TEST(PageBuilding, TheFocusMovesIntoAPageBuiltOnItsFirstShow) {
    for (bool all_at_start : {true, false}) {
        SCOPED_TRACE(all_at_start ? "built at start-up" : "built when shown");
        test::AppFixture f;
        ApplicationWindow w(f.services);
        if (all_at_start)
            for (PageKind k : kAllPageKinds) w.page(k);
        w.show();
        QApplication::setActiveWindow(&w);
        w.show_frame(PageKind::LoginPage);
        QWidget* field = w.page(PageKind::LoginPage)->findChildren<ui::Entry*>().value(0);
        ASSERT_NE(field, nullptr);
        field->setFocus(Qt::TabFocusReason);
        ASSERT_EQ(QApplication::focusWidget(), field);
        w.show_frame(PageKind::TutorialPage);
        Page* tutorial = w.page(PageKind::TutorialPage);
        ASSERT_NE(QApplication::focusWidget(), nullptr);
        EXPECT_TRUE(tutorial->isAncestorOf(QApplication::focusWidget()));
        std::set<QWidget*> reached;
        for (int i = 0; i < 6; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            ASSERT_NE(QApplication::focusWidget(), nullptr) << i;
            EXPECT_TRUE(tutorial->isAncestorOf(QApplication::focusWidget())) << i;
            reached.insert(QApplication::focusWidget());
        }
        EXPECT_EQ(reached.size(), 3u);  // Skip, Previous, Next
    }
}

// Out of sight a page holds no decoded pictures: leaving it lets go of them and of the shared
// copies no other page shows; back on screen it draws as before.
TEST(PageBuilding, APageOutOfSightHoldsNoDecodedPicturesAndDrawsTheSameWhenBack) {
    test::AppFixture f;
    PictureCache cache;
    f.services.pictures = &cache;
    ApplicationWindow w(f.services);
    w.show();
    // Pages that show only pictures of their own (the start page's stay held by the windows of
    // earlier tests in this process).
    for (PageKind k : {PageKind::LoginPage, PageKind::RegistrationPage}) {
        SCOPED_TRACE(page_name(k));
        w.show_frame(k);
        Page* page = w.page(k);
        const QImage before = page->grab().toImage();
        ui::Canvas& c = *page->canvas();
        auto decoded = [&] {
            int n = 0;
            for (ui::ItemId id : c.items())
                if (!c.picture(id).isNull() && c.picture(id).decoded()) ++n;
            return n;
        };
        auto cached = [&] {
            return std::count_if(cache.begin(), cache.end(), [&](const auto& entry) {
                return entry.first.contains("/" + page->asset_folder() + "/");
            });
        };
        const int drawn = decoded();
        EXPECT_GT(drawn, 2);
        EXPECT_GT(cached(), 0);
        w.show_frame(PageKind::HelpPage);
        EXPECT_EQ(decoded(), 0);
        EXPECT_EQ(cached(), 0);
        w.show_frame(k);
        EXPECT_EQ(page->grab().toImage(), before);
        EXPECT_EQ(decoded(), drawn);
    }
}
