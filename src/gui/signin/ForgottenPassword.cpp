/*
 * Leads the user through a password reset in three steps on one page: address, code, new password.
 * Each step's handler starts an account call through call_, and a take_ method receives the answer
 * on the window's thread and opens the next step. The code is either mailed and checked by the
 * service, which then hands out a token, or drawn, mailed and compared here; by_service_ remembers
 * which. The steps share reset_address_, reset_token_ and verified_, and a new code request resets
 * them before anything else can use them.
 */
#include "gui/signin/ForgottenPassword.h"

#include <sodium.h>

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "core/account/account_client.h"
#include "core/account/answers.h"
#include "core/platform/console.h"
#include "gui/shell/page_call.h"
#include "gui/shell/session.h"
#include "gui/signin/RegistrationPage.h"
#include "gui/signin/look.h"
#include "gui/ui/fonts.h"
#include "gui/ui/layout.h"
#include "gui/ui/style.h"
#include "gui/ui/widgets.h"

namespace stavora {
namespace {

using namespace signin;
const QColor kFieldGrey("#E2E2E2");
const QColor kPlaceholder("#858080");
const QColor kGray("gray");

constexpr const char* kDark = "#000000";
constexpr const char* kLight = "#FFFFFF";

// Buttons on the white panel behind the form.
constexpr ui::ButtonLook kBlueLook{"#2080C5", kLight, "#1E70B3", kLight};
constexpr ui::ButtonLook kVerifyLook{"#2080C5", kLight, ui::ButtonLook{}.hover, kLight};
constexpr ui::ButtonLook kGreenLook{"#50c878", kLight, "#00a86b", kLight};
constexpr ui::FontSpec kButtonFont = ui::px(12, "Medium");

constexpr ui::LayoutItem kItems[] = {
    ui::picture("image_3.png", 316, 341),
    ui::text("Forgot Password", 101, 168, ui::pt(32, "ExtraBold"), kDark),
    ui::text("Enter your email to receive a reset code:", 115, 240, ui::pt(10, "Medium"), kDark),
    ui::picture("image_8.png", 88, 75, "back", "back", "Back"),
};
// After the address field.
constexpr ui::LayoutItem kSendCode[] = {
    ui::button("Send Code", 110, 320, 100, 30, &kBlueLook, kButtonFont, "send_code", "send"),
};
// The later steps have layouts of their own because they are placed when their step first opens,
// not with the page.
constexpr ui::LayoutItem kCodeText =
    ui::text("Enter the code sent to your email:", 101, 385, ui::pt(14, "Medium"), kLight);
constexpr ui::LayoutItem kVerifyCode[] = {
    ui::button("Verify Code", 110, 405, 100, 30, &kVerifyLook, kButtonFont, "verify", "verify"),
};
constexpr ui::LayoutItem kNewPasswordText =
    ui::text("Enter your new password:", 101, 479, ui::pt(14, "Medium"), kLight);
constexpr ui::LayoutItem kResetPassword[] = {
    ui::button("Reset Password", 110, 500, 100, 30, &kGreenLook, kButtonFont, "reset", "reset"),
};

}  // namespace

// Builds six characters, each picked evenly from 26 letters and 10 digits. sodium_init() returns 1
// when the library is already set up, so calling it for each code is fine and only a negative
// result is a failure.
std::string draw_reset_code() {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    if (sodium_init() < 0) throw std::runtime_error("no secure random source");
    std::string code(6, ' ');
    // The bound 36 gives indexes 0 to 35; index 36 would be the string's closing null, so the
    // bound has to follow the alphabet's length.
    for (char& c : code) c = kAlphabet[randombytes_uniform(36)];
    return code;
}

// Builds the first step only; the code and password fields stay null until show_code_entry() and
// show_new_password_entry() make them, which is why other methods test them first. call_ is a
// child object of the page and needs no delete.
ForgottenPassword::ForgottenPassword(QWidget* parent, Controller& controller, Services& services)
    : Page(parent, controller, services, QStringLiteral("loginassets/frame0")) {
    ui::Canvas* c = make_canvas(1146, 744, kBlack);
    image_8_ = place_assets(kItems, {{"back", [this] { handle_return_click(); }}}).id("back");
    entry_1_ = make_field("entry_1", QStringLiteral("Email"), kPlaceholder, kBlack, 110, 275);
    send_code_ =
        ui::place(*c, this, kSendCode, {}, {{"send", [this] { handle_send_code_click(); }}})
            .button("send_code");
    // Return in a step's field runs that step, as its button does.
    entry_1_->on_submit = [this] { handle_send_code_click(); };
    call_ = new PageCall(*this, services);
}

// Makes the field of any step. The page is the entry's parent and owns it, so callers keep a plain
// pointer.
ui::Entry* ForgottenPassword::make_field(const char* name, const QString& placeholder,
                                         const QColor& placeholder_color, const QColor& text_color,
                                         int x, int y) {
    auto* e = new ui::Entry(this);
    e->setObjectName(name);
    // A typed text too faint for the grey field (the new password's "gray") is deepened until
    // it reads, as the kit does for every field.
    const QColor typed = ui::readable_ground(text_color, kFieldGrey, 4.5);
    e->setGeometry(x, y, 313, 27);
    e->setFont(ui::inter_px(12, "Medium"));
    // A rounded grey field; the white panel shows in its corners.
    e->setStyleSheet(QStringLiteral("QLineEdit { background-color: %1; color: %2; border: none;"
                                    " border-radius: 6px; padding: 0px 6px; }")
                         .arg(kFieldGrey.name(), typed.name()));
    QPalette pal = e->palette();
    pal.setColor(QPalette::PlaceholderText, placeholder_color);
    pal.setColor(QPalette::Text, typed);
    pal.setColor(QPalette::Window, kWhite);
    e->setPalette(pal);
    // A real placeholder: the value is empty while it shows; shown only while the field is
    // empty and not focused.
    e->setPlaceholderText(placeholder);
    // Kept apart from the placeholder, which is emptied on focus, so assistive tools can still
    // name the field then.
    e->setAccessibleName(placeholder);
    e->on_focus_in = [e] { e->setPlaceholderText(QString()); };
    e->on_focus_out = [e, placeholder] { e->setPlaceholderText(placeholder); };
    e->show();
    return e;
}

Outcome<bool> ForgottenPassword::check_email_exists(const std::string& address) {
    return services().account->check_email_exists(address);
}

void ForgottenPassword::handle_send_code_click() {
    // The button is disabled during a call, but Return in the field still gets here.
    if (call_->waiting()) return;
    // Read and copied here because the call runs off the window's thread, where widgets must not
    // be touched; its closure captures no page pointer.
    const std::string address = entry_1_->text().toStdString();
    if (address.empty()) return;
    // Both calls in one go off the window's thread: the reset code is asked for only for an
    // address that exists.
    call_->start<CodeRequest>(
        [account = services().account, address] {
            CodeRequest r{account->check_email_exists(address), std::nullopt};
            // asked stays empty for an unknown address or an unreachable service, so
            // take_code_request must return in those cases before it dereferences it.
            if (!r.exists.unreachable() && r.exists.value_or(false))
                r.asked = account->request_reset_code(address);
            return r;
        },
        [this, address](CodeRequest& r) { take_code_request(r, address); }, send_code_);
}

// Receives both answers of the request. An early return before verified_ is reset leaves an
// earlier code and its state as they were.
void ForgottenPassword::take_code_request(const CodeRequest& r, const std::string& address) {
    if (!answered(*services().dialogs, r.exists, "Reset code request failed")) return;
    if (!r.exists.value_or(false)) {
        services().dialogs->error("Email Not Found",
                                  "The email address does not exist in our records.");
        return;
    }
    // The service makes, mails and checks the code where it offers that.
    const Outcome<ResetCodes>& asked = *r.asked;
    if (!answered(*services().dialogs, asked, "Reset code request failed")) return;
    // A new code must be verified before any reset, whichever address it went to.
    verified_ = false;
    reset_token_.clear();
    reset_code_.clear();
    // The later steps use this address, not the field's text, which the user may change after the
    // code was sent.
    reset_address_ = address;
    hide_new_password_entry();
    // A refusal carries no value, so the default counts it as the service's own case and it
    // reaches the refused() check below instead of drawing a code here.
    by_service_ = asked.value_or(ResetCodes::MailedByService) == ResetCodes::MailedByService;
    if (!by_service_) {
        // A service without the reset calls: the code is drawn, mailed and checked here.
        reset_code_ = draw_reset_code();
        // The code field opens next without looking at the mail's outcome; a failed mail is told
        // in a box by the callback.
        send_reset_code(address, reset_code_);
        show_code_entry();
        return;
    }
    if (asked.refused()) {
        services().dialogs->error("Error", "Failed to send email: " + asked.message());
        return;
    }
    show_code_entry();
    services().dialogs->info("Code Sent", "A reset code has been sent to your email.");
}

void ForgottenPassword::send_reset_code(const std::string& address, const std::string& code) {
    send_email(services(), this, address, "Password Reset Code", "Your reset code is: " + code,
               [this](bool ok, const std::string& error) {
                   if (ok)
                       services().dialogs->info("Code Sent",
                                                "A reset code has been sent to your email.");
                   else
                       services().dialogs->error("Error", "Failed to send email: " + error);
               });
}

// Opens the second step, or opens it afresh for another code. Field and button are built once and
// reused; the text is placed again after sign_out() has removed it, with the id 0 meaning that
// none is on the canvas.
void ForgottenPassword::show_code_entry() {
    if (!code_text_) code_text_ = ui::place_item(*canvas(), kCodeText);
    if (!entry_2_) {
        entry_2_ = make_field("entry_2", QStringLiteral("Code"), kPlaceholder, kBlack, 110, 360);
        verify_code_ = ui::place(*canvas(), this, kVerifyCode, {},
                                 {{"verify", [this] { handle_verify_code_click(); }}})
                           .button("verify");
        entry_2_->on_submit = [this] { handle_verify_code_click(); };
    }
    // A code typed for the previous request must not be left in the field.
    entry_2_->clear();
    entry_2_->show();
    verify_code_->show();
}

namespace {
// Codes are drawn in upper case; one copied with a blank or typed in lower is the same.
std::string code_as_drawn(const QString& typed) { return typed.trimmed().toUpper().toStdString(); }
}  // namespace

// Compares with the code drawn here, so it applies only while by_service_ is false. An empty
// reset_code_ matches nothing, not even empty input. For a drawn AB12CD, the input " ab12cd " is
// trimmed and raised to upper case and matches.
bool ForgottenPassword::verify_code(const std::string& code) const {
    return !reset_code_.empty() && code_as_drawn(QString::fromStdString(code)) == reset_code_;
}

// Checks the code in one of two ways: by a call whose answer goes to take_code_check(), or at once
// against reset_code_. A blank field does nothing in either case.
void ForgottenPassword::handle_verify_code_click() {
    const std::string code = code_as_drawn(entry_2_->text());
    if (code.empty()) return;
    if (by_service_) {
        if (call_->waiting()) return;
        call_->start<Outcome<std::string>>(
            [account = services().account, address = reset_address_, code] {
                // Uses the captured address and code, so later typing cannot change what is being
                // checked.
                return account->verify_reset_code(address, code);
            },
            [this](Outcome<std::string>& proof) { take_code_check(proof); }, verify_code_);
        return;
    }
    if (verify_code(code)) {
        verified_ = true;
        show_new_password_entry();
    } else {
        services().dialogs->error("Invalid Code", "The code you entered is incorrect.");
    }
}

// Takes the service's verdict. The order matters: value() is read only after the unanswered and
// refused cases have returned.
void ForgottenPassword::take_code_check(const Outcome<std::string>& proof) {
    if (!answered(*services().dialogs, proof, "Code check failed")) return;
    if (proof.refused()) {
        services().dialogs->error("Invalid Code", proof.message());
        return;
    }
    // Kept for reset_password(), which passes it on as proof that the code was verified.
    reset_token_ = proof.value();
    verified_ = true;
    show_new_password_entry();
}

// Opens the third step once a code is verified, building its field and button the first time and
// emptying the field each time.
void ForgottenPassword::show_new_password_entry() {
    if (!new_password_text_) new_password_text_ = ui::place_item(*canvas(), kNewPasswordText);
    if (!entry_3_) {
        entry_3_ = make_field("entry_3", QStringLiteral("New Password"), kGray, kGray, 110, 455);
        entry_3_->set_mask(QChar('*'));
        reset_password_ = ui::place(*canvas(), this, kResetPassword, {},
                                    {{"reset", [this] { handle_reset_password_click(); }}})
                              .button("reset");
        entry_3_->on_submit = [this] { handle_reset_password_click(); };
    }
    entry_3_->clear();
    entry_3_->show();
    reset_password_->show();
}

// Undoes show_new_password_entry(). The canvas text is removed and its id zeroed so that it is
// placed again next time, while the widgets are only hidden and keep their text.
void ForgottenPassword::hide_new_password_entry() {
    if (new_password_text_) {
        canvas()->remove(new_password_text_);
        new_password_text_ = 0;
    }
    if (entry_3_) {
        entry_3_->hide();
        // Made together with entry_3_, so the one test covers both.
        reset_password_->hide();
    }
}

// Returns the page to its first step and forgets the address, code, token and typed texts, so the
// next user starts from nothing. It may run before the later steps were ever opened, hence the
// tests for null.
void ForgottenPassword::sign_out() {
    entry_1_->clear();
    hide_new_password_entry();
    if (code_text_) canvas()->remove(code_text_);
    code_text_ = 0;
    if (entry_2_) {
        entry_2_->clear();
        entry_2_->hide();
        verify_code_->hide();
    }
    // hide_new_password_entry() leaves the typed password in the hidden field.
    if (entry_3_) entry_3_->clear();
    reset_code_.clear();
    reset_address_.clear();
    reset_token_.clear();
    verified_ = false;
    by_service_ = false;
}

void ForgottenPassword::handle_reset_password_click() {
    // verified_ is false after a new code request, a sign-out or a completed reset attempt, so an
    // old field cannot start a reset.
    if (!entry_3_ || !verified_) return;
    const std::string new_password = entry_3_->text().toStdString();
    if (new_password.empty()) return;
    reset_password(new_password);
}

// Sends the new password for the address the code went to. The token is the one take_code_check()
// kept; it is empty when the code was checked on this side.
void ForgottenPassword::reset_password(const std::string& new_password) {
    if (call_->waiting()) return;
    call_->start<Outcome<>>(
        [account = services().account, address = reset_address_, new_password,
         token = reset_token_] {
            return account->change_password_by_email(address, new_password, token);
        },
        [this, new_password](Outcome<>& r) { take_reset(r, new_password); }, reset_password_);
}

// Ends the reset. When answered() is false nothing is spent: the page, the token and verified_
// stay, and the same reset can be pressed again. Otherwise a success and a refusal both lead to
// the login page.
void ForgottenPassword::take_reset(const Outcome<>& r, const std::string& new_password) {
    if (!answered(*services().dialogs, r, "Password reset failed")) return;
    console::line("Response status code: ", r.status(), '\n', "Response text: ", r.answer_text());
    Dialogs& dialogs = *services().dialogs;
    // A proof is spent by its first use, whatever the outcome.
    reset_token_.clear();
    // Goes with the token, so another attempt first needs a newly verified code.
    verified_ = false;
    if (const auto answer = parse_answer(r.answer_text()))
        console::line("Response JSON: ", answer->dump());
    if (r) {
        // A saved session of this address signs in with the new password from now on.
        if (services().credentials)
            follow_password_change(*services().credentials, reset_address_, new_password,
                                   services().paths.working_dir / kSessionFile);
        // Nothing of the reset stays on screen.
        entry_2_->clear();
        // Both fields exist by now, since a reset needs a verified code and that step opened them.
        entry_3_->clear();
        dialogs.info("Password Reset", "Your password has been successfully reset.");
    } else {
        dialogs.error("Error", "Failed to reset password: " + r.message());
    }
    controller().show_frame(PageKind::LoginPage);
}

// Typed text and the state of the reset are kept on the way back; sign_out() is what clears them.
void ForgottenPassword::handle_return_click() { controller().show_frame(PageKind::LoginPage); }

}  // namespace stavora
