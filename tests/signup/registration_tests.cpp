// The registration page in the window, against the real account service on loopback and
// the SMTPS test server.
#include <gtest/gtest.h>

#include <QLineEdit>

#include "gui/signin/RegistrationPage.h"
#include "gui/ui/widgets.h"
#include "signup_fixture.h"
#include "support/capture_stdout.h"
#include "ui_steps.h"

using namespace stavora;
using namespace stavora::test;
using Json = nlohmann::ordered_json;

namespace {

// Opens the registration page in a complete window. Each object brings its own dialogs, request
// log and settings, so the loops below build one per row and no state carries over.
struct Registration : SignupApp {
    // Looked up in the window that the base class has built. The reference stays usable after the
    // window moves to another page, which the tests rely on to read the form afterwards.
    RegistrationPage& p = page<RegistrationPage>(PageKind::RegistrationPage);

    explicit Registration(std::string base_url = {}) : SignupApp(std::move(base_url)) {
        window->show_frame(PageKind::RegistrationPage);
    }

    // Puts the same password into both fields, so the check on the confirmation passes. The text
    // is set directly and not typed, so no focus change is involved, and an empty number leaves
    // that field blank.
    void fill(const std::string& first, const std::string& last, const std::string& email,
              const std::string& password, const std::string& number = "") {
        p.entry_1()->setText(QString::fromStdString(first));
        p.entry_2()->setText(QString::fromStdString(last));
        p.entry_3()->setText(QString::fromStdString(email));
        p.entry_5()->setText(QString::fromStdString(password));
        p.entry_4()->setText(QString::fromStdString(password));
        p.employees_entry()->setText(QString::fromStdString(number));
    }
    // The click runs the checks, the request and the message box before it returns, so results can
    // be read on the next line. The welcome mail alone finishes later.
    void submit() { p.submit_button()->click(); }
    std::vector<Json> registered() const { return sent_to("/api/register"); }
};

}  // namespace

// One sign may stand directly before the digits and blanks may surround the whole, but nothing
// else is taken. The limits are exact: 9223372036854775807 is the largest value, one more gives no
// value instead of wrapping, and the smallest negative number must still be read although its
// positive twin does not fit.
TEST(EmployeesNumber, DecimalWholeNumbersWithSignAndBlanks) {
    struct Case {
        const char* text;
        std::optional<long long> value;
    } cases[] = {
        {"12", 12},
        {" 7 ", 7},
        {"\t7\t", 7},
        {"-3", -3},
        {"+4", 4},
        {"0", 0},
        {"007", 7},
        {"-9223372036854775808", std::numeric_limits<long long>::min()},
        {"9223372036854775807", std::numeric_limits<long long>::max()},
        {"abc", std::nullopt},
        {"1.5", std::nullopt},
        {"1 2", std::nullopt},
        {"+", std::nullopt},
        {"- 3", std::nullopt},
        {" ", std::nullopt},
        {"12a", std::nullopt},
        {"0x10", std::nullopt},
        {"1e3", std::nullopt},
        {"\xd9\xa3", std::nullopt},  // an Arabic-Indic digit
        {"9223372036854775808", std::nullopt},
    };
    for (auto& c : cases)
        EXPECT_EQ(parse_employees_number(c.text), c.value) << '"' << c.text << '"';
}

// The checks in their order; a row either stops with a box before anything is sent, or
// registers with the number as sent.
TEST(RegistrationChecks, BoxesInOrderAndTheNumberAsSent) {
    // The rows fix the order of the checks. " abc" without a type complains about the integer, so
    // parsing comes first. "0" without a type complains about corporate accounts, so that check
    // comes before both the minimum of 1 and the missing type. An empty number skips the number
    // checks, and just then is the missing type reported.
    struct Case {
        const char* number;
        const char* type;  // "" = none chosen
        const char* box;   // "" = registers
        // For rows that register, no value means that null is sent. Rows that end in a box never
        // reach it.
        std::optional<long long> sent;
    } cases[] = {
        {"12", "Corporal", "", 12},
        {" 7 ", "Corporal", "", 7},
        {"1", "Corporal", "", 1},
        {"-3", "Corporal", "The number of employees must be at least 1.", {}},
        {" 0 ", "Corporal", "The number of employees must be at least 1.", {}},
        {"0", "Individual", "Employees are only for corporate accounts", {}},
        {"0", "", "Employees are only for corporate accounts", {}},
        {"", "Corporal", "", std::nullopt},
        {"", "Individual", "", std::nullopt},
        {"abc", "Corporal", "abc isn't an integer.", {}},
        {" abc", "", " abc isn't an integer.", {}},  // the number check comes first
        {" ", "Corporal", "  isn't an integer.", {}},
        {"12", "Individual", "Employees are only for corporate accounts", {}},
        {"12", "", "Employees are only for corporate accounts", {}},
        {"", "", "Invalid account type. Please choose from the list.", {}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(std::string("number '") + c.number + "', type '" + c.type + "'");
        Registration app;
        // A new address per row, so no row is refused because an earlier one registered the same
        // account.
        const std::string email = fresh_address("check");
        app.fill("Ada", "Byron", email, "pw-123", c.number);
        // An empty type leaves the list untouched, which is how a user skips the choice.
        if (*c.type) choose_from_list(app.p.account_type_list(), c.type);
        CaptureStdout out;
        app.submit();
        if (*c.box) {
            ASSERT_EQ(app.dialogs.count(), 1u);
            EXPECT_EQ(app.dialogs.last().kind, "error");
            EXPECT_EQ(app.dialogs.last().title, "Registration Error");
            EXPECT_EQ(app.dialogs.last().text, c.box);
            // No request at all may have gone out, not merely no registration: the checks run
            // before the service is involved.
            EXPECT_TRUE(app.http.calls.empty());
            EXPECT_EQ(out.text(), "");
            // The text is compared as typed, blanks included, so the user can correct it after the
            // box.
            EXPECT_EQ(app.p.employees_entry()->text().toStdString(), c.number);  // fields kept
            EXPECT_EQ(app.window->current_page(), PageKind::RegistrationPage);
        } else {
            auto sent = app.registered();
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0]["account_type"], c.type);
            EXPECT_EQ(sent[0]["active"], 0);
            if (c.sent) {
                EXPECT_EQ(sent[0]["employees_number"], *c.sent);
                // A new corporate account starts with all its places free: with 12 employees,
                // active is 0 and available is 12.
                EXPECT_EQ(sent[0]["available"], *c.sent);
            } else {
                // An empty field goes out as null and not as 0, in both keys.
                EXPECT_TRUE(sent[0]["employees_number"].is_null());
                EXPECT_TRUE(sent[0]["available"].is_null());
            }
            EXPECT_EQ(app.dialogs.last().title, "Account Created Successfully");
        }
    }
}

TEST(RegistrationPage, SuccessPrintsRegistersMailsThenLeadsToLogin) {
    Registration app;
    const std::string email = fresh_address("ada");
    app.fill("Ada", "Byron", email, "s3cret-Pass!", "12");
    choose_from_list(app.p.gender_list(), "Female");
    choose_from_list(app.p.account_type_list(), "Corporal");
    PageKind shown_under_box{};
    // Notes which page is in front at the moment the box opens. After submit() returns the box is
    // closed and the window has moved on, so this could not be seen from outside.
    app.dialogs.on_box = [&](const RecordingDialogs::Box&) {
        shown_under_box = app.window->current_page();
    };

    CaptureStdout out;
    app.submit();
    ASSERT_EQ(app.dialogs.count(), 1u);
    EXPECT_EQ(app.dialogs.last().kind, "info");
    EXPECT_EQ(app.dialogs.last().title, "Account Created Successfully");
    EXPECT_EQ(app.dialogs.last().text, "You may now proceed to log in.");
    EXPECT_EQ(shown_under_box,
              PageKind::RegistrationPage);  // the login page comes when the box is closed
    EXPECT_EQ(app.window->current_page(), PageKind::LoginPage);
    // The form keeps no password: both fields show their placeholders again.
    auto& form = app.page<RegistrationPage>(PageKind::RegistrationPage);
    // The field numbers run against the order on the page: entry_4 is the password and entry_5 its
    // confirmation.
    EXPECT_EQ(form.entry_4()->text(), "Password");
    EXPECT_EQ(form.entry_5()->text(), "Confirm password");

    auto sent = app.registered();
    ASSERT_EQ(sent.size(), 1u);
    // Compares the written-out text, and this Json type keeps insertion order, so the order of
    // keys is checked along with the values. The confirmation and the age group are not part of
    // the request.
    EXPECT_EQ(sent[0].dump(), Json({{"first_name", "Ada"},
                                    {"last_name", "Byron"},
                                    {"gender", "Female"},
                                    {"email", email},
                                    {"password", "s3cret-Pass!"},
                                    {"account_type", "Corporal"},
                                    {"employees_number", 12},
                                    {"active", 0},
                                    {"available", 12}})
                                  .dump());
    // The mail is sent in the background and its outcome is printed later, so events are processed
    // until the line appears. Comparing the output earlier would miss its last line.
    ASSERT_TRUE(pump_until([&] { return out.contains("Email sent successfully"); }));
    // The complete output is compared, so an added, missing or reordered line fails here. The
    // gender is printed without a label.
    EXPECT_EQ(out.text(), "First Name: Ada\nLast Name: Byron\nEmail: " + email +
                              "\nFemale\nAccount Type: Corporal\nNumber of employes 12\n"
                              "User created successfully!\nSigned in\nEmail sent successfully\n");
    // The typed password must not show up in what the page prints.
    EXPECT_EQ(out.text().find("s3cret"), std::string::npos);

    auto mails = app.smtp.mails_to(email);
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0]["headers"]["Subject"], "Account Created Successfully");
    EXPECT_EQ(mails[0]["parts"][0]["charset"], "us-ascii");
    EXPECT_EQ(mails[0]["parts"][0]["text"],
              "Hello Ada,\r\n\r\nYour account has been created successfully. You can now log in "
              "using your email and password.\r\n\r\nBest regards,\r\nStavora");
    // The account exists with that password; the page keeps what was typed.
    EXPECT_TRUE(app.client->login_to_api(email, "s3cret-Pass!"));
    // Only the password fields are reset by a success; the name and the chosen type stay.
    EXPECT_EQ(app.p.entry_1()->text(), "Ada");
    EXPECT_EQ(app.p.Account_Type(), "Corporal");
}

TEST(RegistrationPage, NonAsciiFirstNameGivesAUtf8WelcomeMail) {
    Registration app;
    const std::string email = fresh_address("zoe");
    // Both names hold non-ASCII letters, but the mail greets by first name, so the first name is
    // what turns the mail into UTF-8.
    app.fill("Zo\xc3\xab", "M\xc3\xbcller", email, "pw-zoe");
    choose_from_list(app.p.account_type_list(), "Individual");
    CaptureStdout out;
    app.submit();
    ASSERT_TRUE(pump_until([&] { return out.contains("Email sent successfully"); }));
    auto mails = app.smtp.mails_to(email);
    ASSERT_EQ(mails.size(), 1u);
    auto& part = mails[0]["parts"][0];
    EXPECT_EQ(part["charset"], "utf-8");
    EXPECT_EQ(part["transfer_encoding"], "base64");
    EXPECT_EQ(part["text"], to_crlf(welcome_mail_body("Zo\xc3\xab")));
    // The 15 are bytes: 6 for "Hello " with its blank, 2 for "Zo", 2 for the e with dots, 1 for
    // the comma and 4 for the two line ends.
    EXPECT_EQ(part["text"].get<std::string>().substr(0, 15), "Hello Zo\xc3\xab,\r\n\r\n");
}

TEST(RegistrationPage, TakenAddressIsRefusedAndThePageStays) {
    Registration app;
    const std::string email = fresh_address("taken");
    // Takes the address through the client directly, without the page. The capture starts after
    // this, so its output does not mix with that of the form.
    ASSERT_TRUE(
        app.client->register_to_api("A", "B", "", email, "pw", "Individual", std::nullopt).ok());
    app.fill("Ada", "Byron", email, "pw2");
    choose_from_list(app.p.account_type_list(), "Individual");
    CaptureStdout out;
    app.submit();
    ASSERT_EQ(app.dialogs.count(), 1u);
    EXPECT_EQ(app.dialogs.last().kind, "error");
    EXPECT_EQ(app.dialogs.last().title, "Registration Error");
    EXPECT_EQ(app.dialogs.last().text, "That email already exists!");
    EXPECT_EQ(app.window->current_page(), PageKind::RegistrationPage);
    // The form's own lines are printed ahead of these two, so the pair is searched for and not
    // compared with the whole output.
    EXPECT_NE(out.text().find("That email already exists!\nError registering\n"),
              std::string::npos);
    // A refused registration must not send a welcome mail to the owner of the existing account.
    EXPECT_TRUE(app.smtp.mails_to(email).empty());
}

TEST(RegistrationPage, UnreachableServiceGivesTheConnectionBox) {
    // A service that is down, and none configured at all: both are unreachable.
    for (const bool configured : {true, false}) {
        SCOPED_TRACE(configured ? "down" : "not configured");
        // Both rows begin with an address where no service answers; the second row then swaps the
        // client for one without any address. The user sees the same single box either way.
        Registration app("http://127.0.0.1:1");
        if (!configured) app.services.account = &app.account;  // the fixture's unconfigured client
        app.fill("Ada", "Byron", fresh_address("offline"), "pw");
        choose_from_list(app.p.account_type_list(), "Individual");
        app.submit();
        ASSERT_EQ(app.dialogs.count(), 1u);
        EXPECT_EQ(app.dialogs.last().title, "Connection Error");
        EXPECT_EQ(app.dialogs.last().text, "Please check your internet connection and try again.");
        EXPECT_EQ(app.window->current_page(), PageKind::RegistrationPage);
    }
}

TEST(RegistrationPage, WrongMailPasswordIsOnlyPrintedAndTheRegistrationStands) {
    Registration app;
    // Changed after the window is built and still takes effect, because the sender reads its
    // settings at each send.
    app.settings.set(setting::smtp_password, "wrong-mail-password");
    const std::string email = fresh_address("nomail");
    app.fill("Ada", "Byron", email, "pw");
    choose_from_list(app.p.account_type_list(), "Individual");
    CaptureStdout out;
    app.submit();
    // The registration does not wait for the mail, so the success box and the move to the login
    // page come first and the failure is printed afterwards.
    EXPECT_EQ(app.dialogs.last().title, "Account Created Successfully");
    EXPECT_EQ(app.window->current_page(), PageKind::LoginPage);
    ASSERT_TRUE(pump_until([&] { return out.contains("Failed to send email: Login denied"); }))
        << out.text();
    EXPECT_EQ(app.dialogs.count(), 1u);  // the user is not told
    EXPECT_EQ(out.text().find("wrong-mail-password"), std::string::npos);
}

TEST(RegistrationPage, UntouchedFormSendsThePlaceholders) {
    Registration app;
    choose_from_list(app.p.account_type_list(), "Individual");
    // The placeholders are ordinary text in the fields, so they are sent like typed values.
    // "Password" and "Confirm password" differ, yet the form passes, because two untouched fields
    // are not compared.
    app.submit();
    auto sent = app.registered();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["first_name"], "First name");
    EXPECT_EQ(sent[0]["last_name"], "Last name");
    EXPECT_EQ(sent[0]["email"], "Email");
    EXPECT_EQ(sent[0]["password"], "Password");
    EXPECT_EQ(sent[0]["gender"], "");
}

// The confirmation is compared once either password field holds typed text.
TEST(RegistrationPage, ConfirmationMustMatchThePassword) {
    // One typed field is enough to start the comparison. With "pw-1" and an untouched
    // confirmation, the placeholder counts as different and the form is refused; with both
    // untouched it registers.
    struct Case {
        const char* password;  // nullptr: left untouched
        const char* confirmation;
        bool registers;
    } cases[] = {
        {"pw-1", "pw-1", true},   {"pw-1", "pw-2", false},  {"pw-1", nullptr, false},
        {nullptr, "pw-1", false}, {nullptr, nullptr, true},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(std::string(c.password ? c.password : "-") + " / " +
                     (c.confirmation ? c.confirmation : "-"));
        Registration app;
        // The names may stay at their placeholders, but the address must be new in each row, or a
        // second registering row would be refused as taken.
        app.p.entry_3()->setText(QString::fromStdString(fresh_address("confirm")));
        if (c.password) app.p.entry_4()->setText(c.password);
        if (c.confirmation) app.p.entry_5()->setText(c.confirmation);
        choose_from_list(app.p.account_type_list(), "Individual");
        app.submit();
        // Counts requests sent, so a mismatch must stop the form before the service is asked.
        EXPECT_EQ(app.registered().size(), c.registers ? 1u : 0u);
        if (!c.registers) {
            EXPECT_EQ(app.dialogs.last().title, "Registration Error");
            EXPECT_EQ(app.dialogs.last().text, "The passwords do not match.");
        }
    }
}

TEST(RegistrationPage, ListsTakeOnlyChoicesFromTheDropDown) {
    Registration app;
    // Focus and key events go to an active window, so the window must be shown before anything is
    // typed.
    ASSERT_TRUE(show_active(app.window.get()));
    EXPECT_EQ(app.p.gender_list()->currentText(), "");
    EXPECT_EQ(app.p.account_type_list()->currentText(), "");
    // The age group has a preset choice, unlike the other two lists, which begin empty to force a
    // deliberate one.
    EXPECT_EQ(app.p.age_group_list()->currentText(), "18-24");
    QStringList ages;
    for (int i = 0; i < app.p.age_group_list()->count(); ++i)
        ages << app.p.age_group_list()->itemText(i);
    EXPECT_EQ(ages, (QStringList{"18-24", "24-34", "35-44", "45-54", "55+"}));

    // "Corporal" is a valid entry letter for letter, yet typing it must not count as choosing it.
    type_into_list(app.p.account_type_list(), "Corporal");
    type_into_list(app.p.gender_list(), "Male");
    QTest::keyClick(app.p.gender_list(), Qt::Key_Down);  // arrows on the closed box
    app.p.entry_3()->setFocus();                         // leaving a box with typed text
    EXPECT_EQ(app.p.Account_Type(), "");
    EXPECT_EQ(app.p.sex(), "");
    // An editable Qt combo box can add typed text as a new item, so the item count is checked as
    // well as the value.
    EXPECT_EQ(app.p.account_type_list()->count(), 2);  // nothing typed became an item
    app.submit();
    // After all the typing the form still sees no account type and stops at that check.
    EXPECT_EQ(app.dialogs.last().text, "Invalid account type. Please choose from the list.");

    choose_from_list(app.p.gender_list(), "Prefer not to say");
    choose_from_list(app.p.account_type_list(), "Corporal");
    // Typing another valid entry over a real choice must not replace it either.
    type_into_list(app.p.account_type_list(), "Individual");  // the last choice stays
    EXPECT_EQ(app.p.sex(), "Prefer not to say");
    EXPECT_EQ(app.p.Account_Type(), "Corporal");
}

TEST(RegistrationPage, PlaceholdersClearOnFocusAndComeBackWhenEmpty) {
    Registration app;
    // The clearing hangs on focus events, which need an active window.
    ASSERT_TRUE(show_active(app.window.get()));
    RegistrationPage& p = app.p;
    const QColor ink("#000716");
    // Placeholder and typed text share one colour, so the colour gives no hint whether a field was
    // touched.
    for (ui::Entry* e : {p.entry_1(), p.entry_2(), p.entry_3(), p.entry_4(), p.entry_5()})
        EXPECT_EQ(e->text_color(), ink);
    EXPECT_EQ(p.entry_4()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(p.entry_5()->echoMode(), QLineEdit::Password);
    // The field is masked, so its placeholder looks like a password of eight characters on screen.
    EXPECT_EQ(p.entry_4()->text(), "Password");  // masked, but held as text
    EXPECT_EQ(p.entry_5()->text(), "Confirm password");
    EXPECT_EQ(p.employees_entry()->text(), "");

    QTest::mouseClick(p.entry_1(), Qt::LeftButton);
    EXPECT_EQ(p.entry_1()->text(), "");
    QTest::keyClicks(p.entry_1(), "Ada");
    QTest::keyClick(p.entry_1(), Qt::Key_Tab);  // the keyboard clears the next one too
    EXPECT_TRUE(p.entry_2()->hasFocus());
    EXPECT_EQ(p.entry_1()->text(), "Ada");
    EXPECT_EQ(p.entry_2()->text(), "");
    QTest::keyClick(p.entry_2(), Qt::Key_Tab);
    // Left empty, so the placeholder returns, while entry_1 above kept its typed text.
    EXPECT_EQ(p.entry_2()->text(), "Last name");
    EXPECT_TRUE(p.gender_list()->hasFocus());  // the focus order is the creation order
    QTest::keyClick(p.gender_list(), Qt::Key_Tab);
    EXPECT_TRUE(p.entry_3()->hasFocus());
    QTest::keyClick(p.entry_3(), Qt::Key_Tab);
    // Tab goes from the address to entry_5 before entry_4, so the order of creating the widgets
    // must be kept when the form is changed.
    EXPECT_TRUE(p.entry_5()->hasFocus());  // the confirmation lies above the password
    EXPECT_EQ(p.entry_5()->text(), "");
    EXPECT_EQ(p.entry_3()->text(), "Email");
    EXPECT_EQ(p.entry_1()->text_color(), ink);  // the colour never changes
}

TEST(RegistrationPage, BackButtonLeadsToTheStartPage) {
    Registration app;
    CaptureStdout out;
    // Pressed through the canvas at a point, so this also depends on where the button is drawn:
    // moving it needs new coordinates here.
    EXPECT_TRUE(app.p.canvas()->press(135, 75));
    EXPECT_EQ(app.window->current_page(), PageKind::StartPage);
    EXPECT_EQ(out.text(), "returning...\n");
}

TEST(RegistrationPage, TooManyRegistrationsAreToldAsSuch) {
    server::ServiceOptions o;
    o.attempts = {0, 1, 300};
    // Declared before the app, so the service is still running while the app is taken down.
    LocalService limited(Backend::sqlite, o);
    Registration app(limited.url());
    // Chosen once for both submissions, since a successful registration keeps the account type.
    choose_from_list(app.p.account_type_list(), "Individual");
    app.fill("Ada", "Byron", fresh_address("many"), "pw-1");
    app.submit();
    ASSERT_EQ(app.dialogs.last().title, "Account Created Successfully");
    // The success led to the login page, so the form is brought back first. It is also filled
    // again, because the password fields were reset.
    app.window->show_frame(PageKind::RegistrationPage);
    // The second address is new as well, so the refusal comes from the limit on attempts and not
    // from a taken address.
    app.fill("Eve", "Byron", fresh_address("many"), "pw-2");
    app.submit();
    EXPECT_EQ(app.dialogs.last().title, "Error");
    // rfind with position 0 matches at the very start and nowhere else, which makes it a prefix
    // test. The waiting time after it varies and is left open.
    EXPECT_EQ(app.dialogs.last().text.rfind("Too many attempts. Please try again in ", 0), 0u)
        << app.dialogs.last().text;
    // Too many attempts must not look like a problem with what the user typed, so the box for form
    // errors stays away.
    EXPECT_EQ(app.dialogs.count("Registration Error"), 0u);
    EXPECT_EQ(app.window->current_page(), PageKind::RegistrationPage);
}
