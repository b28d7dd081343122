/*
 * Shows the login form, signs the user in and reports account calls that end badly. The
 * constructor draws the canvas, lays two fields over it, fills them from a saved session and then
 * connects the page to the account client. A login click sends the field texts to call_login and
 * hands a success to route_sign_in, while a refusal is written on the canvas. The placeholders are
 * real field text, so colour, mask and content have to change together wherever a field is filled
 * or emptied.
 */
#include "signin/Page1.h"


#include "account/account_client.h"
#include "shell/session.h"
#include "shell/sign_in_routing.h"
#include "platform/busy_cursor.h"
#include "ui/fonts.h"
#include "platform/console.h"

namespace stavora {
namespace {

const QColor kBlack("#000000");
const QColor kPlaceholderGrey("grey");
const QColor kLinkBlue("#2080C5");
const QChar kMask('*');

}  // namespace

Page1::Page1(QWidget* parent, Controller& controller, Services& services)
    : Page(parent, controller, services, QStringLiteral("loginassets/frame0")) {
    ui::Canvas* c = make_canvas(1146, 744, kBlack);

    c->create_image(1057, 662, load_asset("image_1.png"));
    c->create_image(832, 358, load_asset("image_2.png"));
    c->create_rectangle(1099, 25, 1110, 36, kBlack);
    c->create_rectangle(1077, 25, 1088, 36, kBlack);
    c->create_rectangle(1055, 25, 1066, 36, kBlack);
    c->create_image(316, 341, load_asset("image_3.png"));
    c->create_image(556, 564, load_asset("image_4.png"));
    c->create_text(101, 168, QStringLiteral("Welcome Back ! "), ui::inter_pt(40, "ExtraBold"),
                   kBlack);
    c->create_image(266, 290, load_asset("image_5.png"));
    register_text_ = c->create_text(106, 431, QString::fromUtf8("Don\u2019t have an account ? "),
                                    ui::inter_pt(8, "Medium"), kLinkBlue);
    c->bind(register_text_, [this] { handle_register_click(); });
    image_6_ = c->create_image(267, 372, load_asset("image_6.png"));
    c->bind(image_6_, [this] { toggle_password_visibility(); });
    c->create_image(266.5, 289.5, load_asset("entry_1.png"));
    c->create_image(250, 372, load_asset("entry_2.png"));
    image_7_ = c->create_image(411, 437, load_asset("image_7.png"));
    c->bind(image_7_, [this] { handle_Login_click(); });
    c->create_line(105, 442, 235, 443, kLinkBlue);
    image_8_ = c->create_image(88, 75, load_asset("image_8.png"));
    c->bind(image_8_, [this] { handle_return_click(); });
    forgot_text_ = c->create_text(106, 451, QStringLiteral("Forgot Password?"),
                                  ui::inter_pt(8, "Medium"), kLinkBlue);
    c->bind(forgot_text_, [this] { handle_forgotten_password_click(); });

    // The fields lie over the canvas. Each holds its placeholder as ordinary text, and only
    // a mouse click clears it; moving in with the keyboard leaves it.
    entry_1_ = new ui::Entry(this);
    entry_1_->setObjectName("entry_1");
    entry_1_->setGeometry(110, 275, 313, 27);
    entry_1_->setFont(ui::inter_pt(12));
    entry_1_->set_background(QColor("#FFFFFF"));
    entry_1_->set_text_color(kPlaceholderGrey);
    entry_1_->setText(kEmailPlaceholder);
    entry_1_->on_click = [this] {
        // Only the placeholder is cleared, so a click into an address already typed keeps it.
        if (entry_1_->text() == kEmailPlaceholder) {
            entry_1_->clear();
            entry_1_->set_text_color(kBlack);
        }
    };
    entry_1_->on_focus_out = [this] {
        // Leaving the field empty brings the placeholder back, which the next click recognises by
        // its text.
        if (entry_1_->text().isEmpty()) {
            entry_1_->setText(kEmailPlaceholder);
            entry_1_->set_text_color(kPlaceholderGrey);
        }
    };

    entry_2_ = new ui::Entry(this);
    entry_2_->setObjectName("entry_2");
    entry_2_->setGeometry(110, 356, 280, 30);
    entry_2_->setFont(ui::inter_pt(12));
    entry_2_->set_background(QColor("#FFFFFF"));
    entry_2_->set_text_color(kPlaceholderGrey);
    entry_2_->setText(kPasswordPlaceholder);
    entry_2_->set_mask(kMask);
    entry_2_->show_readable(kPasswordPlaceholder);  // typed text masked, the placeholder readable
    entry_2_->on_click = [this] {
        if (entry_2_->text() == kPasswordPlaceholder) {
            entry_2_->clear();
            // Losing focus while empty takes the mask off for the placeholder, so it has to go
            // back on before typing starts.
            entry_2_->set_mask(kMask);
            entry_2_->set_text_color(kBlack);
        }
    };
    entry_2_->on_focus_out = [this] {
        if (entry_2_->text().isEmpty()) {
            // An empty QChar means no masking; without this the placeholder would show as stars.
            entry_2_->set_mask(QChar());
            entry_2_->set_text_color(kPlaceholderGrey);
            entry_2_->setText(kPasswordPlaceholder);
        }
    };

    // Both fields must exist by now: the session is written into them, and the signed_out callback
    // writes to entry_2_.
    fill_from_saved_session();
    install_account_feedback();
}

// The login page is where an ended session leads, so it is the one that tells the user
// about calls that end that way; it also forgets the password typed here at a logout.
void Page1::install_account_feedback() {
    AccountClient* account = services().account;
    account->set_credentials(services().credentials);
    // A reference into the account client, so each assignment below takes effect there directly.
    AccountFeedback& f = account->feedback();
    f.busy = [] { return show_busy_cursor(); };
    f.too_many_attempts = [this](const std::string& text) { services().dialogs->error("Error", text); };
    // The message comes first, then the switch to this page, where the user can sign in again.
    f.session_ended = [this](const std::string& text) {
        services().dialogs->error("Error", text);
        controller().show_frame(PageKind::Page1);
    };
    f.signed_out = [this] { clear_password(); };
}

// The callbacks hold this page's pointer, so they are taken out of the account client before the
// page is gone.
Page1::~Page1() { services().account->set_feedback({}); }

// Leaves the field as losing focus while empty does: readable grey placeholder, no mask, cleared
// by the next click. The email stays.
void Page1::clear_password() {
    entry_2_->set_mask(QChar());
    entry_2_->set_text_color(kPlaceholderGrey);
    entry_2_->setText(kPasswordPlaceholder);
}

void Page1::fill_from_saved_session() {
    const SavedSession s = load_session(*services().credentials, services().paths.working_dir / kSessionFile);
    // Email and password are optional values and are read below without further tests, so an
    // incomplete session leaves the placeholders standing.
    if (!s.complete()) return;
    entry_1_->setText(QString::fromStdString(*s.email));
    entry_1_->set_text_color(kBlack);
    entry_2_->setText(QString::fromStdString(*s.password));
    // Black text and a mask make the filled password look and behave like a typed one.
    entry_2_->set_text_color(kBlack);
    entry_2_->set_mask(kMask);
}

void Page1::handle_Login_click() {
    const std::string email = entry_1_->text().toStdString();
    const std::string password = entry_2_->text().toStdString();
    // The message of an earlier refusal goes before the new attempt; otherwise it would stay
    // through a success and pile up on repeated refusals.
    canvas()->remove_tag(kInvalidTag);
    const Outcome<UserRecord> signed_in = call_login(services(), email, password);
    // A refusal sets the record to null, while an unreachable service leaves the last one as it
    // was.
    if (!signed_in.unreachable()) user_data_ = signed_in.value_or(nullptr);
    if (signed_in.refused()) {
        canvas()->create_text(105, 242, QStringLiteral("Invalid email or password"),
                              ui::inter_px(14, "Medium"), QColor("#F22D2D"), {kInvalidTag});
        return;
    }
    // A sign-in that failed without being refused is wrapped in the same type as the routing
    // result, so one call below tells the user about either failure.
    const Outcome<> routed = signed_in ? route_sign_in(controller(), services(), user_data_,
                                                       SignInOrigin::LoginPage, email, password)
                                       : Outcome<>(signed_in.failure());
    tell_connection_error(*services().dialogs, routed);  // the fields stay as typed
}

void Page1::toggle_password_visibility() {
    // Switches between the mask and no mask: '*' becomes an empty QChar, and the next click brings
    // '*' back. The text itself is untouched.
    entry_2_->set_mask(entry_2_->mask() == kMask ? QChar() : kMask);
}

void Page1::handle_register_click() {
    console::line("passed to register");
    controller().show_frame(PageKind::Page2);
}

void Page1::handle_forgotten_password_click() {
    controller().show_frame(PageKind::ForgottenPassword);
}

void Page1::handle_return_click() {
    console::line("returning...");
    controller().show_frame(PageKind::StartPage);
}

}  // namespace stavora
