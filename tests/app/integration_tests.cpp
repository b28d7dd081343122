#include <gtest/gtest.h>

#include <map>
#include <set>

#include "core/store/run_log.h"
#include "gui/dashboard/Dashboard.h"
#include "gui/monitor/MonitorPage.h"
#include "gui/profile/ProfilePage.h"
#include "gui/reports/IndividualReportPage.h"
#include "gui/shell/page.h"
#include "gui/shell/session.h"
#include "gui/signin/ForgottenPassword.h"
#include "gui/ui/widgets.h"
#include "gui/window/application_window.h"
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
    EXPECT_EQ(sweep_left_column(w, PageKind::MonitorPage),
              (std::set<PageKind>{PageKind::Dashboard, PageKind::MonitorPage, PageKind::ProfilePage,
                                  PageKind::IndividualReportPage, PageKind::EducationalPage,
                                  PageKind::HelpPage, PageKind::StartPage}));
    EXPECT_EQ(sweep_left_column(w, PageKind::CorporateMonitorPage),
              (std::set<PageKind>{PageKind::CorporateDashboard, PageKind::CorporateMonitorPage,
                                  PageKind::CorporateProfilePage, PageKind::CorporateReportPage,
                                  PageKind::CorporateEducationalPage, PageKind::MyEmployees,
                                  PageKind::CorporateHelpPage, PageKind::StartPage}));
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
    EXPECT_EQ(w.current_page(), PageKind::MonitorPage);
    EXPECT_FALSE(out.contains("Error: Could not open webcam with index 0"));
    f.scheduler.advance(50);
    // The run opens its camera on its own thread; served until it has reported.
    w.page_as<MonitorPage>(PageKind::MonitorPage)->wait_for_worker();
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
    w.show_frame(PageKind::IndividualReportPage);
    EXPECT_EQ(w.page_as<IndividualReportPage>(PageKind::IndividualReportPage)->minutes_text(),
              "Monitored today: 25min, this week: 25min");
}

// A logout takes every trace of the user off every page: what was typed in any field, the
// profile picture, the name and address; each page shows what it showed before any sign-in.
TEST(Integration, ALogoutLeavesNothingTypedOrShownOfTheUserOnAnyPage) {
    test::AppFixture f;
    test::CaptureStdout out;
    ApplicationWindow w(f.services);
    auto fields = [&] {
        std::map<ui::Entry*, QString> texts;
        for (PageKind k : kAllPageKinds)
            for (ui::Entry* e : w.page(k)->findChildren<ui::Entry*>()) texts[e] = e->text();
        return texts;
    };
    auto shown_texts = [&] {
        std::vector<QString> texts;
        for (PageKind k : kAllPageKinds)
            for (ui::ItemId id : w.page(k)->canvas()->items())
                texts.push_back(w.page(k)->canvas()->text(id));
        return texts;
    };
    const auto texts_before = shown_texts();
    auto* reset = w.page_as<ForgottenPassword>(PageKind::ForgottenPassword);
    reset->show_code_entry();  // its later steps have fields too
    reset->show_new_password_entry();
    const auto fields_before = fields();
    ASSERT_GT(fields_before.size(), 15u);

    auto ada = make_record({{"first_name", "Ada"},
                            {"last_name", "Lovelace"},
                            {"email", "ada@example.org"},
                            {"account_type", "individual"},
                            {"account_id", 7},
                            {"elapsed_time", 60.0}});
    for (PageKind k :
         {PageKind::Dashboard, PageKind::MonitorPage, PageKind::ProfilePage,
          PageKind::CorporateProfilePage, PageKind::RewardPage, PageKind::TutorialPage})
        w.page(k)->update_user_data(ada);
    for (auto& [e, text] : fields_before) e->setText("typed by Ada");
    auto* profile = w.page_as<ProfilePage>(PageKind::ProfilePage);
    const auto portrait = f.workdir.path() / "portrait.png";
    QImage(40, 30, QImage::Format_RGB32).save(QString::fromStdString(portrait.string()));
    f.dialogs.choose_file_next(portrait.string());
    profile->upload_image();
    ASSERT_FALSE(profile->uploaded_picture().isNull());

    logout(w, f.services);
    EXPECT_EQ(w.current_page(), PageKind::StartPage);
    EXPECT_EQ(fields(), fields_before);
    EXPECT_EQ(shown_texts(), texts_before);
    EXPECT_TRUE(profile->uploaded_picture().isNull());
    EXPECT_EQ(profile->canvas()->image(profile->picture_item()).cacheKey(),
              profile->placeholder().cacheKey());
    EXPECT_FALSE(reset->entry_2()->isVisibleTo(reset));
    EXPECT_EQ(reset->reset_address(), "");
    // The record the pages held is not theirs any more.
    EXPECT_EQ(w.page_as<Dashboard>(PageKind::Dashboard)->user_data()->dump(), "{}");
    EXPECT_EQ(profile->user_data()->dump(), "{}");
    EXPECT_EQ(w.page_as<MonitorPage>(PageKind::MonitorPage)->user_data()->dump(), "{}");
}
