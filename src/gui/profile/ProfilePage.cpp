/*
 * Builds the profile page from a table of layout items and runs its two account calls. build
 * places the table and keeps handles to the picture, the account type and the six fields, through
 * which update_user_data and sign_out later write. The password and profile changes read the
 * fields, pass a request to the one PageCall and finish in their take_ methods, which show the
 * outcome and, on success, carry it into the stored credentials or the shared record. Because both
 * use that single call, neither starts while the other is waiting.
 */
#include "gui/profile/ProfilePage.h"

#include <QImage>

#include "core/account/account_client.h"
#include "core/account/answers.h"
#include "core/platform/console.h"
#include "gui/shell/page_call.h"
#include "gui/shell/session.h"
#include "gui/ui/fonts.h"
#include "gui/ui/images.h"
#include "gui/ui/layout.h"

namespace stavora {
namespace {

constexpr const char* kLight = "#FFFFFF";
constexpr ui::FontSpec kLabel12 = ui::px(12, "Medium");
constexpr ui::FontSpec kLabel8 = ui::px(8, "Medium");

// build looks items up by the names given here, such as "picture", "account_type" and entry_1 to
// entry_6, and ties the action names, such as "upload", to callbacks. A name changed here must
// change there too.
constexpr ui::LayoutItem kItems[] = {
    ui::picture("image_10.png", 723, 381),
    ui::picture("image_11.png", 575, 205, "picture"),
    ui::picture("image_12.png", 589, 335),
    ui::picture("image_13.png", 589, 397),
    ui::picture("image_14.png", 589, 461),
    ui::text("Full Name :", 482, 297, kLabel12, kLight),
    ui::text("Email :", 482, 362, kLabel12, kLight),
    ui::text("Account  ID:", 482, 426, kLabel12, kLight),
    ui::picture("image_15.png", 707, 207, "", "upload", "Upload picture"),
    ui::picture("image_16.png", 827, 203, "", "delete_picture", "Delete picture"),
    ui::picture("image_17.png", 877.57, 388.80),
    ui::picture("image_18.png", 879.76, 340.32),
    ui::picture("image_19.png", 879.76, 383.82),
    ui::picture("image_20.png", 879.76, 427.31),
    ui::text("Current Password :", 794.37, 315.29, kLabel8, kLight),
    ui::text("New Password :", 794.37, 360.19, kLabel8, kLight),
    ui::text("Confirm New Password :", 794.37, 405.09, kLabel8, kLight),
    ui::text("Modify Password : ", 826, 283, ui::px(12, "Bold"), kLight),
    ui::picture("image_21.png", 928.66, 472.81, "change_password", "change_password",
                "Change Password"),
    ui::text("Account :", 441, 114, ui::px(18, "Bold"), kLight),
    ui::text("Subscription :", 428, 507, ui::px(16, "Bold"), kLight),
    ui::text("Current Plan :", 454, 561, kLabel12, kLight),
    ui::text("", 576, 560, kLabel12, kLight, "account_type"),  // filled from the record
    ui::picture("image_23.png", 921, 624, "confirm", "confirm", "Save Changes"),
    // Each field over its backdrop; the password fields mask.
    ui::picture("entry_1.png", 586, 335.5),
    ui::field("entry_1", 492, 326, 188, 17, ui::pt(9), "#000716", "#D9D9D9", "Full Name"),
    ui::picture("entry_2.png", 586, 397.5),
    ui::field("entry_2", 492, 388, 188, 17, ui::pt(9), "#000716", "#D9D9D9", "Email"),
    ui::picture("entry_3.png", 586, 463.5),
    ui::field("entry_3", 492, 454, 188, 17, ui::pt(9), "#000716", "#D9D9D9", "Account ID",
              "confirm"),
    ui::picture("entry_4.png", 880, 341.5),
    ui::field("entry_4", 791, 333, 178, 15, ui::pt(9), "#000716", "#777777", "Current Password"),
    ui::picture("entry_5.png", 880, 384.5),
    ui::field("entry_5", 791, 376, 178, 15, ui::pt(9), "#000716", "#777777", "New Password"),
    ui::picture("entry_6.png", 880, 427.5),
    ui::field("entry_6", 791, 419, 178, 15, ui::pt(9), "#000716", "#777777", "Confirm New Password",
              "change_password"),
};
// Counted from one like the entry names: index 3 in the loop of build is entry_4, the first masked
// field.
constexpr int kFirstMasked = 4;
// The six fields before any sign-in.
constexpr const char* kInitial[] = {
    ProfilePage::kPlaceholderName, ProfilePage::kPlaceholderEmail, "A23KL2L", "", "", ""};

std::string text_of(const ui::Entry* e) { return e->text().toStdString(); }

}  // namespace

ProfilePage::ProfilePage(QWidget* parent, Controller& controller, Services& services,
                         const UserRecord& startup_map)
    : ProfilePage(parent, controller, services, startup_map, NavFamily::Individual) {}

// A missing start-up record is replaced by a new one, because the account calls dereference
// user_data_ without a check. The record is only stored here: the fields show kInitial until
// update_user_data runs.
ProfilePage::ProfilePage(QWidget* parent, Controller& controller, Services& services,
                         const UserRecord& startup_map, NavFamily family)
    : Page(parent, controller, services, "profilassets/frame0"),
      user_data_(startup_map ? startup_map : make_record()) {
    build(family);
}

void ProfilePage::build(NavFamily family) {
    call_ = new PageCall(*this, services());
    make_canvas();
    ui::Canvas& c = *canvas();
    draw_navbar(*this, family, NavItem::Profile);
    const ui::PictureLoader load = asset_loader();
    // Drawn after the bar so that it lies on top of it; the corporate page adds no such picture
    // here.
    if (family == NavFamily::Individual)
        ui::place_item(c, ui::picture("image_3.png", 145.87, 71.20), load);

    // Loaded apart from the placed item to keep its pixels and size: sign_out and
    // delete_uploaded_image put it back, and uploads are scaled to its width and height.
    placeholder_ = load_asset("image_11.png");
    image_11_width_ = placeholder_.width();
    image_11_height_ = placeholder_.height();
    const ui::Placed placed = ui::place(c, this, kItems, load,
                                        {{"upload", [this] { upload_image(); }},
                                         {"delete_picture", [this] { delete_uploaded_image(); }},
                                         {"change_password", [this] { change_password(); }},
                                         {"confirm", [this] { ConfirmChange(); }}});
    picture_item_ = placed.id("picture");
    account_type_text_ = placed.id("account_type");
    c.set_text(account_type_text_, Account_type_);

    for (std::size_t i = 0; i < entries_.size(); ++i) {
        ui::Entry* e = placed.field(QString("entry_%1").arg(i + 1));
        e->setText(kInitial[i]);
        if (i + 1 >= kFirstMasked) e->set_mask(QChar('*'));
        e->raise();
        entries_[i] = e;
        // The password box is read after the account column, as a form of its own.
        if (i + 1 >= kFirstMasked) e->setProperty("tab_group", 1);
    }
    // The password button shares group 1 with its three fields, and the save button follows that
    // form as group 2.
    c.set_tab_group(placed.id("change_password"), 1);
    c.set_tab_group(placed.id("confirm"), 2);
}

// Swaps in a new record instead of emptying the old one, which other pages may still hold.
void ProfilePage::sign_out() {
    user_data_ = make_record();
    Account_type_ = "N/A";
    canvas()->set_text(account_type_text_, Account_type_);
    for (std::size_t i = 0; i < entries_.size(); ++i) entries_[i]->setText(kInitial[i]);
    canvas()->set_image(picture_item_, placeholder_);
    uploaded_ = QPixmap();
}

// A null record changes nothing. The record is shared, not copied, so edits made by follow_profile
// reach its other holders. Only the first three fields are rewritten; typed passwords and the
// picture stay.
void ProfilePage::update_user_data(const UserRecord& record) {
    if (!record) return;
    user_data_ = record;
    const Json& r = *record;
    Account_type_ = QString::fromStdString(text_member(r, "account_type"));
    for (int i = 1; i <= 3; ++i) entry(i)->clear();
    // Joined with one blank, the mark at which ConfirmChange splits the name again.
    entry(1)->setText(
        QString::fromStdString(text_member(r, "first_name") + " " + text_member(r, "last_name")));
    entry(2)->setText(QString::fromStdString(text_member(r, "email")));
    entry(3)->setText(QString::fromStdString(text_member(r, "account_id")));
    canvas()->set_text(account_type_text_, Account_type_);
}

// When no file is chosen or the file is unreadable, the current picture and uploaded_ stay as they
// were.
void ProfilePage::upload_image() {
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

void ProfilePage::delete_uploaded_image() {
    canvas()->set_image(picture_item_, placeholder_);
    uploaded_ = QPixmap();
    console::line("Uploaded image deleted");
}

// Checks here only that the new password and its confirmation agree; whether the current password
// is right is left to the account call.
void ProfilePage::change_password() {
    if (call_->waiting()) return;  // one change at a time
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
    // The request captures the account client and copies of the texts, not the page, so later
    // typing cannot alter what is sent. Only the answer handler touches the page.
    call_->start<Outcome<>>(
        [account = services().account, email, current, fresh] {
            return account->change_password(email, current, fresh);
        },
        [this, email, fresh](Outcome<>& answer) { take_password_change(answer, email, fresh); });
}

// Past the answered check, the answer still tells acceptance from refusal, and only an accepted
// change reaches the credentials. The address and password are the ones that were sent, not read
// again from fields that may have been edited since.
void ProfilePage::take_password_change(const Outcome<>& answer, const std::string& email,
                                       const std::string& fresh) {
    if (!answered(*services().dialogs, answer, "Password change failed")) return;
    if (answer) {
        console::line("Password changed successfully");
        // The next start and a renewed session sign in with the new password.
        if (services().credentials)
            follow_password_change(*services().credentials, email, fresh,
                                   services().paths.working_dir / kSessionFile);
        services().dialogs->info("Success", "Password changed successfully");
    } else {
        console::line("Failed to change password");
        services().dialogs->error("Error", "Failed to change password: " + answer.message());
    }
}

void ProfilePage::follow_profile(const std::string& first_name, const std::string& last_name,
                                 const std::string& kept) {
    // Read before the record is overwritten: follow_address_change needs the old address as well
    // as the new one.
    const std::string old_email = text_member(*user_data_, "email");
    // Every page of the family holds this record: they all follow.
    (*user_data_)["first_name"] = first_name;
    (*user_data_)["last_name"] = last_name;
    (*user_data_)["email"] = kept;
    // The address from the answer replaces whatever was typed, so the field and the record agree.
    entry(2)->setText(QString::fromStdString(kept));
    if (services().credentials) {
        const auto file = services().paths.working_dir / kSessionFile;
        follow_address_change(*services().credentials, old_email, kept, file);
    }
}

void ProfilePage::ConfirmChange() {
    if (call_->waiting()) return;
    const std::string full_name = text_of(entry(1));
    const std::string email = text_of(entry(2));
    const std::string account_id = text_of(entry(3));
    // Splits at the first blank only: "Ann Mary Lee" gives "Ann" and "Mary Lee", while "Ann" alone
    // leaves the last name empty.
    const auto blank = full_name.find(' ');
    const std::string first_name =
        blank == std::string::npos ? full_name : full_name.substr(0, blank);
    const std::string last_name = blank == std::string::npos ? "" : full_name.substr(blank + 1);
    // Here the address comes from the field, since it may be the very thing being changed. The
    // record keeps the old one until the answer is accepted.
    call_->start<Outcome<std::string>>(
        [account = services().account, first_name, last_name, email, account_id] {
            return account->update_profile(first_name, last_name, email, account_id);
        },
        [this, first_name, last_name](Outcome<std::string>& answer) {
            take_profile_change(answer, first_name, last_name);
        });
}

// On success the answer's value is the address to keep, and the record and credentials follow
// before the message is shown. On refusal the record and the typed texts stay, so the user can
// correct them and send again.
void ProfilePage::take_profile_change(const Outcome<std::string>& answer,
                                      const std::string& first_name, const std::string& last_name) {
    if (!answered(*services().dialogs, answer, "Profile update failed")) return;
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
