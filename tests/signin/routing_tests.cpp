#include <gtest/gtest.h>

#include <QTest>
#include <algorithm>

#include "gui/shell/session.h"
#include "gui/shell/sign_in_routing.h"
#include "signin_fixture.h"
#include "support/capture_stdout.h"
#include "ui_helpers.h"

using namespace stavora;

namespace {

const std::vector<PageKind> kIndividualOrder = {PageKind::Dashboard, PageKind::MonitorPage,
                                                PageKind::ProfilePage, PageKind::RewardPage};
const std::vector<PageKind> kCorporateOrder = {
    PageKind::CorporateDashboard, PageKind::MyEmployees, PageKind::CorporateMonitorPage,
    PageKind::CorporateProfilePage, PageKind::RewardPage};

struct RoutingTest : ::testing::Test {
    test::SigninApp app;

    // Signs in on the login page as a user would: click, type, click the button.
    void sign_in_on_login_page(const std::string& email, const std::string& password) {
        app.window->show_frame(PageKind::LoginPage);
        LoginPage& page = app.login();
        page.entry_1()->setText(QString::fromStdString(email));
        page.entry_2()->setText(QString::fromStdString(password));
        page.canvas()->press(411, 437);
    }
    // The automatic sign-in 100 ms after start.
    void let_start_run() { app.timers->advance(100); }
    std::string session_of(const std::string& email) { return R"({"email": ")" + email + R"("})"; }
    // A sign-in hands the record at once only to what it builds (the page it shows, the
    // employees page that counts the seats with it); every other page of the family takes it
    // as it is built, in the order asked for here.
    void expect_handed(const std::vector<PageKind>& at_once, const std::vector<PageKind>& family) {
        EXPECT_EQ(app.received, at_once);
        std::vector<PageKind> all = at_once;
        for (PageKind k : family) {
            app.window->page(k);
            if (std::find(at_once.begin(), at_once.end(), k) == at_once.end()) all.push_back(k);
        }
        EXPECT_EQ(app.received, all);
    }
};

}  // namespace

TEST_F(RoutingTest, FirstSignInShowsTheTutorialSavesTheSessionAndTheNextStartSignsInByItself) {
    const std::string email = test::fresh_email("first");
    test::AccountServer::instance().register_account(email, "pw 1", "Individual", "Ada",
                                                     "Lovelace");

    app.start();
    let_start_run();  // no saved session: nothing happens
    EXPECT_EQ(app.window->current_page(), PageKind::StartPage);
    EXPECT_EQ(app.dialogs.count(), 0u);

    test::CaptureStdout out;
    sign_in_on_login_page(email, "pw 1");
    EXPECT_EQ(out.count_line("Logged in as: Ada Lovelace"), 1);
    EXPECT_EQ(app.window->current_page(), PageKind::TutorialPage);
    expect_handed({}, kIndividualOrder);
    // Every page of the family holds the one record object, the tutorial included.
    const UserRecord record = app.login().user_data();
    ASSERT_NE(record, nullptr);
    for (PageKind k : kIndividualOrder) EXPECT_EQ(app.probe(k).given, record);
    EXPECT_EQ(app.tutorial().user_data(), record);
    EXPECT_EQ(app.session_file(), session_of(email));
    EXPECT_EQ(app.credentials.entries.at(email), "pw 1");
    EXPECT_EQ(out.text().find("pw 1"), std::string::npos);

    // The next start: the dashboard, without the tutorial, and the session as it was.
    app.start();
    EXPECT_EQ(app.window->current_page(), PageKind::StartPage);
    let_start_run();
    EXPECT_EQ(app.window->current_page(), PageKind::Dashboard);
    expect_handed({PageKind::Dashboard}, kIndividualOrder);
    EXPECT_EQ(app.dialogs.count(), 0u);
    EXPECT_EQ(app.session_file(), session_of(email));
    // The login page opened with the saved session in its fields.
    EXPECT_EQ(app.login().entry_1()->text().toStdString(), email);
    EXPECT_EQ(app.login().entry_2()->text(), "pw 1");

    // A returning sign-in on the login page with another account writes nothing.
    const std::string other = test::fresh_email("other");
    test::AccountServer::instance().register_account(other, "pw 2", "Individual");
    sign_in_on_login_page(other, "pw 2");
    EXPECT_EQ(app.window->current_page(), PageKind::Dashboard);
    EXPECT_EQ(app.session_file(), session_of(email));
    EXPECT_EQ(app.credentials.entries.count(other), 0u);
}

TEST_F(RoutingTest, CorporateAndEmployeeAccountsGoToTheirFamilies) {
    const std::string corp = test::fresh_email("corp");
    const std::string employee = test::fresh_email("employee");
    test::AccountServer::instance().register_account(corp, "corp pw", "Corporal");
    test::AccountServer::instance().create_employee(corp, "corp pw", employee, "emp pw");

    // An automatic corporate sign-in: the corporate dashboard first and raised.
    save_session(app.credentials, corp, "corp pw", app.workdir.path() / kSessionFile);
    app.start();
    let_start_run();
    EXPECT_EQ(app.window->current_page(), PageKind::CorporateDashboard);
    expect_handed({PageKind::CorporateDashboard, PageKind::MyEmployees}, kCorporateOrder);
    EXPECT_EQ(app.tutorial().user_data()->at("account_type"), "corporal");
    // The tutorial reached later (from the help page) ends on the corporate dashboard.
    app.window->show_frame(PageKind::TutorialPage);
    app.tutorial().skip_button()->click();
    EXPECT_EQ(app.window->current_page(), PageKind::CorporateDashboard);

    // An employee is routed like an individual account.
    clear_saved_session(app.credentials, app.workdir.path() / kSessionFile);
    app.start();
    sign_in_on_login_page(employee, "emp pw");
    EXPECT_EQ(app.window->current_page(), PageKind::TutorialPage);
    expect_handed({}, kIndividualOrder);
    EXPECT_EQ(app.session_file(), session_of(employee));
}

TEST_F(RoutingTest, OtherAccountTypes) {
    // Records the service never sends today; the routing still has a rule for them.
    app.start();
    auto record = make_record(
        {{"first_name", "Max"}, {"last_name", "Mustermann"}, {"account_type", "partner"}});
    // First sign-in: no page receives it, the tutorial shows and the session is saved.
    route_sign_in(*app.window, app.services, record, SignInOrigin::LoginPage, "m@example.org",
                  "pw");
    EXPECT_TRUE(app.received.empty());
    EXPECT_EQ(app.window->current_page(), PageKind::TutorialPage);
    EXPECT_EQ(app.session_file(), session_of("m@example.org"));
    // Returning sign-in: the corporate family.
    route_sign_in(*app.window, app.services, record, SignInOrigin::Automatic);
    expect_handed({PageKind::CorporateDashboard, PageKind::MyEmployees}, kCorporateOrder);
    EXPECT_EQ(app.window->current_page(), PageKind::CorporateDashboard);
}

TEST_F(RoutingTest, ASavedPasswordThatNoLongerWorksShowsLoginFailedAtEveryStart) {
    const std::string email = test::fresh_email("stale");
    test::AccountServer::instance().register_account(email, "new pw", "Individual");
    save_session(app.credentials, email, "old pw", app.workdir.path() / kSessionFile);
    for (int start = 0; start < 2; ++start) {
        app.dialogs.clear();
        app.start();
        let_start_run();
        ASSERT_EQ(app.dialogs.count(), 1u);
        EXPECT_EQ(app.dialogs.last().title, "Login Failed");
        EXPECT_EQ(app.dialogs.last().text,
                  "Unable to create a new session. Please log in again manually.");
        EXPECT_EQ(app.window->current_page(), PageKind::StartPage);
        EXPECT_TRUE(app.received.empty());
        EXPECT_EQ(app.session_file(), session_of(email));
        EXPECT_EQ(app.credentials.entries.at(email), "old pw");
        // The automatic sign-in runs once only.
        app.timers->advance(10'000);
        EXPECT_EQ(app.dialogs.count(), 1u);
    }
}

TEST_F(RoutingTest, ASignInByHandWithTheNewPasswordReplacesTheSavedOne) {
    const std::string email = test::fresh_email("changed");
    test::AccountServer::instance().register_account(email, "new pw", "Individual");
    save_session(app.credentials, email, "old pw", app.workdir.path() / kSessionFile);
    app.start();
    let_start_run();
    ASSERT_EQ(app.dialogs.last().title, "Login Failed");
    sign_in_on_login_page(email, "new pw");
    EXPECT_EQ(app.window->current_page(), PageKind::Dashboard);  // returning: no tutorial
    EXPECT_EQ(app.session_file(), session_of(email));
    EXPECT_EQ(app.credentials.entries.at(email), "new pw");
    // The next start signs in by itself.
    app.dialogs.clear();
    app.start();
    let_start_run();
    EXPECT_EQ(app.dialogs.count(), 0u);
    EXPECT_EQ(app.window->current_page(), PageKind::Dashboard);

    // Another account signed in by hand writes nothing of its own.
    const std::string other = test::fresh_email("other");
    test::AccountServer::instance().register_account(other, "other pw", "Individual");
    sign_in_on_login_page(other, "other pw");
    EXPECT_EQ(app.session_file(), session_of(email));
    EXPECT_EQ(app.credentials.entries.at(email), "new pw");
    EXPECT_EQ(app.credentials.entries.count(other), 0u);
}

TEST_F(RoutingTest, WithTheServiceDownExactlyOneConnectionErrorAtStart) {
    save_session(app.credentials, "ada@example.org", "pw", app.workdir.path() / kSessionFile);
    app.use_service("http://127.0.0.1:1");
    app.start();
    let_start_run();
    app.timers->advance(10'000);
    EXPECT_EQ(app.dialogs.count(), 1u);
    EXPECT_EQ(app.dialogs.count("Connection Error"), 1u);
    EXPECT_EQ(app.dialogs.last().text, "Please check your internet connection and try again.");
    EXPECT_EQ(app.window->current_page(), PageKind::StartPage);
    EXPECT_EQ(app.session_file(), R"({"email": "ada@example.org"})");
    EXPECT_EQ(app.credentials.entries.at("ada@example.org"), "pw");
}

TEST_F(RoutingTest, AFailedSeatCountRefreshEndsTheSignInWithConnectionError) {
    const std::string corp = test::fresh_email("seats");
    test::AccountServer::instance().register_account(corp, "corp pw", "Corporal");

    // Automatic: the box, the start page back on top, the session kept.
    save_session(app.credentials, corp, "corp pw", app.workdir.path() / kSessionFile);
    app.start();
    app.probe(PageKind::MyEmployees).throws = true;
    let_start_run();
    EXPECT_EQ(app.dialogs.count(), 1u);
    EXPECT_EQ(app.dialogs.count("Connection Error"), 1u);
    EXPECT_EQ(app.window->current_page(), PageKind::StartPage);
    EXPECT_EQ(app.session_file(), session_of(corp));

    // From the login page as a first sign-in: the box, the login page stays, nothing saved.
    clear_saved_session(app.credentials, app.workdir.path() / kSessionFile);
    app.start();
    app.probe(PageKind::MyEmployees).throws = true;
    app.dialogs.clear();
    sign_in_on_login_page(corp, "corp pw");
    EXPECT_EQ(app.dialogs.count("Connection Error"), 1u);
    EXPECT_EQ(app.window->current_page(), PageKind::LoginPage);
    EXPECT_EQ(app.session_file(), "<absent>");
    EXPECT_TRUE(app.login().canvas()->find_tag("Invalid_text").empty());
}

TEST_F(RoutingTest, TheEarlierFileFormIsConvertedAndSignsIn) {
    const std::string email = test::fresh_email("earlier");
    test::AccountServer::instance().register_account(email, "old form pw", "Individual");
    std::ofstream(app.workdir.path() / "session.json")
        << R"({"email": ")" << email << R"(", "password": "old form pw"})";
    app.start();
    let_start_run();
    EXPECT_EQ(app.window->current_page(), PageKind::Dashboard);
    EXPECT_EQ(app.session_file(), session_of(email));
    EXPECT_EQ(app.credentials.entries.at(email), "old form pw");
}

TEST_F(RoutingTest, AfterClearingTheNextSignInIsAFirstOneAgain) {
    const std::string email = test::fresh_email("logout");
    test::AccountServer::instance().register_account(email, "pw", "Individual");
    app.start();
    sign_in_on_login_page(email, "pw");
    ASSERT_EQ(app.window->current_page(), PageKind::TutorialPage);

    {
        test::CaptureStdout out;
        clear_saved_session(app.credentials, app.workdir.path() / kSessionFile);
        EXPECT_EQ(out.text(), "session.json has been deleted.\n");
    }
    EXPECT_EQ(app.session_file(), "<absent>");
    EXPECT_EQ(app.credentials.entries.count(email), 0u);

    app.window->show_frame(PageKind::StartPage);
    sign_in_on_login_page(email, "pw");
    EXPECT_EQ(app.window->current_page(), PageKind::TutorialPage);
    EXPECT_EQ(app.session_file(), session_of(email));

    // An address whose password the store lost: a first sign-in, written anew.
    app.credentials.entries.clear();
    app.start();
    let_start_run();
    EXPECT_EQ(app.window->current_page(), PageKind::StartPage);
    sign_in_on_login_page(email, "pw");
    EXPECT_EQ(app.window->current_page(), PageKind::TutorialPage);
    EXPECT_EQ(app.credentials.entries.at(email), "pw");
}
