/*
 * Builds the profile page on a canvas and connects its clickable images to account calls. Six
 * entry widgets lie over the canvas: 1 to 3 hold name, email and account id, 4 to 6 the current,
 * new and repeated password. The page starts with placeholder texts, and update_user_data() fills
 * in a real record. A confirmed change goes to the account service first; only when that succeeds
 * does follow_profile() write it into the shared record and the stored credentials.
 */
#include "profile/ProfilPage.h"

#include <QImage>

#include "account/account_client.h"
#include "account/answers.h"
#include "shell/session.h"
#include "ui/fonts.h"
#include "ui/images.h"
#include "platform/console.h"

namespace stavora {
namespace {

const QColor kWhite("#FFFFFF");

// One entry: cx and cy place the backdrop image, while x, y, w and h are the rectangle of the
// widget over it. Both share their horizontal middle: in the first row 492 + 188 / 2 = 586, which
// is cx. Moving an entry means changing both sets.
struct Field {
    const char* backdrop;
    double cx, cy;
    int x, y, w, h;
    const char* background;
    bool masked;
};

// The order counts: build() pairs each row with the initial text at the same index and names the
// widget after index + 1.
constexpr std::array<Field, 6> kFields{{
    {"entry_1.png", 586, 335.5, 492, 326, 188, 17, "#D9D9D9", false},
    {"entry_2.png", 586, 397.5, 492, 388, 188, 17, "#D9D9D9", false},
    {"entry_3.png", 586, 463.5, 492, 454, 188, 17, "#D9D9D9", false},
    {"entry_4.png", 880, 341.5, 791, 333, 178, 15, "#777777", true},
    {"entry_5.png", 880, 384.5, 791, 376, 178, 15, "#777777", true},
    {"entry_6.png", 880, 427.5, 791, 419, 178, 15, "#777777", true},
}};


std::string text_of(const ui::Entry* e) { return e->text().toStdString(); }

// A failed connection ends the click: no box, the page as it was, a line on stderr.
template <class T>
bool reached(const Outcome<T>& answer, const char* what) {
    if (answer.unreachable()) console::error(what, ": ", answer.message());
    return !answer.unreachable();
}

}  // namespace

ProfilPage::ProfilPage(QWidget* parent, Controller& controller, Services& services,
                       const UserRecord& startup_map)
    : ProfilPage(parent, controller, services, startup_map, NavFamily::Individual) {}

// An empty startup_map is replaced by a new record, so the handlers can dereference user_data_
// without a check. The record's values are not shown yet; that takes a call of update_user_data().
ProfilPage::ProfilPage(QWidget* parent, Controller& controller, Services& services,
                       const UserRecord& startup_map, NavFamily family)
    : Page(parent, controller, services, "profilassets/frame0"),
      user_data_(startup_map ? startup_map : make_record()) {
    build(family);
}

// The handler is a member function pointer, called on this page when the image is clicked.
ui::ItemId ProfilPage::clickable(const char* file, double x, double y,
                                 void (ProfilPage::*handler)()) {
    const ui::ItemId id = canvas()->create_image(x, y, load_asset(file));
    canvas()->bind(id, [this, handler] { (this->*handler)(); });
    return id;
}

// make_canvas() has to come first, since everything after it draws on canvas(). The bar depends on
// the family, and image_3.png is added for individual accounts only; the rest is the same for
// both.
void ProfilPage::build(NavFamily family) {
    make_canvas();
    ui::Canvas& c = *canvas();
    draw_navbar(*this, family, NavItem::Profile);
    if (family == NavFamily::Individual) c.create_image(145.87, 71.20, load_asset("image_3.png"));

    c.create_image(723, 381, load_asset("image_10.png"));
    // Kept for two later uses: its size is the target for uploaded pictures, and
    // delete_uploaded_image() puts it back. The item id is stored so that both can swap the pixmap
    // in place.
    placeholder_ = load_asset("image_11.png");
    image_11_width_ = placeholder_.width();
    image_11_height_ = placeholder_.height();
    picture_item_ = c.create_image(575, 205, placeholder_, {"picture"});
    c.create_image(589, 335, load_asset("image_12.png"));
    c.create_image(589, 397, load_asset("image_13.png"));
    c.create_image(589, 461, load_asset("image_14.png"));

    const QFont label12 = ui::inter_px(12, "Medium");
    c.create_text(482, 297, "Full Name :", label12, kWhite);
    c.create_text(482, 362, "Email :", label12, kWhite);
    c.create_text(482, 426, "Account  ID:", label12, kWhite);

    clickable("image_15.png", 707, 207, &ProfilPage::upload_image);
    clickable("image_16.png", 827, 203, &ProfilPage::delete_uploaded_image);

    c.create_image(877.57, 388.80, load_asset("image_17.png"));
    c.create_image(879.76, 340.32, load_asset("image_18.png"));
    c.create_image(879.76, 383.82, load_asset("image_19.png"));
    c.create_image(879.76, 427.31, load_asset("image_20.png"));
    const QFont label8 = ui::inter_px(8, "Medium");
    c.create_text(794.37, 315.29, "Current Password :", label8, kWhite);
    c.create_text(794.37, 360.19, "New Password :", label8, kWhite);
    c.create_text(794.37, 405.09, "Confirm New Password :", label8, kWhite);
    c.create_text(826, 283, "Modify Password : ", ui::inter_px(12, "Bold"), kWhite);
    clickable("image_21.png", 928.66, 472.81, &ProfilPage::change_password);

    c.create_text(441, 114, "Account :", ui::inter_px(18, "Bold"), kWhite);
    c.create_text(428, 507, "Subscription :", ui::inter_px(16, "Bold"), kWhite);
    c.create_text(454, 561, "Current Plan :", label12, kWhite);
    // The id is kept because update_user_data() replaces this text when a record arrives.
    account_type_text_ = c.create_text(576, 560, Account_type_, label12, kWhite);
    clickable("image_23.png", 921, 624, &ProfilPage::ConfirmChange);

    const char* initial[] = {kPlaceholderName, kPlaceholderEmail, "A23KL2L", "", "", ""};
    for (std::size_t i = 0; i < kFields.size(); ++i) {
        const Field& f = kFields[i];
        c.create_image(f.cx, f.cy, load_asset(f.backdrop));
        auto* e = new ui::Entry(this);
        e->setObjectName(QString("entry_%1").arg(i + 1));
        e->setFont(ui::inter_pt(9));
        e->set_text_color(QColor("#000716"));
        e->set_background(QColor(f.background));
        e->setGeometry(f.x, f.y, f.w, f.h);
        e->setText(initial[i]);
        if (f.masked) {
            e->set_mask(QChar('*'));
        }
        // Keeps the widget above its siblings on the page, the canvas with the backdrop among
        // them.
        e->raise();
        entries_[i] = e;
    }
}

// An empty record leaves the page as it was. Otherwise the page holds the given record from now on
// and shows it in entries 1 to 3 and the plan text; the password entries are not touched. The name
// is joined with one blank, "Ana" and "Silva" giving "Ana Silva", which ConfirmChange() takes
// apart again.
void ProfilPage::update_user_data(const UserRecord& record) {
    if (!record) return;
    user_data_ = record;
    const Json& r = *record;
    Account_type_ = QString::fromStdString(text_member(r, "account_type"));
    for (int i = 1; i <= 3; ++i) entry(i)->clear();
    entry(1)->setText(QString::fromStdString(text_member(r, "first_name") + " " +
                                             text_member(r, "last_name")));
    entry(2)->setText(QString::fromStdString(text_member(r, "email")));
    entry(3)->setText(QString::fromStdString(text_member(r, "account_id")));
    canvas()->set_text(account_type_text_, Account_type_);
}

// Cancelling the chooser or picking an unreadable file leaves the current picture in place. A good
// one changes only uploaded_ and the canvas item.
void ProfilPage::upload_image() {
    const auto file = services().dialogs->open_file("", "");
    if (!file) return;
    const QImage image(QString::fromStdString(*file));
    if (image.isNull()) {
        console::error("Upload failed: ", *file, " is not a readable picture");
        services().dialogs->error("Error", "The chosen file is not a picture that can be opened.");
        return;
    }
    // Squeezed or stretched to the placeholder's size: nothing cropped, no bars.
    uploaded_ = QPixmap::fromImage(ui::scale_bicubic(image, image_11_width_, image_11_height_));
    canvas()->set_image(picture_item_, uploaded_);
}

void ProfilPage::delete_uploaded_image() {
    canvas()->set_image(picture_item_, placeholder_);
    uploaded_ = QPixmap();
    console::line("Uploaded image deleted");
}

// The two new passwords are compared before the service is called, so a typing slip costs no
// request. After that there are three ends: unreachable (stderr only), accepted, or refused with
// the service's message in a box.
void ProfilPage::change_password() {
    const std::string current = text_of(entry(4));
    const std::string fresh = text_of(entry(5));
    const std::string confirmation = text_of(entry(6));
    if (fresh != confirmation) {
        console::line("New passwords do not match");
        services().dialogs->error("Error", "New passwords do not match");
        return;
    }
    // The address the account signed in with, not the one in the field.
    const std::string email = text_member(*user_data_, "email");
    const Outcome<> answer = services().account->change_password(email, current, fresh);
    if (!reached(answer, "Password change failed")) return;
    if (answer) {
        console::line("Password changed successfully");
        services().dialogs->info("Success", "Password changed successfully");
    } else {
        console::line("Failed to change password");
        services().dialogs->error("Error", "Failed to change password: " + answer.message());
    }
}

// Runs after the service has accepted an update. `kept` is the address from its answer, which may
// differ from the typed one, so the email entry is rewritten with it.
void ProfilPage::follow_profile(const std::string& first_name, const std::string& last_name,
                                const std::string& kept) {
    // Has to be read before the record is overwritten below: follow_address_change() needs the old
    // address as well as the new one.
    const std::string old_email = text_member(*user_data_, "email");
    // Every page of the family holds this record: they all follow.
    (*user_data_)["first_name"] = first_name;
    (*user_data_)["last_name"] = last_name;
    (*user_data_)["email"] = kept;
    entry(2)->setText(QString::fromStdString(kept));
    // Credentials are optional; without them only the record and the entry change.
    if (services().credentials) {
        const auto file = services().paths.working_dir / kSessionFile;
        follow_address_change(*services().credentials, old_email, kept, file);
    }
}

// Sends the three profile entries to the account service and lets the page follow only on success,
// so a refused or failed update leaves the record unchanged.
void ProfilPage::ConfirmChange() {
    const std::string full_name = text_of(entry(1));
    const std::string email = text_of(entry(2));
    const std::string account_id = text_of(entry(3));
    // The name is split at its first blank: "Ana Maria Silva" gives "Ana" and "Maria Silva", and
    // "Ana" alone gives an empty last name.
    const auto blank = full_name.find(' ');
    const std::string first_name = blank == std::string::npos ? full_name : full_name.substr(0, blank);
    const std::string last_name = blank == std::string::npos ? "" : full_name.substr(blank + 1);
    const Outcome<std::string> answer =
        services().account->update_profile(first_name, last_name, email, account_id);
    // Must come before the test of `answer`, which would otherwise report a lost connection as a
    // refusal in a box.
    if (!reached(answer, "Profile update failed")) return;
    if (answer) {
        console::line("Profile updated successfully");
        follow_profile(first_name, last_name, answer.value());
        services().dialogs->info("Success", "Profile updated successfully");
    } else {
        console::line("Failed to update profile");
        services().dialogs->error("Error", "Failed to update profile: " + answer.message());
    }
}

}  // namespace stavora
