/*
 * Drives the login page with clicks and key presses at fixed points and checks the fields, the
 * error line, the dialogs, the page shown and the saved session. A test calls open first, which
 * starts the application and sets the page pointer the other helpers use; services and saved
 * sessions are put in place before that. Sign-ins go to the AccountServer, to a LocalService with
 * its own limits, or to an address where nothing answers. Setting app.calls.hold keeps an answer
 * back until run_pending, which lets the tests look at the page in between.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QCursor>
#include <QGuiApplication>
#include <QTest>

#include "gui/dashboard/navbar.h"
#include "gui/shell/session.h"
#include "gui/shell/sign_in_routing.h"
#include "local_service.h"
#include "signin_fixture.h"
#include "support/capture_stdout.h"
#include "ui_helpers.h"

using namespace stavora;
using test::user_click;

namespace {

// The placeholder is ordinary text in the entry, so only its grey colour tells it from the same
// word typed by a user. The masking is tracked apart from that, since a placeholder can be masked
// or readable.
struct FieldState {
    QString text;
    bool grey;
    bool masked;
};

FieldState state_of(ui::Entry* e) {
    return {e->text(), e->text_color() == QColor("grey"), e->echoMode() == QLineEdit::Password};
}

std::string show(const FieldState& s) {
    // Any colour other than grey is reported as black.
    return "\"" + s.text.toStdString() + "\" " + (s.grey ? "grey" : "black") +
           (s.masked ? " masked" : " readable");
}

bool same(const FieldState& a, const FieldState& b) {
    return a.text == b.text && a.grey == b.grey && a.masked == b.masked;
}

// Points on the login page where a user clicks.
constexpr QPoint kEmailField(200, 288);
// The field covers x 110 to 389 and y 356 to 385, so this point is inside it, while kEye at x 420
// lies to its right.
constexpr QPoint kPasswordField(200, 371);
constexpr QPoint kEye(420, 372);  // the part of image_6 the password field leaves free
constexpr QPoint kSignIn(411, 437);
constexpr QPoint kRegister(120, 435);
constexpr QPoint kForgot(120, 455);
constexpr QPoint kBack(88, 75);

// The page pointer is null until open sets it, so click and error_lines must not be used earlier.
// Calling open again starts the application anew and fetches the pointer again.
struct LoginPageTest : ::testing::Test {
    test::SigninApp app;
    LoginPage* page = nullptr;

    void open() {
        app.start();
        app.window->show_frame(PageKind::LoginPage);
        // Qt gives keyboard focus only within an active window, and the placeholders depend on
        // focus leaving a field.
        ASSERT_TRUE(test::show_active(app.window.get()));
        page = &app.login();
    }
    void click(QPoint p) { user_click(page, p.x(), p.y()); }
    int error_lines() const { return int(page->canvas()->find_tag("Invalid_text").size()); }
};

}  // namespace

TEST_F(LoginPageTest, PlaceholdersAndMaskingFollowClicksNotKeyboardFocus) {
    open();
    ui::Entry* e1 = page->entry_1();
    ui::Entry* e2 = page->entry_2();
    // Layout of the two fields.
    EXPECT_EQ(e1->geometry(), QRect(110, 275, 313, 27));
    EXPECT_EQ(e2->geometry(), QRect(110, 356, 280, 30));
    EXPECT_FALSE(e1->hasFrame());

    // A step starts from the state the one before it left, so the order of the table matters. The
    // two FieldState values are what the fields must show after act has run.
    struct Step {
        const char* what;
        std::function<void()> act;
        FieldState email;
        FieldState password;
    };
    // A click on a placeholder empties the field, while tabbing into it or clicking typed text
    // changes nothing. Leaving an empty field brings the placeholder back. The password's "Pass"
    // is masked on a fresh page but comes back readable, and the next click on it masks the field
    // again.
    const std::vector<Step> steps = {
        {"fresh page", [] {}, {"Email", true, false}, {"Pass", true, true}},
        {"click the password field",
         [&] { click(kPasswordField); },
         {"Email", true, false},
         {"", false, true}},
        {"shift-tab back to the e-mail field",
         [&] { QTest::keyClick(e2, Qt::Key_Backtab); },
         {"Email", true, false},
         {"Pass", true, false}},
        {"tab into the password field",
         [&] { QTest::keyClick(e1, Qt::Key_Tab); },
         {"Email", true, false},
         {"Pass", true, false}},
        {"click the e-mail field",
         [&] { click(kEmailField); },
         {"", false, false},
         {"Pass", true, false}},
        {"type an address",
         [&] { QTest::keyClicks(e1, "ada@example.org"); },
         {"ada@example.org", false, false},
         {"Pass", true, false}},
        {"click the unmasked placeholder",
         [&] { click(kPasswordField); },
         {"ada@example.org", false, false},
         {"", false, true}},
        {"type a password",
         [&] { QTest::keyClicks(e2, "s3cret"); },
         {"ada@example.org", false, false},
         {"s3cret", false, true}},
        {"click into typed text",
         [&] { click(kEmailField); },
         {"ada@example.org", false, false},
         {"s3cret", false, true}},
        {"empty the e-mail field and leave it",
         [&] {
             // Deleting the text alone does not bring "Email" back; that takes the click on the
             // other field, which moves the focus away.
             e1->selectAll();
             QTest::keyClick(e1, Qt::Key_Delete);
             click(kPasswordField);
         },
         {"Email", true, false},
         {"s3cret", false, true}},
        {"eye", [&] { click(kEye); }, {"Email", true, false}, {"s3cret", false, false}},
        {"eye again", [&] { click(kEye); }, {"Email", true, false}, {"s3cret", false, true}},
        {"empty the password field and leave it",
         [&] {
             // The password is typed text, so this click only moves the focus and the deletion is
             // done by hand. The last click then lands on the "Email" placeholder, which is why
             // the e-mail field is expected to be empty.
             click(kPasswordField);
             e2->selectAll();
             QTest::keyClick(e2, Qt::Key_Delete);
             click(kEmailField);
         },
         {"", false, false},
         {"Pass", true, false}},
    };
    for (const auto& s : steps) {
        s.act();
        // EXPECT lets the later steps run after a mismatch, and the message names the step and the
        // state found.
        EXPECT_TRUE(same(state_of(e1), s.email))
            << s.what << ": e-mail field is " << show(state_of(e1));
        EXPECT_TRUE(same(state_of(e2), s.password))
            << s.what << ": password field is " << show(state_of(e2));
    }
}

TEST_F(LoginPageTest, TheEyeOnTheUntouchedFieldShowsThePlaceholderReadable) {
    open();
    // The eye switches only the masking: the text stays "Pass" and stays grey.
    click(kEye);
    EXPECT_TRUE(same(state_of(page->entry_2()), {"Pass", true, false}));
}

TEST_F(LoginPageTest, RefusedAttemptsLeaveOneErrorLineAndTheFieldsAsTheyWere) {
    const std::string email = test::fresh_email("refused");
    test::AccountServer::instance().register_account(email, "right password", "Individual");
    open();
    test::CaptureStdout out;
    // Untouched fields go to the service as their placeholders and are refused.
    click(kSignIn);
    EXPECT_EQ(error_lines(), 1);
    EXPECT_EQ(page->user_data(), nullptr);
    const auto line = page->canvas()->find_tag("Invalid_text").front();
    EXPECT_EQ(page->canvas()->text(line), "Invalid email or password");
    EXPECT_EQ(page->canvas()->position(line), QPointF(105, 242));
    EXPECT_EQ(page->canvas()->text_color(line), QColor("#F22D2D"));

    click(kEmailField);
    QTest::keyClicks(page->entry_1(), QString::fromStdString(email));
    click(kPasswordField);
    QTest::keyClicks(page->entry_2(), "wrong password");
    click(kSignIn);
    // This is the second refusal in a row, so a count of one shows that the new line replaces the
    // old one.
    EXPECT_EQ(error_lines(), 1);
    EXPECT_TRUE(same(state_of(page->entry_2()), {"wrong password", false, true}));
    EXPECT_EQ(page->entry_1()->text().toStdString(), email);
    EXPECT_EQ(app.window->current_page(), PageKind::LoginPage);
    EXPECT_EQ(app.dialogs.count(), 0u);
    // A refused sign-in leaves no session file behind.
    EXPECT_EQ(app.session_file(), "<absent>");

    // The right password: the line goes, the routing runs.
    page->entry_2()->setText("right password");
    click(kSignIn);
    EXPECT_EQ(error_lines(), 0);
    ASSERT_NE(page->user_data(), nullptr);
    EXPECT_EQ(app.window->current_page(), PageKind::TutorialPage);
    // The capture began before the first attempt, so both searches cover what was printed during
    // the refused and the accepted sign-ins.
    EXPECT_EQ(out.text().find("right password"), std::string::npos);
    EXPECT_EQ(out.text().find("wrong password"), std::string::npos);
}

TEST_F(LoginPageTest, AnUnreachableServiceShowsOneConnectionErrorBoxAndNoErrorLine) {
    // Nothing normally listens on port 1, so the connection fails whatever the fields hold, and
    // the untouched placeholders are enough for this test.
    app.use_service("http://127.0.0.1:1");
    open();
    click(kSignIn);
    EXPECT_EQ(app.dialogs.count(), 1u);
    EXPECT_EQ(app.dialogs.last().kind, "error");
    EXPECT_EQ(app.dialogs.last().title, "Connection Error");
    EXPECT_EQ(app.dialogs.last().text, "Please check your internet connection and try again.");
    // An outage is told by the box alone; the line under this tag is kept for refused credentials.
    EXPECT_EQ(error_lines(), 0);
    EXPECT_EQ(app.window->current_page(), PageKind::LoginPage);
}

TEST_F(LoginPageTest, ASavedSessionFillsTheFields) {
    // Saved before open, so the session is already there when the page fills its fields. The text
    // must then appear as if typed: not grey, and with the password masked.
    save_session(app.credentials, "ada@example.org", "saved pw", app.workdir.path() / kSessionFile);
    app.use_service("http://127.0.0.1:1");  // the page itself never signs in
    open();
    EXPECT_TRUE(same(state_of(page->entry_1()), {"ada@example.org", false, false}));
    EXPECT_TRUE(same(state_of(page->entry_2()), {"saved pw", false, true}));
    // Clicking saved text clears nothing.
    click(kEmailField);
    click(kPasswordField);
    EXPECT_EQ(page->entry_1()->text(), "ada@example.org");
    EXPECT_EQ(page->entry_2()->text(), "saved pw");
    EXPECT_EQ(app.dialogs.count(), 0u);
}

TEST_F(LoginPageTest, NavigationLinks) {
    open();
    test::CaptureStdout out;
    click(kRegister);
    EXPECT_EQ(app.window->current_page(), PageKind::RegistrationPage);
    EXPECT_EQ(out.count_line("passed to register"), 1);
    // A link leads away from the login page, so the page is raised again before the next click.
    app.window->show_frame(PageKind::LoginPage);
    click(kForgot);
    EXPECT_EQ(app.window->current_page(), PageKind::ForgottenPassword);
    app.window->show_frame(PageKind::LoginPage);
    click(kBack);
    EXPECT_EQ(app.window->current_page(), PageKind::StartPage);
    // The capture spans the three links, so a count of one also shows that the other two do not
    // print this line.
    EXPECT_EQ(out.count_line("returning..."), 1);
}

TEST_F(LoginPageTest, TooManyAttemptsAreToldAsSuchNotAsAWrongPassword) {
    server::ServiceOptions o;
    o.attempts = {2, 0, 300};
    // A service of the test's own keeps these limits away from the AccountServer the other tests
    // sign in to.
    test::LocalService limited(test::Backend::sqlite, o);
    app.use_service(limited.url());
    open();
    page->entry_1()->setText("ada@example.com");
    page->entry_2()->setText("guess");
    click(kSignIn);
    click(kSignIn);
    // The first two guesses are answered as wrong passwords and share one error line.
    EXPECT_EQ(error_lines(), 1);
    EXPECT_EQ(app.dialogs.count(), 0u);
    click(kSignIn);
    // The third guess is turned away with a box instead, and the line from the earlier refusals
    // must go.
    EXPECT_EQ(error_lines(), 0);
    ASSERT_EQ(app.dialogs.count(), 1u);
    EXPECT_EQ(app.dialogs.last().title, "Error");
    // rfind with position 0 matches only at the start of the text, so this is a prefix test; the
    // waiting time that follows is left unchecked.
    EXPECT_EQ(app.dialogs.last().text.rfind("Too many attempts. Please try again in ", 0), 0u)
        << app.dialogs.last().text;
    EXPECT_EQ(app.window->current_page(), PageKind::LoginPage);
}

TEST_F(LoginPageTest, LogoutEmptiesBothFields) {
    const std::string email = test::fresh_email("logout");
    test::AccountServer::instance().register_account(email, "secret-pw", "Individual");
    open();
    page->entry_1()->setText(QString::fromStdString(email));
    page->entry_2()->setText("secret-pw");
    click(kSignIn);
    // Without a sign-in that really succeeded, the emptied fields below would say nothing about
    // logout.
    ASSERT_NE(page->user_data(), nullptr);
    logout(*app.window, app.services);
    app.window->show_frame(PageKind::LoginPage);
    // After logout the placeholder is readable, unlike the masked one on a fresh page.
    EXPECT_TRUE(same(state_of(page->entry_2()), {"Pass", true, false}))
        << show(state_of(page->entry_2()));
    EXPECT_EQ(page->entry_1()->text(), "Email");
    EXPECT_EQ(page->entry_1()->text_color(), QColor("grey"));
}

// A sign-in whose answer is held: the page shows it waits and stays free to use, and the
// answer lands as it would have at once.
TEST_F(LoginPageTest, ASignInThatWaitsShowsItAndLandsAsBefore) {
    const std::string email = test::fresh_email("held");
    test::AccountServer::instance().register_account(email, "held pw", "Individual");
    open();
    page->entry_1()->setText(QString::fromStdString(email));
    page->entry_2()->setText("held pw");
    // Must be set before the click, so that the sign-in is queued and counted by pending instead
    // of being answered at once.
    app.calls.hold = true;
    click(kSignIn);
    ASSERT_EQ(app.calls.pending(), 1);
    // An ASSERT, because the next line dereferences the cursor.
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    // Log In is greyed, told disabled, and idle while its call waits.
    ui::Canvas& c = *page->canvas();
    EXPECT_TRUE(c.waiting(page->sign_in_button()));
    EXPECT_TRUE(
        QAccessible::queryAccessibleInterface(c.control(page->sign_in_button()))->state().disabled);
    // A second click during the wait must not queue another sign-in, so pending stays at 1.
    click(kSignIn);
    EXPECT_EQ(app.calls.pending(), 1);
    EXPECT_EQ(app.window->current_page(), PageKind::LoginPage);
    EXPECT_EQ(page->user_data(), nullptr);

    app.calls.run_pending();
    // Qt keeps override cursors on a stack, so null here means that no wait cursor was left on it.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_FALSE(c.waiting(page->sign_in_button()));
    ASSERT_NE(page->user_data(), nullptr);
    EXPECT_EQ(app.window->current_page(), PageKind::TutorialPage);
    EXPECT_EQ(app.dialogs.count(), 0u);
}

// An answer that comes after the user left the page is dropped: no box, no line, no routing.
TEST_F(LoginPageTest, AnAnswerAfterTheUserLeftIsDroppedWithoutABox) {
    const std::string email = test::fresh_email("left");
    test::AccountServer::instance().register_account(email, "left pw", "Individual");
    // One round of the test: the kind of answer held back, the way the user leaves meanwhile, and
    // the page that must still be showing after the answer arrives.
    struct Case {
        const char* what;
        const char* password;  // the right one signs in, another is refused
        bool reachable;
        // The fixture is passed in, so the lambdas in the table need no captures.
        std::function<void(LoginPageTest&)> leave;
        PageKind where;
    };
    const std::vector<Case> cases = {
        {"back to the start page, refused", "wrong", true, [](LoginPageTest& t) { t.click(kBack); },
         PageKind::StartPage},
        {"to the registration page, unreachable", "left pw", false,
         [](LoginPageTest& t) { t.click(kRegister); }, PageKind::RegistrationPage},
        {"to the reset page, signed in", "left pw", true,
         [](LoginPageTest& t) { t.click(kForgot); }, PageKind::ForgottenPassword},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Chosen before open, because open starts the application anew for the round.
        app.use_service(c.reachable ? test::AccountServer::instance().base_url()
                                    : "http://127.0.0.1:1");
        open();
        // Boxes are compared with this starting count, not with zero: the unreachable round ends
        // with a click that raises a connection box, which may still be counted in the round after
        // it.
        const auto boxes = app.dialogs.count();
        page->entry_1()->setText(QString::fromStdString(email));
        page->entry_2()->setText(c.password);
        app.calls.hold = true;
        click(kSignIn);
        ASSERT_EQ(app.calls.pending(), 1);
        c.leave(*this);
        // Leaving the page ends the waiting display at once, although the answer is still pending.
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
        EXPECT_FALSE(page->canvas()->waiting(page->sign_in_button()));
        // The held answer arrives only now, with another page showing. In the last round it is a
        // successful sign-in, so the token check below covers more than a refusal.
        app.calls.run_pending();
        EXPECT_EQ(app.window->current_page(), c.where);
        EXPECT_FALSE(app.services.account->has_token());  // a dropped sign-in is signed out
        EXPECT_EQ(app.dialogs.count(), boxes);
        EXPECT_EQ(error_lines(), 0);
        EXPECT_EQ(page->user_data(), nullptr);
        EXPECT_EQ(app.session_file(), "<absent>");
        // Back on the page, Log In works again and lands at once.
        app.calls.hold = false;
        app.window->show_frame(PageKind::LoginPage);
        page->entry_2()->setText("wrong");
        click(kSignIn);
        // A reachable service refuses the wrong password with one line; an unreachable one raises
        // a box and leaves no line.
        EXPECT_EQ(error_lines(), c.reachable ? 1 : 0);
    }
}
