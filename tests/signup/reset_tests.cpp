// The password reset page in the window: the real account service on loopback, the codes
// as they arrive at the SMTPS test server; a fake service for answers it never gives.
#include <gtest/gtest.h>
#include <httplib.h>

#include <QImage>
#include <QLineEdit>
#include <QTest>
#include <algorithm>
#include <regex>
#include <set>
#include <thread>

#include "core/account/answers.h"
#include "gui/shell/session.h"
#include "gui/signin/ForgottenPassword.h"
#include "gui/ui/widgets.h"
#include "signup_fixture.h"
#include "support/canned_service.h"
#include "support/capture_stdout.h"
#include "ui_steps.h"

using namespace stavora;
using namespace stavora::test;

namespace {

std::string lower_case(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

struct Reset : SignupApp {
    ForgottenPassword& p = page<ForgottenPassword>(PageKind::ForgottenPassword);

    explicit Reset(std::string base_url = {}) : SignupApp(std::move(base_url)) {
        window->show_frame(PageKind::ForgottenPassword);
    }

    std::string new_account(const std::string& password = "old-pass") {
        const std::string email = fresh_address("reset");
        EXPECT_TRUE(
            client->register_to_api("Ada", "Byron", "", email, password, "Individual", std::nullopt)
                .ok());
        return email;
    }
    void send_code_to(const std::string& email) {
        p.entry_1()->setText(QString::fromStdString(email));
        p.send_code_button()->click();
    }
    // Waits for the n-th "Code Sent" box and returns the code of the n-th mail to that address.
    std::string code_mailed_to(const std::string& email, std::size_t n = 1) {
        EXPECT_TRUE(pump_until([&] { return dialogs.count("Code Sent") >= n; }))
            << dialogs.last().text;
        auto mails = smtp.mails_to(email);
        if (mails.size() < n) return "";
        auto& m = mails[n - 1];
        EXPECT_EQ(m["headers"]["Subject"], "Password Reset Code");
        const std::string text = m["parts"][0]["text"];
        std::smatch match;
        EXPECT_TRUE(std::regex_match(text, match, std::regex("Your reset code is: ([A-Z0-9]{6})")))
            << text;
        return match.size() > 1 ? match[1].str() : "";
    }
    void verify(const std::string& code) {
        p.entry_2()->setText(QString::fromStdString(code));
        p.verify_code_button()->click();
    }
    void reset_to(const std::string& password) {
        p.entry_3()->setText(QString::fromStdString(password));
        p.reset_password_button()->click();
    }
    bool signs_in(const std::string& email, const std::string& password) {
        AccountClient fresh(curl, service.url(), clock);
        return fresh.login_to_api(email, password).ok();
    }
    void save_render(const char* name) {
        if (const char* dir = std::getenv("STAVORA_RENDER_DIR"))
            p.grab().save(QString(dir) + "/" + name + ".png");
    }
};

// A service that speaks only the basic reset calls: the address check says yes,
// the reset-code calls are not there (the page then draws, mails and checks the code).
struct FakeService : CannedService {
    FakeService() {
        answer("/api/check-email", 200, R"({"exists": true})");
        answer("/api/request_reset_code", 404, R"({"error": "Not found"})");
        answer("/api/verify_reset_code", 404, R"({"error": "Not found"})");
    }
    using CannedService::answer;
};

}  // namespace

TEST(ResetCode, SixCharactersFromTheWholeAlphabet) {
    std::set<char> seen;
    std::set<std::string> codes;
    for (int i = 0; i < 2000; ++i) {
        const std::string code = draw_reset_code();
        ASSERT_TRUE(std::regex_match(code, std::regex("[A-Z0-9]{6}"))) << code;
        seen.insert(code.begin(), code.end());
        codes.insert(code);
    }
    EXPECT_EQ(seen.size(), 36u);     // every character can come
    EXPECT_GT(codes.size(), 1990u);  // and codes do not repeat in practice
}

TEST(ResetPage, FullFlowSendVerifyResetThenLogin) {
    Reset app;
    const std::string email = app.new_account("old-pass");
    EXPECT_EQ(app.p.entry_2(), nullptr);

    CaptureStdout out;
    app.send_code_to(email);
    // The service made and mailed the code: the code step and the box follow its answer.
    ASSERT_NE(app.p.entry_2(), nullptr);
    EXPECT_TRUE(app.p.entry_2()->isVisibleTo(&app.p));
    EXPECT_EQ(app.p.entry_2()->text(), "");
    EXPECT_EQ(app.p.canvas()->text(app.p.code_text()), "Enter the code sent to your email:");
    EXPECT_EQ(app.p.entry_3(), nullptr);
    EXPECT_EQ(app.sent_to("/api/request_reset_code").size(), 1u);

    const std::string code = app.code_mailed_to(email);
    ASSERT_EQ(code.size(), 6u);
    EXPECT_EQ(app.dialogs.last().kind, "info");
    EXPECT_EQ(app.dialogs.last().text, "A reset code has been sent to your email.");
    // Without the service's proof the same reset is refused.
    {
        AccountClient bare(app.curl, app.service.url(), app.clock);
        auto r = bare.change_password_by_email(email, "taken-over");
        EXPECT_EQ(r.status(), 403);
        EXPECT_EQ(r.message(), "A valid reset code is required");
    }

    // Another code is refused; the mailed one in lower case with blanks around it is the
    // same code, sent as it was drawn.
    for (const std::string& wrong : {std::string(code == "000000" ? "111111" : "000000"),
                                     code.substr(0, 5) + " " + code.substr(5)}) {
        app.verify(wrong);
        EXPECT_EQ(app.dialogs.last().title, "Invalid Code");
        EXPECT_EQ(app.dialogs.last().text, "The code you entered is incorrect.");
    }
    EXPECT_EQ(app.p.entry_3(), nullptr);
    app.verify(" " + lower_case(code) + "\t");
    ASSERT_NE(app.p.entry_3(), nullptr);
    EXPECT_EQ(app.sent_to("/api/verify_reset_code").back()["code"], code);
    EXPECT_TRUE(app.p.entry_3()->isVisibleTo(&app.p));
    // Masked like every password field; the placeholder still reads.
    EXPECT_EQ(app.p.entry_3()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(app.p.entry_3()->placeholderText(), "New Password");
    EXPECT_EQ(app.p.canvas()->text(app.p.new_password_text()), "Enter your new password:");
    {  // a picture of the three steps, without the code in it
        const QString typed = app.p.entry_2()->text();
        app.p.entry_2()->clear();
        app.save_render("ForgottenPassword-steps");
        app.p.entry_2()->setText(typed);
    }

    PageKind under_box{};
    app.dialogs.on_box = [&](const RecordingDialogs::Box&) {
        under_box = app.window->current_page();
    };
    app.reset_to("new-pass-42");
    EXPECT_EQ(app.dialogs.count("Password Reset"), 1u);
    EXPECT_EQ(app.dialogs.last().kind, "info");
    EXPECT_EQ(app.dialogs.last().text, "Your password has been successfully reset.");
    EXPECT_EQ(under_box, PageKind::ForgottenPassword);
    EXPECT_EQ(app.window->current_page(), PageKind::LoginPage);
    EXPECT_TRUE(app.signs_in(email, "new-pass-42"));
    EXPECT_FALSE(app.signs_in(email, "old-pass"));

    const auto sent = app.sent_to("/api/change_password_by_email");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["email"], email);
    EXPECT_EQ(sent[0]["new_password"], "new-pass-42");
    EXPECT_FALSE(sent[0].value("reset_token", "").empty());
    EXPECT_NE(out.text().find("Response status code: 200\nResponse text: "), std::string::npos);
    EXPECT_NE(out.text().find("Response JSON: "), std::string::npos);
    // Neither the code nor the new password is printed.
    EXPECT_EQ(out.text().find("new-pass-42"), std::string::npos);
    EXPECT_EQ(out.text().find(code), std::string::npos);

    EXPECT_EQ(out.text().find(sent[0]["reset_token"].get<std::string>()), std::string::npos);

    // Coming back: the three steps, the code and the new password no longer on screen.
    app.window->show_frame(PageKind::ForgottenPassword);
    EXPECT_EQ(app.p.entry_1()->text().toStdString(), email);
    EXPECT_EQ(app.p.entry_2()->text(), "");
    EXPECT_EQ(app.p.entry_3()->text(), "");
    EXPECT_TRUE(app.p.entry_3()->isVisibleTo(&app.p));
}

// Return in each step's field runs that step, as its button does.
TEST(ResetPage, ReturnInEachFieldRunsItsStep) {
    Reset app;
    const std::string email = app.new_account("old-pass");
    auto press_return = [](QLineEdit* field) { QTest::keyClick(field, Qt::Key_Return); };
    app.p.entry_1()->setText(QString::fromStdString(email));
    press_return(app.p.entry_1());
    const std::string code = app.code_mailed_to(email);
    ASSERT_EQ(code.size(), 6u);
    ASSERT_NE(app.p.entry_2(), nullptr);
    app.p.entry_2()->setText(QString::fromStdString(code));
    press_return(app.p.entry_2());
    ASSERT_TRUE(pump_until([&] { return app.p.entry_3() != nullptr; }));
    app.p.entry_3()->setText("new-pass-43");
    press_return(app.p.entry_3());
    ASSERT_TRUE(pump_until([&] { return app.dialogs.count("Password Reset") == 1; }));
    EXPECT_EQ(app.dialogs.last().text, "Your password has been successfully reset.");
    EXPECT_TRUE(app.signs_in(email, "new-pass-43"));
}

TEST(ResetPage, ASecondCodeReplacesTheFirstAndWithdrawsTheVerification) {
    Reset app;
    const std::string email = app.new_account();
    app.send_code_to(email);
    const std::string first = app.code_mailed_to(email, 1);
    app.verify(first);
    ASSERT_TRUE(app.p.entry_3() && app.p.entry_3()->isVisibleTo(&app.p));
    app.p.entry_2()->setText("something");

    app.send_code_to(email);
    const std::string second = app.code_mailed_to(email, 2);
    EXPECT_EQ(app.p.entry_2()->text(), "");              // the code step again, emptied
    EXPECT_FALSE(app.p.entry_3()->isVisibleTo(&app.p));  // no reset before the new code is verified
    EXPECT_FALSE(app.p.reset_password_button()->isVisibleTo(&app.p));
    EXPECT_EQ(app.p.new_password_text(), 0);
    if (first != second) {
        app.verify(first);
        EXPECT_EQ(app.dialogs.last().title, "Invalid Code");
        EXPECT_FALSE(app.p.entry_3()->isVisibleTo(&app.p));
    }
    app.verify(second);
    EXPECT_TRUE(app.p.entry_3()->isVisibleTo(&app.p));
    EXPECT_EQ(app.p.entry_3()->text(), "");
}

TEST(ResetPage, TheResetGoesToTheAddressThatReceivedTheCode) {
    Reset app;
    const std::string a = app.new_account("pass-a"), b = app.new_account("pass-b");
    save_session(app.credentials, b, "pass-b", app.workdir.path() / kSessionFile);
    app.send_code_to(a);
    const std::string code = app.code_mailed_to(a);
    app.p.entry_1()->setText(QString::fromStdString(b));  // changed after the code was sent
    app.verify(code);
    app.reset_to("pass-new");
    EXPECT_EQ(app.dialogs.last().title, "Password Reset");
    EXPECT_TRUE(app.signs_in(a, "pass-new"));
    EXPECT_TRUE(app.signs_in(b, "pass-b"));
    EXPECT_TRUE(app.smtp.mails_to(b).empty());
    // The saved session is another address's: its password stays.
    EXPECT_EQ(app.credentials.entries.at(b), "pass-b");
}

TEST(ResetPage, ACompletedResetReplacesTheSavedPasswordOfItsAddress) {
    Reset app;
    const std::string a = app.new_account("pass-a");
    save_session(app.credentials, a, "pass-a", app.workdir.path() / kSessionFile);
    app.send_code_to(a);
    app.verify(app.code_mailed_to(a));
    app.reset_to("pass-new");
    EXPECT_EQ(app.dialogs.last().title, "Password Reset");
    // The next start signs in with the reset password.
    EXPECT_EQ(app.credentials.entries.at(a), "pass-new");
}

TEST(ResetPage, EmptyFieldsAndPlaceholdersDoNothing) {
    Reset app;
    ui::Entry* e = app.p.entry_1();
    EXPECT_EQ(e->text(), "");
    EXPECT_EQ(e->placeholderText(), "Email");
    ASSERT_TRUE(show_active(app.window.get()));
    e->setFocus();
    EXPECT_EQ(e->placeholderText(), "");  // not shown while focused
    e->clearFocus();
    EXPECT_EQ(e->placeholderText(), "Email");  // back when left empty
    app.p.send_code_button()->click();
    EXPECT_TRUE(app.http.calls.empty());
    EXPECT_EQ(app.p.entry_2(), nullptr);

    const std::string email = app.new_account();
    app.send_code_to(email);
    app.code_mailed_to(email);
    EXPECT_EQ(app.p.entry_2()->placeholderText(), "Code");
    const auto boxes = app.dialogs.count();
    app.p.verify_code_button()->click();  // empty code: nothing, not even "Invalid Code"
    EXPECT_EQ(app.dialogs.count(), boxes);
}

TEST(ResetPage, UnknownAddressGetsItsBoxAndNoCode) {
    Reset app;
    const std::string nobody = fresh_address("nobody");
    app.send_code_to(nobody);
    ASSERT_EQ(app.dialogs.count(), 1u);
    EXPECT_EQ(app.dialogs.last().kind, "error");
    EXPECT_EQ(app.dialogs.last().title, "Email Not Found");
    EXPECT_EQ(app.dialogs.last().text, "The email address does not exist in our records.");
    EXPECT_EQ(app.p.entry_2(), nullptr);
    EXPECT_EQ(app.p.reset_address(), "");
    EXPECT_TRUE(app.smtp.mails_to(nobody).empty());
}

// The service's answer cannot tell a failed mail (it would tell which addresses have an
// account): the page goes on as for a sent code, no mail arrives, the service logs the failure.
TEST(ResetPage, AFailedServiceMailLooksSentAndMissingMailSettingsAreShown) {
    {
        Reset app;
        app.service_mail->password = "wrong-mail-password";  // the service's mail account
        const std::string email = app.new_account();
        app.send_code_to(email);
        EXPECT_TRUE(pump_until([&] { return app.dialogs.count("Code Sent") >= 1; }));
        EXPECT_EQ(app.dialogs.count("Error"), 0u);
        EXPECT_TRUE(app.smtp.mails_to(email).empty());
        const auto log = app.service.log_lines();
        EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& l) {
            return l.find("reset code mail for account") != std::string::npos;
        }));
        for (auto& line : log) EXPECT_EQ(line.find("wrong-mail-password"), std::string::npos);
    }
    {
        LocalService plain(Backend::sqlite, SignupApp::unlimited());
        Reset app(plain.url());
        const std::string email = fresh_address("nomail");
        ASSERT_TRUE(
            app.client->register_to_api("A", "B", "", email, "pw", "Individual", std::nullopt)
                .ok());
        app.send_code_to(email);
        ASSERT_EQ(app.dialogs.count("Error"), 1u);
        EXPECT_EQ(app.dialogs.last().text,
                  "Failed to send email: Password reset by mail is not available on this service");
        EXPECT_EQ(app.p.entry_2(), nullptr);
    }
}

TEST(ResetPage, TooManyAttemptsAreToldAsSuchNotAsAMissingAccount) {
    server::ServiceOptions o;
    o.attempts = {2, 0, 300};
    LocalService limited(Backend::sqlite, o);
    Reset app(limited.url());
    const std::string email = fresh_address("limited");
    ASSERT_TRUE(
        app.client->register_to_api("A", "B", "", email, "pw", "Individual", std::nullopt).ok());
    for (int i = 0; i < 3; ++i) app.send_code_to(email);
    EXPECT_EQ(app.dialogs.count("Email Not Found"), 0u);
    ASSERT_GE(app.dialogs.count(), 1u);
    EXPECT_EQ(app.dialogs.last().title, "Error");
    EXPECT_EQ(app.dialogs.last().text.rfind("Too many attempts. Please try again in ", 0), 0u)
        << app.dialogs.last().text;
}

TEST(ResetPage, ServiceRefusalShowsItsErrorThenTheLoginPage) {
    Reset app;
    const std::string email = app.new_account("kept-pass");
    app.send_code_to(email);
    app.verify(app.code_mailed_to(email));
    app.reset_to(std::string(5000, 'x'));  // more than the service takes
    EXPECT_EQ(app.dialogs.last().kind, "error");
    EXPECT_EQ(app.dialogs.last().title, "Error");
    EXPECT_EQ(app.dialogs.last().text.rfind("Failed to reset password: ", 0), 0u);
    EXPECT_GT(app.dialogs.last().text.size(), std::string("Failed to reset password: ").size());
    EXPECT_NE(app.dialogs.last().text, "Failed to reset password: Unknown error");
    EXPECT_EQ(app.window->current_page(), PageKind::LoginPage);
    EXPECT_TRUE(app.signs_in(email, "kept-pass"));
}

// Answers the real service never gives: each one box, then the login page.
TEST(ResetPage, AnswersOfAnyShape) {
    struct Case {
        int status;
        const char* body;
        const char* title;
        const char* text;
    } cases[] = {
        {200, "<html>oops</html>", "Error",
         "Failed to reset password: Invalid response from server"},
        {500, "", "Error", "Failed to reset password: Invalid response from server"},
        {400, R"({"error": "Password too weak"})", "Error",
         "Failed to reset password: Password too weak"},
        {400, R"({"message": "no"})", "Error", "Failed to reset password: Unknown error"},
        {403, R"(["a list"])", "Error", "Failed to reset password: Unknown error"},
        {200, R"({"message": "ok"})", "Password Reset",
         "Your password has been successfully reset."},
    };
    FakeService fake;
    Reset app(fake.url());
    const std::string email = fresh_address("fake");
    app.send_code_to(email);
    const std::string code = app.code_mailed_to(email);
    // The code drawn here compares as the service's does: case and surrounding blanks aside.
    app.verify(code == "000000" ? "111111" : "000000");
    EXPECT_EQ(app.dialogs.last().title, "Invalid Code");
    app.verify("  " + lower_case(code) + " ");
    ASSERT_NE(app.p.entry_3(), nullptr);
    for (auto& c : cases) {
        SCOPED_TRACE(c.body);
        fake.answer(c.status, c.body);
        app.window->show_frame(PageKind::ForgottenPassword);
        app.dialogs.clear();
        CaptureStdout out;
        app.reset_to("whatever-1");
        ASSERT_EQ(app.dialogs.count(), 1u);
        EXPECT_EQ(app.dialogs.last().title, c.title);
        EXPECT_EQ(app.dialogs.last().text, c.text);
        EXPECT_EQ(app.window->current_page(), PageKind::LoginPage);
        EXPECT_NE(out.text().find("Response status code: " + std::to_string(c.status) +
                                  "\nResponse text: " + c.body + "\n"),
                  std::string::npos);
        // The basic flow, unchanged: the two members and no proof.
        EXPECT_EQ(fake.last().body, R"({"email":")" + email + R"(","new_password":"whatever-1"})");
        // Each reset wants a fresh verification of the code.
        app.window->show_frame(PageKind::ForgottenPassword);
        app.verify(code);
    }
}

TEST(ResetPage, UnreachableServiceEndsTheClickWithTheConnectionBox) {
    // A service that is down, and none configured at all: both are unreachable.
    for (const bool configured : {true, false}) {
        SCOPED_TRACE(configured ? "down" : "not configured");
        Reset app("http://127.0.0.1:1");
        if (!configured) app.services.account = &app.account;  // the fixture's unconfigured client
        app.send_code_to("someone@example.org");
        ASSERT_EQ(app.dialogs.count(), 1u);
        EXPECT_EQ(app.dialogs.last().title, "Connection Error");
        EXPECT_EQ(app.dialogs.last().text, "Please check your internet connection and try again.");
        EXPECT_EQ(app.p.entry_2(), nullptr);
        EXPECT_EQ(app.window->current_page(), PageKind::ForgottenPassword);
    }
}

TEST(ResetPage, BackButtonLeadsToTheLoginPage) {
    Reset app;
    app.save_render("ForgottenPassword-start");
    EXPECT_TRUE(app.p.canvas()->press(88, 75));
    EXPECT_EQ(app.window->current_page(), PageKind::LoginPage);
}
