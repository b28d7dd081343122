#include <gtest/gtest.h>

#include <map>
#include <set>

#include "app/application_window.h"
#include "dashboard/Dashboard.h"
#include "monitor/PostureMonit.h"
#include "monitor/run_log.h"
#include "reports/ReportView.h"
#include "shell/page.h"
#include "support/app_fixture.h"
#include "support/capture_stdout.h"

using namespace stavora;

namespace {

// Every point of the left column of a page, pressed from that page.
std::set<PageKind> sweep_left_column(ApplicationWindow& w, PageKind kind) {
    std::set<PageKind> reached;
    for (int x = 1; x < 294; x += 4)
        for (int y = 1; y < 744; y += 4) {
            w.show_frame(kind);
            w.page(kind)->canvas()->press(x, y);
            reached.insert(w.current_page());
        }
    return reached;
}

}  // namespace

TEST(Integration, MonitorPagesCarryTheBarOfTheirFamily) {
    test::AppFixture f;
    test::CaptureStdout out;
    ApplicationWindow w(f.services);
    EXPECT_EQ(sweep_left_column(w, PageKind::PostureMonit),
              (std::set<PageKind>{PageKind::Dashboard, PageKind::PostureMonit, PageKind::ProfilPage,
                                  PageKind::ReportView, PageKind::EducationalPage,
                                  PageKind::HelpnSupport, PageKind::StartPage}));
    EXPECT_EQ(sweep_left_column(w, PageKind::PostureMonitCOR),
              (std::set<PageKind>{PageKind::DashboardCOR, PageKind::PostureMonitCOR,
                                  PageKind::ProfilPageCOR, PageKind::ReportViewCOR,
                                  PageKind::EducationalPageCOR, PageKind::MyEmployees,
                                  PageKind::HelpnSupportCOR, PageKind::StartPage}));
    // Every logout went through its box first.
    EXPECT_GT(f.dialogs.count("Logout"), 0u);
    EXPECT_EQ(f.dialogs.count(), f.dialogs.count("Logout"));
}

TEST(Integration, DashboardShortcutPressesTheRealMonitorStartControl) {
    test::AppFixture f;
    ApplicationWindow w(f.services);
    test::CaptureStdout out;
    w.show_frame(PageKind::Dashboard);
    w.page(PageKind::Dashboard)->canvas()->press(535, 531);  // "Start Posture Monitoring"
    EXPECT_EQ(w.current_page(), PageKind::PostureMonit);
    EXPECT_FALSE(out.contains("Error: Could not open webcam with index 0"));
    f.scheduler.advance(50);
    // The run opens its camera on its own thread; served until it has reported.
    w.page_as<PostureMonit>(PageKind::PostureMonit)->wait_for_worker();
    // No camera here: the start ran and said so.
    EXPECT_EQ(out.count_line("Error: Could not open webcam with index 0"), 1);
}

TEST(Integration, EndedRunsAreKeptAndFeedTheDashboardAndTheReport) {
    test::AppFixture f;  // Sunday 2026-12-20, 12:00
    test::CaptureStdout out;
    ApplicationWindow w(f.services);
    auto* dash = w.page_as<Dashboard>(PageKind::Dashboard);
    auto ada =
        make_record({{"first_name", "Ada"}, {"email", "ada@example.org"}, {"elapsed_time", 100.0}});
    dash->update_user_data(ada);
    dash->update_user_data(ada);  // the same record again without more seconds: no run
    // What the monitor page does when a run of 25 minutes stops: more seconds, same record.
    (*ada)["elapsed_time"] = 100.0 + 1500;
    dash->update_user_data(ada);
    EXPECT_EQ(dash->canvas()->text(dash->last_session()), "26min");

    const store::RunLog runs(f.workdir.path() / store::kDatabaseFile);
    EXPECT_DOUBLE_EQ(runs.total_seconds("ada@example.org").value, 1500);
    EXPECT_EQ(runs.seconds_by_day("2026-12-20", "2026-12-20").value,
              (std::map<std::string, double>{{"2026-12-20", 1500}}));

    // A new start whose service lost the figure: the runs kept here still count.
    auto again = make_record({{"first_name", "Ada"}, {"email", "ada@example.org"}});
    dash->update_user_data(again);
    EXPECT_EQ(dash->canvas()->text(dash->last_session()), "26min");

    w.show();
    w.show_frame(PageKind::ReportView);
    EXPECT_EQ(w.page_as<ReportView>(PageKind::ReportView)->minutes_text(),
              "Monitored today: 25min, this week: 25min");
}
