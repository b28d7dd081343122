/*
 * Runs a password reset in three steps on one page: ask for a code by email, check the code, set a
 * new password. Send Code first asks the account service to make the code; a 404 answer switches
 * to a code drawn, mailed and compared here, and by_service_ remembers which way applies. A
 * correct code sets verified_, and on the service's way also stores reset_token_, before the
 * password step appears. The widgets of the later steps are built when first needed and then
 * reused. An answer to the password change uses up the verification and leads to Page1.
 */
#include "signin/ForgottenPassword.h"

#include <sodium.h>

#include <iostream>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "account/account_client.h"
#include "account/answers.h"
#include "signin/Page2.h"
#include "ui/fonts.h"
#include "ui/style.h"
#include "ui/widgets.h"

namespace stavora {
namespace {

const QColor kBlack("#000000");
const QColor kWhite("#FFFFFF");
const QColor kFieldGrey("#E2E2E2");
const QColor kPlaceholder("#858080");
const QColor kGray("gray");

ui::ButtonStyle button_style(const QColor& face, const QColor& hover) {
    ui::ButtonStyle s;
    s.face = face;
    s.hover = hover;
    s.text = kWhite;
    s.surround = kWhite;  // the panel behind the form
    s.font = ui::inter_px(12, "Medium");
    return s;
}

}  // namespace

std::string draw_reset_code() {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    // sodium_init gives 0 the first time and 1 when the library is already set up, so only a
    // negative result stops the draw.
    if (sodium_init() < 0) throw std::runtime_error("no secure random source");
    std::string code(6, ' ');
    // The index runs from 0 to 35 without bias: 0 picks 'A', 26 picks '0' and 35 picks '9'. The
    // string's closing zero sits at 36 and is never drawn.
    for (char& c : code) c = kAlphabet[randombytes_uniform(36)];
    return code;
}

ForgottenPassword::ForgottenPassword(QWidget* parent, Controller& controller, Services& services)
    : Page(parent, controller, services, QStringLiteral("loginassets/frame0")) {
    ui::Canvas* c = make_canvas(1146, 744, kBlack);
    c->create_image(316, 341, load_asset("image_3.png"));
    c->create_text(101, 168, QStringLiteral("Forgot Password"), ui::inter_pt(32, "ExtraBold"), kBlack);
    c->create_text(115, 240, QStringLiteral("Enter your email to receive a reset code:"),
                   ui::inter_pt(10, "Medium"), kBlack);

    entry_1_ = make_field("entry_1", QStringLiteral("Email"), kPlaceholder, kBlack, 110, 275);

    send_code_ = new ui::RoundedButton(this, QStringLiteral("Send Code"),
                                       button_style(QColor("#2080C5"), QColor("#1E70B3")));
    send_code_->place(110, 320, 100, 30);
    send_code_->set_action([this] { handle_send_code_click(); });

    image_8_ = c->create_image(88, 75, load_asset("image_8.png"));
    c->bind(image_8_, [this] { handle_return_click(); });
}

// The field is a Qt child of this page, which deletes it, so callers keep the plain pointer.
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
    // The style sheet covers typed text only; the placeholder gets its own colour through the
    // palette.
    QPalette pal = e->palette();
    pal.setColor(QPalette::PlaceholderText, placeholder_color);
    pal.setColor(QPalette::Text, typed);
    pal.setColor(QPalette::Window, kWhite);
    e->setPalette(pal);
    // A real placeholder: the value is empty while it shows; shown only while the field is
    // empty and not focused.
    e->setPlaceholderText(placeholder);
    // The callbacks outlive this call, so they hold the pointer and the placeholder text by value.
    e->on_focus_in = [e] { e->setPlaceholderText(QString()); };
    e->on_focus_out = [e, placeholder] { e->setPlaceholderText(placeholder); };
    // Later steps call this while the page is already on screen, and Qt leaves a child added to a
    // visible parent hidden until it is shown.
    e->show();
    return e;
}

bool ForgottenPassword::check_email_exists(const std::string& address) {
    return services().account->check_email_exists(address);
}

// An unknown address or a failed connection returns before any reset state changes, so a code from
// an earlier round still counts.
void ForgottenPassword::handle_send_code_click() {
    const std::string address = entry_1_->text().toStdString();
    if (address.empty()) return;
    bool exists = false;
    HttpResponse answer;
    try {
        exists = check_email_exists(address);
        if (!exists) {
            services().dialogs->error("Email Not Found", "The email address does not exist in our records.");
            return;
        }
        // The service makes, mails and checks the code where it offers that.
        answer = services().account->request_reset_code(address);
    } catch (const TransportError& e) {
        std::cerr << "Reset code request failed: " << e.what() << std::endl;
        return;
    }
    // A new code must be verified before any reset, whichever address it went to.
    verified_ = false;
    // Emptying both keeps a proof from an earlier round, or from the other way of checking, from
    // being used with the new address.
    reset_token_.clear();
    reset_code_.clear();
    // The later steps use this copy, not the field, so editing the email afterwards cannot move
    // the reset to another address.
    reset_address_ = address;
    hide_new_password_entry();
    by_service_ = answer.status != 404;
    if (!by_service_) {
        // A service without the reset calls: the code is drawn, mailed and checked here.
        reset_code_ = draw_reset_code();
        // The code field opens whatever becomes of the mail; the callback in send_reset_code
        // reports the outcome.
        send_reset_code(address, reset_code_);
        show_code_entry();
        return;
    }
    // A status other than 200 and 404, such as 500, stops here without opening the code step.
    if (answer.status != 200) {
        services().dialogs->error("Error", "Failed to send email: " + error_member(answer));
        return;
    }
    show_code_entry();
    services().dialogs->info("Code Sent", "A reset code has been sent to your email.");
}

void ForgottenPassword::send_reset_code(const std::string& address, const std::string& code) {
    send_email(services(), this, address, "Password Reset Code", "Your reset code is: " + code,
               [this](bool ok, const std::string& error) {
                   if (ok)
                       services().dialogs->info("Code Sent", "A reset code has been sent to your email.");
                   else
                       services().dialogs->error("Error", "Failed to send email: " + error);
               });
}

// The first call builds the label, field and button together, so testing entry_2_ covers all
// three. Later calls only empty the field and show it again.
void ForgottenPassword::show_code_entry() {
    if (!entry_2_) {
        code_text_ = canvas()->create_text(101, 385, QStringLiteral("Enter the code sent to your email:"),
                                           ui::inter_pt(14, "Medium"), kWhite);
        entry_2_ = make_field("entry_2", QStringLiteral("Code"), kPlaceholder, kBlack, 110, 360);
        // A default-built style supplies the kit's own hover colour for this button.
        verify_code_ = new ui::RoundedButton(this, QStringLiteral("Verify Code"),
                                             button_style(QColor("#2080C5"), ui::ButtonStyle{}.hover));
        verify_code_->place(110, 405, 100, 30);
        verify_code_->set_action([this] { handle_verify_code_click(); });
    }
    entry_2_->clear();
    entry_2_->show();
    verify_code_->show();
}

// reset_code_ is empty until a code is drawn here and while the service does the checking; without
// the first test an empty input would match it. The comparison is exact, so "ab12cd" does not
// match "AB12CD".
bool ForgottenPassword::verify_code(const std::string& code) const {
    return !reset_code_.empty() && code == reset_code_;
}

void ForgottenPassword::handle_verify_code_click() {
    const std::string code = entry_2_->text().toStdString();
    if (code.empty()) return;
    // Set by the last Send Code click: the service holds the code here, while below it is compared
    // with reset_code_.
    if (by_service_) {
        HttpResponse answer;
        try {
            answer = services().account->verify_reset_code(reset_address_, code);
        } catch (const TransportError& e) {
            std::cerr << "Code check failed: " << e.what() << std::endl;
            return;
        }
        const auto j = parse_answer(answer.body);
        // The tests run from outside in: a parsed body, an object, the key, then its type. The
        // object is const, so indexing a key that is absent would be undefined.
        if (answer.status == 200 && j && j->is_object() && j->contains("reset_token") &&
            (*j)["reset_token"].is_string()) {
            reset_token_ = (*j)["reset_token"].get<std::string>();
            verified_ = true;
            show_new_password_entry();
        } else if (answer.status == 400 || answer.status == 200) {
            // A 200 without a usable token lands here too, since the password step would have no
            // proof to send. Other statuses, such as 429, show the service's own text instead.
            services().dialogs->error("Invalid Code", "The code you entered is incorrect.");
        } else {
            services().dialogs->error("Invalid Code", error_member(answer));
        }
        return;
    }
    if (verify_code(code)) {
        verified_ = true;
        show_new_password_entry();
    } else {
        services().dialogs->error("Invalid Code", "The code you entered is incorrect.");
    }
}

// The label is a canvas item whose number is 0 while it does not exist. hide_new_password_entry
// removes it, so it may have to be made again although the field still exists.
void ForgottenPassword::show_new_password_entry() {
    if (!new_password_text_)
        new_password_text_ = canvas()->create_text(101, 479, QStringLiteral("Enter your new password:"),
                                                   ui::inter_pt(14, "Medium"), kWhite);
    if (!entry_3_) {
        entry_3_ = make_field("entry_3", QStringLiteral("New Password"), kGray, kGray, 110, 455);
        entry_3_->set_mask(QChar('*'));
        reset_password_ = new ui::RoundedButton(this, QStringLiteral("Reset Password"),
                                                button_style(QColor("#50c878"), QColor("#00a86b")));
        reset_password_->place(110, 500, 100, 30);
        reset_password_->set_action([this] { handle_reset_password_click(); });
    }
    entry_3_->clear();
    entry_3_->show();
    reset_password_->show();
}

// Called when a new code is requested. The label's number goes back to 0 so that the next show
// draws it again; the field and button are only hidden, for reuse. Before the first verified code
// there is nothing to hide.
void ForgottenPassword::hide_new_password_entry() {
    if (new_password_text_) {
        canvas()->remove(new_password_text_);
        new_password_text_ = 0;
    }
    if (entry_3_) {
        entry_3_->hide();
        reset_password_->hide();
    }
}

void ForgottenPassword::handle_reset_password_click() {
    // One verified code allows one answered attempt: reset_password clears verified_, so a further
    // click does nothing until another code is verified.
    if (!entry_3_ || !verified_) return;
    const std::string new_password = entry_3_->text().toStdString();
    if (new_password.empty()) return;
    reset_password(new_password);
}

// A connection failure returns before the token and verified_ are cleared, so the user can press
// the button again with the same proof.
void ForgottenPassword::reset_password(const std::string& new_password) {
    HttpResponse r;
    try {
        r = services().account->change_password_by_email(reset_address_, new_password, reset_token_);
    } catch (const TransportError& e) {
        std::cerr << "Password reset failed: " << e.what() << std::endl;
        return;
    }
    std::cout << "Response status code: " << r.status << '\n'
              << "Response text: " << r.body << std::endl;
    Dialogs& dialogs = *services().dialogs;
    // A proof is spent by its first use, whatever the outcome.
    reset_token_.clear();
    verified_ = false;
    const auto parsed = parse_answer(r.body);
    // A body that does not parse becomes a discarded value, so the code below has one object to
    // test in every case.
    const nlohmann::ordered_json answer = parsed ? *parsed : nlohmann::ordered_json(nlohmann::ordered_json::value_t::discarded);
    if (answer.is_discarded()) {
        dialogs.error("Error", "Failed to reset password: Invalid response from server");
    } else {
        std::cout << "Response JSON: " << answer.dump() << std::endl;
        // entry_2_ exists here, because verified_ is set only by the handler that reads that
        // field.
        if (r.status == 200) {
            // Nothing of the reset stays on screen.
            entry_2_->clear();
            entry_3_->clear();
            dialogs.info("Password Reset", "Your password has been successfully reset.");
        } else {
            // A string is shown bare, as dump() would put quotes round it; other values appear as
            // JSON, so an error of {"code":5} reads {"code":5}. A missing or null error keeps the
            // default text.
            std::string reason = "Unknown error";
            if (answer.is_object() && answer.contains("error") && !answer["error"].is_null())
                reason = answer["error"].is_string() ? answer["error"].get<std::string>()
                                                     : answer["error"].dump();
            dialogs.error("Error", "Failed to reset password: " + reason);
        }
    }
    controller().show_frame(PageKind::Page1);
}

void ForgottenPassword::handle_return_click() { controller().show_frame(PageKind::Page1); }

}  // namespace stavora
