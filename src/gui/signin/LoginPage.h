#pragma once
#include "core/account/user_record.h"
#include "gui/shell/page.h"
#include "gui/ui/widgets.h"

namespace stavora {

class PageCall;
struct SignInAnswer;

// The login page: address and password, sign-in, and the ways to registration, password
// reset and back to the start page.
class LoginPage : public Page {
    Q_OBJECT

  public:
    static constexpr const char* kEmailPlaceholder = "Email";
    static constexpr const char* kPasswordPlaceholder = "Pass";
    static constexpr const char* kInvalidTag = "Invalid_text";

    LoginPage(QWidget* parent, Controller& controller, Services& services);

    void handle_Login_click();
    void toggle_password_visibility();
    void handle_register_click();
    void handle_forgotten_password_click();
    void handle_return_click();

    ui::Entry* entry_1() const { return entry_1_; }
    ui::Entry* entry_2() const { return entry_2_; }
    // The latest attempt's outcome: the record, or nullptr after a refusal.
    const UserRecord& user_data() const { return user_data_; }

    // Canvas items with handlers (tests click them where a user would).
    ui::ItemId sign_in_button() const { return image_7_; }
    ui::ItemId visibility_control() const { return image_6_; }
    ui::ItemId back_button() const { return image_8_; }
    ui::ItemId register_link() const { return register_text_; }
    ui::ItemId forgot_link() const { return forgot_text_; }

    // Empties the password field (its placeholder back, readable).
    void clear_password();
    // Both fields show their placeholders again and the last refusal goes.
    void sign_out() override;

  private:
    void set_up_fields();
    void fill_from_saved_session();
    void take_sign_in(const SignInAnswer& answer, const std::string& email,
                      const std::string& password);

    ui::Entry* entry_1_ = nullptr;
    ui::Entry* entry_2_ = nullptr;
    ui::ItemId image_6_ = 0;
    ui::ItemId image_7_ = 0;
    ui::ItemId image_8_ = 0;
    ui::ItemId register_text_ = 0;
    ui::ItemId forgot_text_ = 0;
    UserRecord user_data_;
    PageCall* sign_in_call_ = nullptr;
};

}  // namespace stavora
