/*
 * Builds the sign-in page from one layout table and hands the typed address and password to the
 * account service. The constructor places the items, wires the placeholder behaviour and then
 * fills in a saved session, an order the later steps depend on. Log In starts a call through
 * sign_in_call_, and take_sign_in receives the answer: a refusal is drawn on the canvas, a success
 * goes on to routing, and another failure is passed to the connection-error helper. Placeholders
 * are real text in the fields, so text, colour and mask have to change together.
 */
#include "gui/signin/LoginPage.h"

#include "core/account/account_client.h"
#include "core/platform/console.h"
#include "gui/employees/MyEmployees.h"
#include "gui/shell/page_call.h"
#include "gui/shell/session.h"
#include "gui/shell/sign_in_routing.h"
#include "gui/signin/look.h"
#include "gui/ui/fonts.h"
#include "gui/ui/layout.h"

namespace stavora {
namespace {

using namespace signin;
const QColor kPlaceholderGrey("grey");

constexpr const char* kDark = "#000000";
constexpr const char* kLink = "#2080C5";

// The names given here, such as "sign_in" and "entry_1", are looked up again in the constructor,
// both as handler keys and to keep the item ids. Rename them in both places.
constexpr ui::LayoutItem kItems[] = {
    ui::picture("image_1.png", 1057, 662),
    ui::picture("image_2.png", 832, 358),
    ui::rectangle(1099, 25, 1110, 36, kDark),
    ui::rectangle(1077, 25, 1088, 36, kDark),
    ui::rectangle(1055, 25, 1066, 36, kDark),
    ui::picture("image_3.png", 316, 341),
    ui::picture("image_4.png", 556, 564),
    ui::text("Welcome Back ! ", 101, 168, ui::pt(40, "ExtraBold"), kDark),
    ui::picture("image_5.png", 266, 290),
    ui::text("Don\xE2\x80\x99t have an account ? ", 106, 431, ui::pt(8, "Medium"), kLink,
             "register", "register"),
    ui::picture("image_6.png", 267, 372, "visibility", "visibility", "Show password"),
    ui::picture("entry_1.png", 266.5, 289.5),
    ui::picture("entry_2.png", 250, 372),
    ui::picture("image_7.png", 411, 437, "sign_in", "sign_in", "Log In"),
    ui::line(105, 442, 235, 443, kLink),
    ui::picture("image_8.png", 88, 75, "back", "back", "Back"),
    ui::text("Forgot Password?", 106, 451, ui::pt(8, "Medium"), kLink, "forgot", "forgot"),
    // The fields lie over the canvas.
    ui::field("entry_1", 110, 275, 313, 27, ui::pt(12), "grey", "#FFFFFF", "Email"),
    ui::field("entry_2", 110, 356, 280, 30, ui::pt(12), "grey", "#FFFFFF", "Password", "sign_in"),
};

}  // namespace

LoginPage::LoginPage(QWidget* parent, Controller& controller, Services& services)
    : Page(parent, controller, services, QStringLiteral("loginassets/frame0")) {
    make_canvas(1146, 744, kBlack);
    const ui::Placed placed =
        place_assets(kItems, {{"register", [this] { handle_register_click(); }},
                              {"visibility", [this] { toggle_password_visibility(); }},
                              {"sign_in", [this] { handle_Login_click(); }},
                              {"back", [this] { handle_return_click(); }},
                              {"forgot", [this] { handle_forgotten_password_click(); }}});
    keep(placed, {{&register_text_, "register"},
                  {&image_6_, "visibility"},
                  {&image_7_, "sign_in"},
                  {&image_8_, "back"},
                  {&forgot_text_, "forgot"}});
    // Must come before set_up_fields, which dereferences both field pointers.
    keep(placed, {{&entry_1_, "entry_1"}, {&entry_2_, "entry_2"}});
    set_up_fields();
    entry_1_->setFocus(Qt::OtherFocusReason);  // where the page opens: typing signs in at once
    // Runs after set_up_fields, which would otherwise write the placeholders over the saved
    // address and password.
    fill_from_saved_session();
    // handle_Login_click uses this pointer without a null check, so it has to be set before the
    // page can receive its first click.
    sign_in_call_ = new PageCall(*this, services);
}

// Each field holds its placeholder as ordinary text, and only a mouse click clears it;
// moving in with the keyboard leaves it.
void LoginPage::set_up_fields() {
    entry_1_->setText(kEmailPlaceholder);
    entry_1_->on_click = [this] {
        if (entry_1_->text() == kEmailPlaceholder) {
            entry_1_->clear();
            entry_1_->set_text_color(kBlack);
        }
    };
    entry_1_->on_focus_out = [this] {
        if (entry_1_->text().isEmpty()) {
            entry_1_->setText(kEmailPlaceholder);
            entry_1_->set_text_color(kPlaceholderGrey);
        }
    };

    entry_2_->setText(kPasswordPlaceholder);
    entry_2_->set_mask(kMask);
    entry_2_->show_readable(kPasswordPlaceholder);  // typed text masked, the placeholder readable
    entry_2_->on_click = [this] {
        if (entry_2_->text() == kPasswordPlaceholder) {
            entry_2_->clear();
            entry_2_->set_mask(kMask);
            entry_2_->set_text_color(kBlack);
        }
    };
    // The mask goes before the placeholder is written, so "Pass" is readable. The click handler
    // sets the mask again before anything is typed.
    entry_2_->on_focus_out = [this] {
        if (entry_2_->text().isEmpty()) {
            entry_2_->set_mask(QChar());
            entry_2_->set_text_color(kPlaceholderGrey);
            entry_2_->setText(kPasswordPlaceholder);
        }
    };
}

// The login page is where an ended session leads, so it is the one that tells the user
// about calls that end that way.
void LoginPage::clear_password() {
    entry_2_->set_mask(QChar());
    entry_2_->set_text_color(kPlaceholderGrey);
    entry_2_->setText(kPasswordPlaceholder);
}

void LoginPage::sign_out() {
    entry_1_->setText(kEmailPlaceholder);
    entry_1_->set_text_color(kPlaceholderGrey);
    clear_password();
    canvas()->remove_tag(kInvalidTag);
    user_data_ = nullptr;
}

// Fills the fields only from a complete session; with part of it missing, both keep their
// placeholders. It does not sign in: the user still has to submit.
void LoginPage::fill_from_saved_session() {
    const SavedSession s =
        load_session(*services().credentials, services().paths.working_dir / kSessionFile);
    if (!s.complete()) return;
    entry_1_->setText(QString::fromStdString(*s.email));
    entry_1_->set_text_color(kBlack);
    entry_2_->setText(QString::fromStdString(*s.password));
    entry_2_->set_text_color(kBlack);
    entry_2_->set_mask(kMask);
}

// Takes copies of both fields at the click. The same values reach take_sign_in later, even if the
// user edits the fields while the call waits. The work itself captures the account client and the
// two strings but not the page, so it touches no widget.
void LoginPage::handle_Login_click() {
    if (sign_in_call_->waiting()) return;  // Log In does nothing while its call waits
    const std::string email = entry_1_->text().toStdString();
    const std::string password = entry_2_->text().toStdString();
    // A refusal from an earlier attempt must not stay on the page while the new one runs.
    canvas()->remove_tag(kInvalidTag);
    sign_in_call_->start<SignInAnswer>(
        [account = services().account, email, password] {
            return sign_in_with_seats(*account, email, password);
        },
        [this, email, password](SignInAnswer& answer) { take_sign_in(answer, email, password); },
        nullptr, [account = services().account](SignInAnswer& a) { drop_sign_in(*account, a); });
}

// Sorts the answer into three cases. A refusal sets user_data_ to null and draws the red text; an
// unreachable service leaves user_data_ as it was, since it says nothing about the credentials; a
// success stores the record and is routed on. A failure that is not a refusal becomes the routed
// outcome, so one call at the end reports both sign-in and routing failures.
void LoginPage::take_sign_in(const SignInAnswer& answer, const std::string& email,
                             const std::string& password) {
    const Outcome<UserRecord>& signed_in = answer.signed_in;
    if (!signed_in.unreachable()) user_data_ = signed_in.value_or(nullptr);
    if (signed_in.refused()) {
        // The tag is what lets the next attempt and sign_out find and remove this text.
        canvas()->create_text(105, 242, QStringLiteral("Invalid email or password"),
                              ui::inter_px(14, "Medium"), QColor("#F22D2D"), {kInvalidTag});
        return;
    }
    const Outcome<> routed = signed_in ? route_with_seats(controller(), services(), answer,
                                                          SignInOrigin::LoginPage, email, password)
                                       : Outcome<>(signed_in.failure());
    tell_connection_error(*services().dialogs, routed);  // the fields stay as typed
}

// A null QChar means no mask, so the text shows as typed. The current mask is the only state: the
// control switches between the two on each use.
void LoginPage::toggle_password_visibility() {
    entry_2_->set_mask(entry_2_->mask() == kMask ? QChar() : kMask);
}

void LoginPage::handle_register_click() {
    console::line("passed to register");
    controller().show_frame(PageKind::RegistrationPage);
}

void LoginPage::handle_forgotten_password_click() {
    controller().show_frame(PageKind::ForgottenPassword);
}

void LoginPage::handle_return_click() {
    console::line("returning...");
    controller().show_frame(PageKind::StartPage);
}

}  // namespace stavora
