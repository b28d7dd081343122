/*
 * Exercises the individual and corporate dashboards in a window whose monitor pages are replaced
 * by probes. The probe counts presses of its start control and, on stop, adds time to the shared
 * user record and hands it to its own family's dashboard, so the tests can follow monitored time
 * from one page to the other. Delayed effects run on the fixture's scheduler, which moves only
 * when a test advances it, so the limits are checked to the millisecond. Page replacements must be
 * registered before the window is made, and a probe needs a record before it can be stopped.
 */
#include <gtest/gtest.h>

#include <set>

#include "gui/dashboard/CorporateDashboard.h"
#include "gui/dashboard/Dashboard.h"
#include "gui/monitor/break_alarm.h"
#include "nav_fixture.h"

using namespace stavora;
using test::CaptureStdout;
using test::NavFixture;

namespace {

// Stands in for a monitor page: a start control at (864, 566) that counts presses, and a
// stop that does what the real page's stop does for the dashboard.
class ProbeMonitor : public Page {
  public:
    // The dashboard kind is the page that stop() will refresh. The picture is 144 by 32; with
    // (902, 577) as its centre it spans 830 to 974 across and 561 to 593 down, which takes in the
    // point (864, 566).
    ProbeMonitor(QWidget* parent, Controller& c, Services& s, PageKind dashboard)
        : Page(parent, c, s, QString()), dashboard_(dashboard) {
        make_canvas();
        QPixmap pm(144, 32);
        pm.fill(Qt::darkBlue);
        const auto start = canvas()->create_image(902, 577, pm);
        canvas()->bind(start, [this] { ++starts; });
    }
    // Keeps the handle to the shared record and not a copy of its contents, so time added in
    // stop() appears in the record the dashboard holds too.
    void update_user_data(const UserRecord& r) override { record = r; }
    // Needs update_user_data to have been called first, as it writes through the record. A
    // missing, null or otherwise non-numeric elapsed_time counts as 0. Starting from nothing,
    // stop(75.5) leaves 75.5 and a following stop(3600) leaves 3675.5.
    void stop(double seconds) {
        Json& r = *record;
        r["elapsed_time"] = (r.contains("elapsed_time") && r["elapsed_time"].is_number()
                                 ? r["elapsed_time"].get<double>()
                                 : 0.0) +
                            seconds;
        // The dashboard does not watch the record, so it is handed over again to make the new
        // total appear at once.
        controller().page(dashboard_)->update_user_data(record);
    }
    int starts = 0;
    UserRecord record;

  private:
    PageKind dashboard_;
};

// Returns a factory that remembers the dashboard kind by value, so it stays usable after this
// call. The record passed to the factory is ignored; a test gives the probe its record through
// update_user_data.
PageFactory probe_monitor(PageKind dashboard) {
    return [dashboard](QWidget* parent, Controller& c, Services& s, const UserRecord&) -> Page* {
        return new ProbeMonitor(parent, c, s, dashboard);
    };
}

struct DashWindow {
    // Declared before the window so that the pages, scheduler and dialogs it relies on are
    // destroyed after it.
    NavFixture f;
    std::unique_ptr<ApplicationWindow> w;
    DashWindow() {
        // The replacements must be in the map before f.window() builds the pages from it.
        test::set_page(f.pages, PageKind::Dashboard, test::map_page<Dashboard>());
        test::set_page(f.pages, PageKind::MonitorPage, probe_monitor(PageKind::Dashboard));
        w = f.window();
    }
    Dashboard& dash() { return *w->page_as<Dashboard>(PageKind::Dashboard); }
    ui::Canvas& c() { return *dash().canvas(); }
    ProbeMonitor& monitor() { return *w->page_as<ProbeMonitor>(PageKind::MonitorPage); }
};

// Both dashboards, each family's monitor a probe that refreshes its own family's dashboard.
struct BothWindow {
    NavFixture f;
    std::unique_ptr<ApplicationWindow> w;
    BothWindow() {
        test::set_page(f.pages, PageKind::Dashboard, test::map_page<Dashboard>());
        test::set_page(f.pages, PageKind::CorporateDashboard, test::map_page<CorporateDashboard>());
        // Each probe gets the dashboard of its own family. Crossing the two would make a stop on
        // one monitor refresh the wrong dashboard, which is what one of the corporate tests looks
        // for.
        test::set_page(f.pages, PageKind::MonitorPage, probe_monitor(PageKind::Dashboard));
        test::set_page(f.pages, PageKind::CorporateMonitorPage,
                       probe_monitor(PageKind::CorporateDashboard));
        w = f.window();
    }
    Dashboard& dash() { return *w->page_as<Dashboard>(PageKind::Dashboard); }
    CorporateDashboard& cor() {
        return *w->page_as<CorporateDashboard>(PageKind::CorporateDashboard);
    }
    // The short name stands for the corporate canvas in this fixture; the individual one has to be
    // reached through dash().
    ui::Canvas& c() { return *cor().canvas(); }
    ProbeMonitor& monitor(PageKind k) { return *w->page_as<ProbeMonitor>(k); }
};

}  // namespace

TEST(Dashboard, ShowsItsPlaceholdersUntilARecordArrives) {
    DashWindow d;
    auto& c = d.c();
    struct Want {
        ui::ItemId id;
        const char* text;
        QPointF at;
        int px;
        QFont::Weight weight;
        const char* color;
    };
    for (const Want& w : std::initializer_list<Want>{
             {d.dash().welcome_text(), "Welcome", {355, 106}, 30, QFont::ExtraBold, "#ffffff"},
             {d.dash().posture_status_text(),
              "not enough data",
              {390, 315},
              13,
              QFont::Bold,
              "#000000"},
             {d.dash().last_login(), "1H ago", {578, 315}, 18, QFont::Bold, "#000000"},
             {d.dash().last_session(), "24h 51m", {776, 315}, 18, QFont::Bold, "#000000"},
             {d.dash().hydration_text(),
              "Not enough Data",
              {943, 316},
              13,
              QFont::Bold,
              "#111111"}}) {
        EXPECT_EQ(c.text(w.id), w.text);
        EXPECT_EQ(c.position(w.id), w.at) << w.text;
        EXPECT_EQ(c.font(w.id).pixelSize(), w.px) << w.text;
        EXPECT_EQ(c.font(w.id).weight(), w.weight) << w.text;
        EXPECT_EQ(c.text_color(w.id).name(), w.color) << w.text;
    }
    for (const char* t : {"Posture on average", "Last Session", "Hours Monitored", "Hydration ",
                          "Quick actions", "Start Posture Monitoring", "Help & Support",
                          "Customize Alerts", "Edit Profile", "Home - Overview"})
        EXPECT_NE(c.find_text(t), 0) << t;
    EXPECT_EQ(c.position(c.find_text("Hydration ")), QPointF(951, 289));
    // The visible logout control is the dashboard's own picture over the bar's.
    EXPECT_EQ(c.bounds(c.topmost_at(118, 590)).size(), QSizeF(150, 40));
}

TEST(Dashboard, PlacesLastSignedInByItsLetters) {
    DashWindow d;
    struct Case {
        const char* value;
        const char* shown;
        double x;
        bool prints_o;
    };
    // The largest unit decides. Minutes alone sit at x 588 and anything with hours or days at 575.
    // With days the minutes are dropped, so "2d 3h 5m ago" becomes "2d 3h ago". Only a text with
    // hours and no days prints the line "o".
    const Case cases[] = {
        {"0m", "0m", 588, false},
        {"5m ago", "5m ago", 588, false},
        {"3h 5m ago", "3h 5m ago", 575, true},
        {"2d 3h 5m ago", "2d 3h ago", 575, false},
        {"12d 0h 1m ago", "12d 0h ago", 575, false},
        {"1H ago", "1H ago", 575, true},  // the letter tests are on the lower-cased text
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.value);
        auto record = make_record(
            {{"first_name", "Ada"}, {"last_signed_in", k.value}, {"elapsed_time", nullptr}});
        // In the second round the record already holds the shortened text. It must come out
        // unchanged, so shortening "2d 3h ago" again may not remove anything more.
        for (int round = 0; round < 2; ++round) {  // the same record given again
            CaptureStdout out;
            d.dash().update_user_data(record);
            EXPECT_EQ(d.c().text(d.dash().last_login()), k.shown);
            EXPECT_EQ(d.c().position(d.dash().last_login()), QPointF(k.x, 315));
            EXPECT_EQ(out.count_line("o"), k.prints_o ? 1 : 0);
            EXPECT_EQ((*record)["last_signed_in"], k.shown);  // shortened in the shared record
        }
        EXPECT_EQ(d.c().text(d.dash().welcome_text()), "Welcome, Ada");
        // The null elapsed_time given above counts as no time at all.
        EXPECT_EQ(d.c().text(d.dash().last_session()), "0s");
        EXPECT_EQ(d.c().position(d.dash().last_session()), QPointF(776, 315));
    }
    // A record without the members still fills the page.
    d.dash().update_user_data(make_record());
    EXPECT_EQ(d.c().text(d.dash().welcome_text()), "Welcome, ");
    EXPECT_EQ(d.c().text(d.dash().last_session()), "0s");
}

TEST(Dashboard, WelcomesTheFirstNameElseTheAddressAndFollowsANameChangeAtOnce) {
    DashWindow d;
    d.w->show();
    // Employee logins carry no name.
    d.dash().update_user_data(
        make_record({{"email", "staff@example.org"}, {"account_type", "employee"}}));
    EXPECT_EQ(d.c().text(d.dash().welcome_text()), "Welcome, staff@example.org");
    // A first name made only of a blank counts as missing, so the address is used.
    d.dash().update_user_data(make_record({{"first_name", " "}, {"email", "b@example.org"}}));
    EXPECT_EQ(d.c().text(d.dash().welcome_text()), "Welcome, b@example.org");

    auto ada = make_record({{"first_name", "Ada"}, {"email", "ada@example.org"}});
    d.dash().update_user_data(ada);
    // Leaves the dashboard so that it can be shown again. The name is then changed inside the
    // shared record without a call to update_user_data, so showing the page has to read the record
    // afresh.
    d.w->show_frame(PageKind::MonitorPage);
    (*ada)["first_name"] = "Augusta";  // what the profile page does with an accepted update
    d.w->show_frame(PageKind::Dashboard);
    EXPECT_EQ(d.c().text(d.dash().welcome_text()), "Welcome, Augusta");
}

TEST(Dashboard, StatusTilesTurnGoodOnceAfterFifteenMinutes) {
    DashWindow d;
    auto& c = d.c();
    // Stops one millisecond short of the delay to show that the placeholders last until then; the
    // single millisecond that follows must bring the change.
    d.f.scheduler.advance(Dashboard::kStatusDelayMs - 1);
    EXPECT_EQ(c.text(d.dash().posture_status_text()), "not enough data");
    EXPECT_EQ(c.text(d.dash().hydration_text()), "Not enough Data");
    d.f.scheduler.advance(1);
    for (auto [id, at] : {std::pair{d.dash().posture_status_text(), QPointF(415, 316)},
                          std::pair{d.dash().hydration_text(), QPointF(963, 316)}}) {
        EXPECT_EQ(c.text(id), "Good");
        EXPECT_EQ(c.position(id), at);
        EXPECT_EQ(c.font(id).pixelSize(), 18);
        EXPECT_EQ(c.font(id).weight(), QFont::Bold);
    }
    EXPECT_EQ(c.text_color(d.dash().hydration_text()).name(), "#111111");
    // Not scheduled again: the break reminder's timer is the only one left.
    EXPECT_EQ(d.f.scheduler.pending(), 1u);
    EXPECT_TRUE(d.f.scheduler.is_pending(d.w->ba_timer().pending()));
}

TEST(Dashboard, QuickActionsActOnTheirBackgroundIconAndCaption) {
    DashWindow d;
    // A null line means that the press prints nothing. Each of the three points must behave alike,
    // so the icon and caption may not block the background beneath them.
    struct Action {
        std::vector<std::pair<double, double>> points;  // background, icon, caption
        const char* line;
        PageKind shows;
    };
    const Action actions[] = {
        {{{620, 545}, {416, 530}, {470, 528}},
         "redirecting to monitoring ...",
         PageKind::MonitorPage},
        {{{990, 545}, {775, 532}, {860, 528}}, nullptr, PageKind::HelpPage},
        {{{620, 630}, {419, 617}, {480, 612}}, "redirecting to settings", PageKind::MonitorPage},
        {{{990, 630}, {775, 614}, {860, 612}}, "redirecting to profil page", PageKind::ProfilePage},
    };
    // Runs on over all the actions, because the probe's own counter is not reset between presses.
    int starts = 0;
    for (const auto& a : actions) {
        for (auto [x, y] : a.points) {
            SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
            // Each press leads to another page, so the dashboard is brought back before the next
            // one.
            d.w->show_frame(PageKind::Dashboard);
            CaptureStdout out;
            EXPECT_TRUE(d.c().press(x, y));
            EXPECT_EQ(out.text(), a.line ? std::string(a.line) + "\n" : "");
            EXPECT_EQ(d.w->current_page(), a.shows);
            // Only Start Posture Monitoring presses the monitor's start control, 50 ms later.
            d.f.scheduler.advance(Dashboard::kStartPressDelayMs - 1);
            // The page has already changed by now, but the start control must not have been
            // pressed before the full delay is over.
            EXPECT_EQ(d.monitor().starts, starts);
            d.f.scheduler.advance(1);
            // Two actions lead to the monitor page, so the page alone does not tell them apart.
            // Comparing the pointers is enough, since only the first action holds that very line.
            if (a.shows == PageKind::MonitorPage && a.line == actions[0].line) ++starts;
            EXPECT_EQ(d.monitor().starts, starts);
        }
    }
    EXPECT_EQ(starts, 3);
}

TEST(Dashboard, LeftColumnReachesOnlyIndividualPagesAndLogout) {
    DashWindow d;
    const std::set<PageKind> individual = {
        PageKind::Dashboard,       PageKind::MonitorPage,
        PageKind::ProfilePage,     PageKind::IndividualReportPage,
        PageKind::EducationalPage, PageKind::HelpPage,
        PageKind::StartPage};
    std::set<PageKind> reached;
    CaptureStdout out;
    // Presses a grid with 3 px steps over the whole column, 98 by 248 points, instead of chosen
    // buttons, so a stray control under or between the visible ones is found as well.
    for (int x = 1; x < 294; x += 3)
        for (int y = 1; y < 744; y += 3) {
            // Each press must start from the dashboard, otherwise one that does nothing would
            // record the page reached by the press before it.
            d.w->show_frame(PageKind::Dashboard);
            d.c().press(x, y);
            reached.insert(d.w->current_page());
        }
    // Equality works both ways: a page of the other family fails the test, and so does an
    // individual page that can no longer be reached.
    EXPECT_EQ(reached, individual);
    EXPECT_GT(d.f.dialogs.count("Logout"), 0u);
    // The two counts are equal only if no other kind of dialog came up during the sweep.
    EXPECT_EQ(d.f.dialogs.count(), d.f.dialogs.count("Logout"));
}

TEST(Dashboard, StopOfTheMonitorShowsTheGrownTimeAtOnce) {
    DashWindow d;
    auto record = make_record({{"first_name", "Ada"}, {"last_signed_in", "0m"}});
    // The family's pages hold the one record.
    d.dash().update_user_data(record);
    d.monitor().update_user_data(record);
    EXPECT_EQ(d.c().text(d.dash().last_session()), "0s");
    // The display drops the seconds: 75.5 s shows as 1min, and 3675.5 s after the second stop as
    // 1h 1min.
    d.monitor().stop(75.5);
    EXPECT_EQ(d.c().text(d.dash().last_session()), "1min");
    d.monitor().stop(3600);
    EXPECT_EQ(d.c().text(d.dash().last_session()), "1h 1min");
    EXPECT_EQ(d.dash().user_data(), record);
}

TEST(Dashboard, MonitoredTimeSurvivesARestartPerAccount) {
    DashWindow d;
    auto ada = make_record(
        {{"first_name", "Ada"}, {"email", "ada@example.org"}, {"last_signed_in", "0m"}});
    d.dash().update_user_data(ada);
    d.monitor().update_user_data(ada);
    // 5430 s is 1 h 30 min 30 s.
    d.monitor().stop(5430);
    EXPECT_EQ(d.c().text(d.dash().last_session()), "1h 30min");

    // A new start: the service hands back a smaller figure (or none) for the same account.
    d.w = d.f.window();
    // Says 60 s, less than the 5430 s reached before the restart. The larger figure has to win, or
    // the time monitored would appear to shrink.
    auto again =
        make_record({{"first_name", "Ada"}, {"email", "ada@example.org"}, {"elapsed_time", 60.0}});
    d.dash().update_user_data(again);
    EXPECT_EQ(d.c().text(d.dash().last_session()), "1h 30min");
    // The record carries the larger figure on, so the next run adds to it.
    EXPECT_DOUBLE_EQ((*again)["elapsed_time"].get<double>(), 5430);
    // The new window has a new probe, which has no record until this call.
    d.monitor().update_user_data(again);
    // 5430 and 600 make 6030 s, or 1h 40min. Had the total carried on from the 60 s, it would show
    // only 11min.
    d.monitor().stop(600);
    EXPECT_EQ(d.c().text(d.dash().last_session()), "1h 40min");

    // The service's figure wins where it is larger; another account keeps its own.
    d.w = d.f.window();
    // 90000 s is 25 hours, hence 1d 1h, and is above the 6030 s kept so far.
    auto more = make_record(
        {{"first_name", "Ada"}, {"email", "ada@example.org"}, {"elapsed_time", 90000.0}});
    d.dash().update_user_data(more);
    EXPECT_EQ(d.c().text(d.dash().last_session()), "1d 1h");
    auto bob = make_record({{"first_name", "Bob"}, {"email", "bob@example.org"}});
    d.dash().update_user_data(bob);
    EXPECT_EQ(d.c().text(d.dash().last_session()), "0s");
    // With no figure from either side the record is left as it was and not given a zero.
    EXPECT_FALSE(bob->contains("elapsed_time"));
}

TEST(CorporateDashboard, LeftColumnReachesOnlyTheCorporateBar) {
    BothWindow d;
    // Names the page behind each item of the corporate bar; StartPage is where a logout ends. An
    // individual page in the reached set would mean that a control beneath the corporate
    // background still reacts.
    const std::set<PageKind> corporate = {
        PageKind::CorporateDashboard,       PageKind::CorporateMonitorPage,
        PageKind::CorporateProfilePage,     PageKind::CorporateReportPage,
        PageKind::CorporateEducationalPage, PageKind::MyEmployees,
        PageKind::CorporateHelpPage,        PageKind::StartPage};
    std::set<PageKind> reached;
    CaptureStdout out;
    for (int x = 1; x < 294; x += 3)
        for (int y = 1; y < 744; y += 3) {
            d.w->show_frame(PageKind::CorporateDashboard);
            d.c().press(x, y);
            reached.insert(d.w->current_page());
        }
    EXPECT_EQ(reached, corporate);
    EXPECT_EQ(d.f.dialogs.count(), d.f.dialogs.count("Logout"));
    // The individual logout control at (118, 590) lies under the corporate background.
    d.w->show_frame(PageKind::CorporateDashboard);
    // Discards the dialogs of the sweep, so the counts below belong to the two presses that
    // follow.
    d.f.dialogs.clear();
    EXPECT_FALSE(d.c().press(118, 590));
    EXPECT_EQ(d.f.dialogs.count(), 0u);
    EXPECT_TRUE(d.c().press(118, 630));
    EXPECT_EQ(d.f.dialogs.count("Logout"), 1u);
    EXPECT_EQ(d.w->current_page(), PageKind::StartPage);
    // Its own Home item shows it again, with the line.
    d.w->show_frame(PageKind::CorporateDashboard);
    // The capture has been running since the sweep and holds its lines; it is emptied so that the
    // whole text can be compared.
    out.clear();
    EXPECT_TRUE(d.c().press(127, 198));
    EXPECT_EQ(out.text(), "Redirecting to home...\n");
    EXPECT_EQ(d.w->current_page(), PageKind::CorporateDashboard);
}

TEST(CorporateDashboard, QuickActionsLeadToTheCorporatePages) {
    BothWindow d;
    struct Action {
        std::vector<std::pair<double, double>> points;  // background, icon, caption
        // Holds the complete expected output with its line break, and an empty string where
        // nothing is printed. On the corporate dashboard only the first action prints.
        const char* line;
        PageKind shows;
    };
    const Action actions[] = {
        {{{620, 545}, {416, 530}, {470, 528}},
         "redirecting to monitoring ...\n",
         PageKind::CorporateMonitorPage},
        {{{990, 545}, {775, 532}, {860, 528}}, "", PageKind::CorporateHelpPage},
        {{{620, 630}, {419, 617}, {480, 612}}, "", PageKind::CorporateMonitorPage},
        {{{990, 630}, {775, 614}, {860, 612}}, "", PageKind::CorporateProfilePage},
    };
    for (const auto& a : actions)
        for (auto [x, y] : a.points) {
            d.w->show_frame(PageKind::CorporateDashboard);
            CaptureStdout out;
            EXPECT_TRUE(d.c().press(x, y));
            EXPECT_EQ(out.text(), a.line) << x << "," << y;
            EXPECT_EQ(d.w->current_page(), a.shows) << x << "," << y;
            // Lets the delayed start press happen before the next point is tried, so that all
            // three have reached the probe by the count at the end.
            d.f.scheduler.advance(Dashboard::kStartPressDelayMs);
        }
    // Three presses of Start reached the corporate monitor's start control, none the individual's.
    EXPECT_EQ(d.monitor(PageKind::CorporateMonitorPage).starts, 3);
    EXPECT_EQ(d.monitor(PageKind::MonitorPage).starts, 0);
}

TEST(CorporateDashboard, StopOnTheCorporateMonitorRefreshesOnlyTheCorporateDashboard) {
    BothWindow d;
    // A different record for the individual dashboard. After the corporate stop it must still be
    // held there, with its time still at 0s.
    auto earlier = make_record({{"first_name", "Ida"}, {"last_signed_in", "0m"}});
    d.dash().update_user_data(earlier);
    // 3500 s shows as 58min. The stop adds 100 s and makes exactly one hour, shown as 1h 0min: the
    // minutes stay even when they are zero.
    auto record = make_record(
        {{"first_name", "Cora"}, {"last_signed_in", "3h 5m ago"}, {"elapsed_time", 3500}});
    d.cor().update_user_data(record);
    d.monitor(PageKind::CorporateMonitorPage).update_user_data(record);
    EXPECT_EQ(d.c().text(d.cor().last_session()), "58min");
    d.monitor(PageKind::CorporateMonitorPage).stop(100.0);
    EXPECT_EQ(d.c().text(d.cor().last_session()), "1h 0min");
    EXPECT_EQ(d.c().text(d.cor().welcome_text()), "Welcome, Cora");
    EXPECT_EQ(d.dash().canvas()->text(d.dash().last_session()), "0s");
    EXPECT_EQ(d.dash().user_data(), earlier);
}

TEST(CorporateDashboard, SchedulesItsOwnStatusChange) {
    BothWindow d;
    d.f.scheduler.advance(Dashboard::kStatusDelayMs);
    // The cast gives both entries the same pointer type, which the braced list needs. One advance
    // must turn the tiles of both pages, so each has its own pending change.
    for (Dashboard* p : {static_cast<Dashboard*>(&d.cor()), &d.dash()}) {
        EXPECT_EQ(p->canvas()->text(p->posture_status_text()), "Good");
        EXPECT_EQ(p->canvas()->text(p->hydration_text()), "Good");
    }
}

// Renders the pages for a look by eye: STAVORA_RENDER_DIR=/some/folder dashboard_tests.
TEST(Dashboard, RenderForALook) {
    // Skipped unless the variable is set, so an ordinary run writes no pictures.
    const char* dir = std::getenv("STAVORA_RENDER_DIR");
    if (!dir) GTEST_SKIP() << "set STAVORA_RENDER_DIR to render";
    DashWindow d;
    d.dash().update_user_data(make_record(
        {{"first_name", "Ada"}, {"last_signed_in", "2d 3h 5m ago"}, {"elapsed_time", 5430}}));
    d.dash().grab().save(QString(dir) + "/Dashboard.png");
    // The second picture is taken after the delay so that it shows the changed status tiles.
    d.f.scheduler.advance(Dashboard::kStatusDelayMs);
    d.dash().grab().save(QString(dir) + "/Dashboard_after_15min.png");
    BothWindow b;
    b.cor().update_user_data(make_record(
        {{"first_name", "Cora"}, {"last_signed_in", "3h 5m ago"}, {"elapsed_time", 90000}}));
    b.cor().grab().save(QString(dir) + "/CorporateDashboard.png");
}

TEST(Dashboard, TheRegistryBuildsBothDashboardsFromTheStartupMap) {
    test::AppFixture f;
    // Written before the window is made, because the pages receive the start-up map while they are
    // being built.
    f.write_resource("user_data.json", R"({"first_name": "Ada", "elapsed_time": 60})");
    ApplicationWindow w(f.services);
    auto* dash = w.page_as<Dashboard>(PageKind::Dashboard);
    auto* cor = w.page_as<CorporateDashboard>(PageKind::CorporateDashboard);
    ASSERT_NE(dash, nullptr);
    ASSERT_NE(cor, nullptr);
    // Both hold the start-up map until the first sign-in; the placeholders stay.
    EXPECT_EQ(dash->user_data(), w.user_data());
    EXPECT_EQ(cor->user_data(), w.user_data());
    // The map holds the name Ada, yet the text must not read "Welcome, Ada": being built with a
    // record does not fill the page, only a later update does.
    EXPECT_EQ(dash->canvas()->text(dash->welcome_text()), "Welcome");
}
