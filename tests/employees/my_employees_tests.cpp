#include <QStyle>

#include "employees_fixture.h"
#include "gui/shell/session.h"

using namespace stavora;
using namespace stavora::test;

namespace {

struct MyEmployeesTest : ::testing::Test {
    EmployeesApp app;

    void type_login(const std::string& email, const std::string& password) {
        app.page().entry_1()->setText(QString::fromStdString(email));
        app.page().entry_2()->setText(QString::fromStdString(password));
    }
    void click_create() { EXPECT_TRUE(app.page().canvas()->press(929, 619)); }
    void click_delete_all() { EXPECT_TRUE(app.page().canvas()->press(951, 360)); }
};

}  // namespace

TEST_F(MyEmployeesTest, IsBuiltAsLaidOutAndCallsNothingBeforeASignIn) {
    MyEmployees& p = app.page();
    ui::Canvas& c = *p.canvas();
    EXPECT_EQ(p.asset_folder(), "employeeassets/frame0");
    struct Text {
        ui::ItemId id;
        const char* text;
        double x, y;
        int px;
        int weight;
    } texts[] = {
        {c.find_text("Available users : "), "Available users : ", 471, 325, 13, QFont::DemiBold},
        {c.find_text("active users :"), "active users :", 855, 304, 13, QFont::DemiBold},
        {p.available_figure(), "0", 591, 321, 18, QFont::DemiBold},
        {p.active_figure(), "0", 975, 300, 18, QFont::DemiBold},
        {c.find_text("Email :"), "Email :", 573, 454, 13, QFont::Bold},
        {c.find_text("Password :"), "Password :", 573, 525, 13, QFont::Bold},
    };
    for (const auto& t : texts) {
        SCOPED_TRACE(t.text);
        ASSERT_NE(t.id, 0);
        EXPECT_EQ(c.text(t.id), t.text);
        EXPECT_EQ(c.position(t.id), QPointF(t.x, t.y));
        EXPECT_EQ(c.font(t.id).pixelSize(), t.px);
        EXPECT_EQ(c.font(t.id).weight(), t.weight);
        EXPECT_EQ(c.text_color(t.id), QColor("#FFFFFF"));
    }
    // The two controls are the pictures at their centres, bound on the topmost item.
    EXPECT_EQ(c.bounds(p.create_control()).center(), QPointF(929, 619));
    EXPECT_EQ(c.bounds(p.delete_all_control()).center(), QPointF(951, 360));
    EXPECT_EQ(c.topmost_at(929, 619), p.create_control());
    EXPECT_EQ(c.topmost_at(951, 360), p.delete_all_control());

    struct Field {
        ui::Entry* entry;
        QRect geometry;
        QChar mask;
    } fields[] = {{p.entry_1(), QRect(573, 482, 333, 20), QChar()},
                  {p.entry_2(), QRect(573, 555, 333, 17), QChar('*')}};
    for (const auto& f : fields) {
        EXPECT_EQ(f.entry->geometry(), f.geometry);
        EXPECT_EQ(f.entry->text(), "");
        EXPECT_EQ(f.entry->placeholderText(), "");
        EXPECT_FALSE(f.entry->hasFrame());
        EXPECT_EQ(f.entry->text_color(), QColor("#000716"));
        EXPECT_EQ(f.entry->mask(), f.mask);
    }
    EXPECT_EQ(p.entry_2()->echoMode(), QLineEdit::Password);
    // Shown as "*", not as the style's dot.
    p.entry_2()->ensurePolished();
    EXPECT_EQ(p.entry_2()->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr,
                                              p.entry_2()),
              '*');

    ui::RoundedButton* list = p.employee_list_button();
    EXPECT_EQ(list->text(), "Employee list");
    EXPECT_EQ(list->geometry(), QRect(900, 122, ui::kDefaultButtonWidth, ui::kDefaultButtonHeight));
    EXPECT_EQ(list->style_of().face, QColor("#4565A5"));
    EXPECT_EQ(list->style_of().surround, QColor("black"));
    EXPECT_EQ(list->style_of().font.pixelSize(), 14);
    EXPECT_EQ(list->style_of().font.weight(), QFont::Bold);

    // The corporate bar with the Employees highlight; its own item does nothing.
    EXPECT_EQ(app.http.calls, 0);
    CaptureStdout out;
    EXPECT_FALSE(c.press(120, 503));
    EXPECT_EQ(out.text(), "");
    EXPECT_EQ(app.window->current_page(), PageKind::StartPage);

    // Before any sign-in the page holds the empty start-up map: no call, no box.
    click_create();
    click_delete_all();
    EXPECT_EQ(app.http.calls, 0);
    EXPECT_EQ(app.dialogs.count(), 0u);
}

TEST_F(MyEmployeesTest, TheSignInFetchesTheSeatsAndACreatedLoginMovesThemByOne) {
    UserRecord record = app.sign_up(10);
    app.add_employees(3);

    app.page().update_user_data(record);
    EXPECT_EQ(app.page().user_data(), record);
    EXPECT_EQ(app.available(), "7");
    EXPECT_EQ(app.active(), "3");
    EXPECT_EQ(app.dialogs.count(), 0u);

    type_login("new.hire@example.com", " spaced pw ");
    app.http.urls.clear();
    click_create();
    ASSERT_EQ(app.dialogs.count(), 1u);
    EXPECT_EQ(app.dialogs.last().kind, "info");
    EXPECT_EQ(app.dialogs.last().title, "Success");
    EXPECT_EQ(app.dialogs.last().text, "Employee login created successfully");
    // The create call, then a fresh seat count.
    ASSERT_EQ(app.http.urls.size(), 2u);
    EXPECT_NE(app.http.urls[0].find("POST "), std::string::npos);
    EXPECT_NE(app.http.urls[1].find("GET "), std::string::npos);
    EXPECT_EQ(app.available(), "6");
    EXPECT_EQ(app.active(), "4");
    // The fields keep what was typed, and the login works with the password as typed.
    EXPECT_EQ(app.page().entry_1()->text(), "new.hire@example.com");
    EXPECT_EQ(app.page().entry_2()->text(), " spaced pw ");
    CurlHttpClient other_http;
    AccountClient other(other_http, app.svc.url(), app.clock);
    UserRecord employee =
        other.login_to_api("new.hire@example.com", " spaced pw ").value_or(nullptr);
    ASSERT_NE(employee, nullptr);
    EXPECT_EQ((*employee)["account_type"], "employee");
}

// A creation whose answer is held: the page waits without a second call, and the answer lands
// with the same box and counts; one that comes after the user left is dropped.
TEST_F(MyEmployeesTest, ACreationThatWaitsLandsAsBeforeOrIsDroppedWhenTheUserLeft) {
    UserRecord record = app.sign_up(10);
    app.page().update_user_data(record);
    app.window->show();
    for (bool leave : {false, true}) {
        SCOPED_TRACE(leave ? "left for the dashboard" : "stayed");
        app.window->show_frame(PageKind::MyEmployees);
        app.dialogs.clear();
        type_login(leave ? "left@example.com" : "stayed@example.com", "pw-of-theirs");
        app.calls.hold = true;
        click_create();
        click_create();  // idle while the first waits
        ASSERT_EQ(app.calls.pending(), 1);
        EXPECT_EQ(app.dialogs.count(), 0u);
        ui::Canvas& canvas = *app.page().canvas();
        EXPECT_TRUE(canvas.waiting(app.page().create_control()));  // greyed meanwhile
        EXPECT_FALSE(canvas.waiting(app.page().delete_all_control()));
        if (leave) app.window->show_frame(PageKind::CorporateDashboard);
        app.calls.run_pending();
        EXPECT_FALSE(canvas.waiting(app.page().create_control()));
        app.calls.hold = false;
        if (leave) {
            EXPECT_EQ(app.dialogs.count(), 0u);
            EXPECT_EQ(app.available(), "9");  // the login was made; the page was not told
            continue;
        }
        ASSERT_EQ(app.dialogs.count(), 1u);
        EXPECT_EQ(app.dialogs.last().text, "Employee login created successfully");
        EXPECT_EQ(app.available(), "9");
        EXPECT_EQ(app.active(), "1");
    }
}

TEST_F(MyEmployeesTest, RefusedCreationsShowTheServiceReasonAndLeaveTheFigures) {
    UserRecord record = app.sign_up(2);
    app.add_employees(1);
    app.page().update_user_data(record);
    ASSERT_EQ(app.available(), "1");

    struct Case {
        const char* email;
        const char* password;
        const char* error;
        const char* available;
        const char* active;
    } cases[] = {
        {"emp1@example.com", "pw", "Email already exists", "1", "1"},  // taken address
        {"", "", nullptr, "1", "1"},                      // empty fields are sent as they are
        {"second@example.com", "pw", nullptr, "0", "2"},  // the last free seat
        {"third@example.com", "pw", "No available seats", "0", "2"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.email);
        app.dialogs.clear();
        type_login(k.email, k.password);
        click_create();
        ASSERT_EQ(app.dialogs.count(), 1u);
        if (k.error) {
            EXPECT_EQ(app.dialogs.last().kind, "error");
            EXPECT_EQ(app.dialogs.last().title, "Error");
            EXPECT_EQ(app.dialogs.last().text, k.error);
        } else if (std::string(k.email).empty()) {
            // The service refuses an empty address with a reason of its own.
            EXPECT_EQ(app.dialogs.last().title, "Error");
            EXPECT_NE(app.dialogs.last().text, "");
        } else {
            EXPECT_EQ(app.dialogs.last().title, "Success");
        }
        EXPECT_EQ(app.available(), k.available);
        EXPECT_EQ(app.active(), k.active);
        EXPECT_EQ(app.page().entry_1()->text(), k.email);
    }
}

TEST_F(MyEmployeesTest, DeleteAllAsksFirstThenDeletesWithTheServiceMessageAndRefreshes) {
    UserRecord record = app.sign_up(10);
    app.add_employees(2);
    app.page().update_user_data(record);
    // Counted anew for the question: a login made elsewhere since the page was shown counts.
    app.add_employees(1, 3);
    ASSERT_EQ(app.active(), "2");

    // Cancel (the default) keeps every login.
    app.dialogs.answer_next(false);
    click_delete_all();
    ASSERT_EQ(app.dialogs.count(), 1u);
    EXPECT_EQ(app.dialogs.last().kind, "ok_cancel");
    EXPECT_EQ(app.dialogs.last().title, "Delete All Logins");
    EXPECT_EQ(app.dialogs.last().text, "Delete all 3 employee logins?");
    EXPECT_TRUE(app.dialogs.last().cancel_default);
    EXPECT_EQ(app.active(), "3");
    EXPECT_EQ(app.client->get_employee_data(app.corporate).value_or({}).size(), 3u);

    // The count, then after the question the deletion: the control stays greyed for both.
    app.dialogs.clear();
    app.calls.hold = true;
    click_delete_all();
    ui::Canvas& canvas = *app.page().canvas();
    EXPECT_TRUE(canvas.waiting(app.page().delete_all_control()));
    ASSERT_TRUE(app.calls.answer_next());
    EXPECT_EQ(app.calls.pending(), 1);
    EXPECT_TRUE(canvas.waiting(app.page().delete_all_control()));
    app.calls.run_pending();
    app.calls.hold = false;
    EXPECT_FALSE(canvas.waiting(app.page().delete_all_control()));
    ASSERT_EQ(app.dialogs.count(), 2u);
    EXPECT_EQ(app.dialogs.boxes()[0].kind, "ok_cancel");
    EXPECT_EQ(app.dialogs.last().kind, "info");
    EXPECT_EQ(app.dialogs.last().title, "Success");
    EXPECT_EQ(app.dialogs.last().text, "3 employee logins deleted");
    EXPECT_EQ(app.available(), "10");
    EXPECT_EQ(app.active(), "0");
    EXPECT_TRUE(app.client->get_employee_data(app.corporate).value_or({}).empty());
}

TEST_F(MyEmployeesTest, ARecordWithoutAnAddressShowsAnErrorAndCallsNothing) {
    for (const char* body : {R"({"first_name": "Cora"})", R"({"email": ""})"}) {
        app.dialogs.clear();
        UserRecord record = make_record();
        *record = Json::parse(body);
        app.page().update_user_data(record);
        ASSERT_EQ(app.dialogs.count(), 1u);
        EXPECT_EQ(app.dialogs.last().kind, "error");
        EXPECT_EQ(app.dialogs.last().title, "Error");
        EXPECT_EQ(app.dialogs.last().text, "Corporate email is not available");
        EXPECT_EQ(app.page().user_data(), record);
    }
    // Nor do the two pictures send anything for such a record.
    click_create();
    click_delete_all();
    EXPECT_EQ(app.http.calls, 0);
    EXPECT_EQ(app.available(), "0");
}

// Answers the real service never gives, from a fake one.
TEST_F(MyEmployeesTest, SeatCountAnswersOfEveryShape) {
    FakeService fake;
    app.use_service(fake.url());
    UserRecord record = make_record();
    (*record)["email"] = "cora@example.com";
    struct Case {
        int status;
        const char* body;
        const char* available;  // figures after the answer
        const char* active;
        const char* error;  // text of the error box, or none
    } cases[] = {
        {200, R"({"employees_number": 10, "existing_employees": 3})", "7", "3", nullptr},
        {200, R"({})", "0", "0", nullptr},
        {200, R"({"employees_number": 10, "existing_employees": 12})", "-2", "12", nullptr},
        {200, R"({"employees_number": 4})", "4", "0", nullptr},
        {403, R"({"error": "Not authorised for this account"})", "4", "0",
         "Not authorised for this account"},
        {500, "Internal Server Error", "4", "0", "Unknown error"},
        {404, R"({"message": "gone"})", "4", "0", "Unknown error"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.body);
        app.dialogs.clear();
        fake.answer("/api/user_data/", k.status, k.body);
        app.page().update_user_data(record);
        EXPECT_EQ(app.available(), k.available);
        EXPECT_EQ(app.active(), k.active);
        if (k.error) {
            ASSERT_EQ(app.dialogs.count(), 1u);
            EXPECT_EQ(app.dialogs.last().title, "Error");
            EXPECT_EQ(app.dialogs.last().text, k.error);
        } else {
            EXPECT_EQ(app.dialogs.count(), 0u);
        }
    }
    // A 200 that is not a JSON object ends like a failed connection: no box, figures kept.
    app.dialogs.clear();
    for (const char* body : {"<html>busy</html>", "[1, 2]"}) {
        fake.answer("/api/user_data/", 200, body);
        EXPECT_THROW(app.page().update_user_data(record), TransportError);
        EXPECT_EQ(app.dialogs.count(), 0u);
        EXPECT_EQ(app.available(), "4");
    }
}

TEST_F(MyEmployeesTest, CreateAndDeleteAllAnswersWithoutTheirMembers) {
    FakeService fake;
    app.use_service(fake.url());
    UserRecord record = make_record();
    (*record)["email"] = "cora@example.com";
    app.page().update_user_data(record);  // no seat-count answer set: an error box
    fake.answer("/api/user_data/", 200, R"({"employees_number": 5, "existing_employees": 1})");
    app.dialogs.clear();

    struct Case {
        const char* path;
        int status;
        const char* body;
        const char* title;
        const char* text;
    } cases[] = {
        {"/api/create_employee", 500, "oops", "Error", "Unknown error"},
        {"/api/create_employee", 400, R"({"error": 7})", "Error", "7"},
        {"/api/create_employee", 201, "", "Success", "Employee login created successfully"},
        {"/api/delete_employees", 500, R"({})", "Error", "Unknown error"},
        {"/api/delete_employees", 200, R"({"message": "All gone"})", "Success", "All gone"},
        {"/api/delete_employees", 200, R"({})", "Success", "All employee logins deleted"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(std::string(k.path) + " " + k.body);
        app.dialogs.clear();
        app.page().canvas()->set_text(app.page().available_figure(), "?");
        fake.answer(k.path, k.status, k.body);
        const bool create = std::string(k.path) == "/api/create_employee";
        if (create)
            click_create();
        else
            click_delete_all();
        // Delete all asks first, with the figures counted anew for the question.
        ASSERT_EQ(app.dialogs.count(), create ? 1u : 2u);
        if (!create) {
            EXPECT_EQ(app.dialogs.boxes()[0].text, "Delete the 1 employee login?");
        }
        EXPECT_EQ(app.dialogs.last().title, k.title);
        EXPECT_EQ(app.dialogs.last().text, k.text);
        // Otherwise only a success refreshes the figures.
        EXPECT_EQ(app.available(), std::string(k.title) == "Success" || !create ? "4" : "?");
    }
    // A delete-all 200 that is not JSON: the connection box, a line on stderr.
    app.dialogs.clear();
    fake.answer("/api/delete_employees", 200, "done");
    CaptureStderr err;
    click_delete_all();
    ASSERT_EQ(app.dialogs.count(), 2u);
    EXPECT_EQ(app.dialogs.last().title, "Connection Error");
    EXPECT_NE(err.text().find("Deleting all employee logins"), std::string::npos);
}

TEST_F(MyEmployeesTest, OutsideASignInAFailedConnectionEndsTheActionWithItsBox) {
    UserRecord record = app.sign_up(10);
    app.add_employees(2);
    app.page().update_user_data(record);
    app.window->show_frame(PageKind::MyEmployees);
    type_login("x@example.com", "secret-pw");

    app.use_service(closed_service_url());
    CaptureStderr err;
    click_create();
    click_delete_all();  // the count for its question already fails: nothing is asked
    app.click(app.page().employee_list_button());
    ASSERT_EQ(app.dialogs.count(), 3u);
    for (const auto& box : app.dialogs.boxes()) {
        EXPECT_EQ(box.title, "Connection Error");
        EXPECT_EQ(box.text, "Please check your internet connection and try again.");
    }
    EXPECT_EQ(app.available(), "8");
    EXPECT_EQ(app.active(), "2");
    EXPECT_EQ(app.window->current_page(), PageKind::MyEmployees);
    EXPECT_EQ(app.page().entry_1()->text(), "x@example.com");
    const std::string lines = err.text();
    EXPECT_NE(lines.find("Creating the employee login"), std::string::npos) << lines;
    EXPECT_NE(lines.find("Counting the employee logins"), std::string::npos) << lines;
    EXPECT_NE(lines.find("Opening the employee list"), std::string::npos) << lines;
    EXPECT_EQ(lines.find("secret-pw"), std::string::npos);
    // The refresh itself lets the failure through, for the sign-in to report.
    EXPECT_THROW(app.page().update_user_data(record), TransportError);
}

// The automatic sign-in of a corporate account asks for its seats in the same call, away from
// the window: nothing is sent once the answer lands.
TEST_F(MyEmployeesTest, TheCorporateSignInCountsTheSeatsBeforeItsAnswerLands) {
    app.sign_up(10);
    save_session(app.credentials, app.corporate, app.corporate_pw,
                 app.workdir.path() / kSessionFile);
    app.http.urls.clear();
    std::size_t sent_by_the_call = 0;
    app.calls.on_landing = [&] { sent_by_the_call = app.http.urls.size(); };
    app.window->handle_auto_login();
    EXPECT_EQ(sent_by_the_call, 2u);      // the sign-in, then the seats
    EXPECT_EQ(app.http.urls.size(), 2u);  // and nothing once it landed
    EXPECT_NE(app.http.urls[1].find("GET "), std::string::npos);
    EXPECT_EQ(app.window->current_page(), PageKind::CorporateDashboard);
    EXPECT_EQ(app.available(), "10");
    EXPECT_EQ(app.dialogs.count(), 0u);
}

TEST_F(MyEmployeesTest, AFailedSeatCountDuringTheAutomaticSignInShowsConnectionError) {
    app.sign_up(10);
    save_session(app.credentials, app.corporate, app.corporate_pw,
                 app.workdir.path() / kSessionFile);
    app.http.drop_seat_counts = true;
    app.window->handle_auto_login();
    ASSERT_EQ(app.dialogs.count(), 1u);
    EXPECT_EQ(app.dialogs.last().title, "Connection Error");
    EXPECT_EQ(app.dialogs.last().text, "Please check your internet connection and try again.");
    EXPECT_EQ(app.window->current_page(), PageKind::StartPage);
    EXPECT_EQ(app.available(), "0");

    // With the service answering, the same start lands on the corporate dashboard with the seats.
    app.http.drop_seat_counts = false;
    app.dialogs.clear();
    app.window->handle_auto_login();
    EXPECT_EQ(app.dialogs.count(), 0u);
    EXPECT_EQ(app.window->current_page(), PageKind::CorporateDashboard);
    EXPECT_EQ(app.available(), "10");
    EXPECT_EQ(app.active(), "0");
    EXPECT_EQ((*app.page().user_data())["email"], app.corporate);
}
