#pragma once
#include <QPixmap>
#include <QString>
#include <array>

#include "core/platform/http_client.h"
#include "gui/dashboard/navbar.h"
#include "gui/shell/page.h"
#include "gui/ui/widgets.h"

namespace stavora {

class PageCall;

// The profile page of individual and employee accounts: name, address and account ID in
// editable fields, the account type, a picture kept in memory, the password change and the
// profile update. The corporate twin differs only in its bar.
class ProfilePage : public Page {
    Q_OBJECT

  public:
    ProfilePage(QWidget* parent, Controller& controller, Services& services,
                const UserRecord& startup_map);

    void update_user_data(const UserRecord& record) override;
    // The fields, the account type and the picture as before any sign-in; the typed
    // passwords and an uploaded picture go.
    void sign_out() override;

    void ConfirmChange();
    void upload_image();
    void delete_uploaded_image();
    void change_password();

    // entry_1 .. entry_6 by their number.
    ui::Entry* entry(int number) const { return entries_.at(number - 1); }
    const UserRecord& user_data() const { return user_data_; }
    const QString& account_type() const { return Account_type_; }
    ui::ItemId picture_item() const { return picture_item_; }
    ui::ItemId account_type_text() const { return account_type_text_; }
    const QPixmap& placeholder() const { return placeholder_; }
    const QPixmap& uploaded_picture() const { return uploaded_; }
    int image_11_width() const { return image_11_width_; }
    int image_11_height() const { return image_11_height_; }

    // The initial contents of the name and address fields.
    static constexpr const char* kPlaceholderName = "Your Name";
    static constexpr const char* kPlaceholderEmail = "you@example.com";

  protected:
    ProfilePage(QWidget* parent, Controller& controller, Services& services,
                const UserRecord& startup_map, NavFamily family);

  private:
    void take_password_change(const Outcome<>& answer, const std::string& email,
                              const std::string& fresh);
    void take_profile_change(const Outcome<std::string>& answer, const std::string& first_name,
                             const std::string& last_name);
    void build(NavFamily family);
    // After an accepted update: the shared record, the saved session and the credential
    // store take the new name and the address as the service keeps it.
    void follow_profile(const std::string& first_name, const std::string& last_name,
                        const std::string& kept);

    UserRecord user_data_;
    PageCall* call_ = nullptr;  // the profile's or the password's change under way
    QString Account_type_ = "N/A";
    std::array<ui::Entry*, 6> entries_{};
    ui::ItemId picture_item_ = 0;
    ui::ItemId account_type_text_ = 0;
    QPixmap placeholder_;
    QPixmap uploaded_;
    int image_11_width_ = 0;
    int image_11_height_ = 0;
};

}  // namespace stavora
