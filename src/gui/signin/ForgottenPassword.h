#pragma once
#include <QString>
#include <optional>
#include <string>

#include "core/account/account_client.h"
#include "core/account/outcome.h"
#include "gui/shell/page.h"

namespace stavora {

class PageCall;

// The password reset: address, mailed code, new password, on one page.
class ForgottenPassword : public Page {
    Q_OBJECT

  public:
    ForgottenPassword(QWidget* parent, Controller& controller, Services& services);

    void handle_send_code_click();
    void handle_verify_code_click();
    void handle_reset_password_click();
    // The back button: the login page.
    void handle_return_click();

    // The address check of the account service.
    Outcome<bool> check_email_exists(const std::string& address);
    // Back to the first step with an empty address field; no code, address or proof kept.
    void sign_out() override;
    // Mails the code; the outcome box comes later, on the window's thread.
    void send_reset_code(const std::string& address, const std::string& code);
    // Add (or show again, emptied) the code step and the new-password step.
    void show_code_entry();
    void show_new_password_entry();
    // True when the code is the one last drawn, case and surrounding blanks aside.
    bool verify_code(const std::string& code) const;
    // The reset-by-address call for the remembered address, and its outcome box.
    void reset_password(const std::string& new_password);

    ui::Entry* entry_1() const { return entry_1_; }
    ui::Entry* entry_2() const { return entry_2_; }  // null until a code was sent
    ui::Entry* entry_3() const { return entry_3_; }  // null until a code was verified
    ui::RoundedButton* send_code_button() const { return send_code_; }
    ui::RoundedButton* verify_code_button() const { return verify_code_; }
    ui::RoundedButton* reset_password_button() const { return reset_password_; }
    ui::ItemId back_button() const { return image_8_; }
    ui::ItemId code_text() const { return code_text_; }
    ui::ItemId new_password_text() const { return new_password_text_; }
    // The address that received the last code ("" before the first).
    const std::string& reset_address() const { return reset_address_; }

  private:
    // The address check and, for an address that exists, the request for a code.
    struct CodeRequest {
        Outcome<bool> exists;
        std::optional<Outcome<ResetCodes>> asked;
    };
    void take_code_request(const CodeRequest& r, const std::string& address);
    void take_code_check(const Outcome<std::string>& proof);
    void take_reset(const Outcome<>& r, const std::string& new_password);
    ui::Entry* make_field(const char* name, const QString& placeholder,
                          const QColor& placeholder_color, const QColor& text_color, int x, int y);
    void hide_new_password_entry();

    ui::Entry* entry_1_ = nullptr;
    ui::Entry* entry_2_ = nullptr;
    ui::Entry* entry_3_ = nullptr;
    ui::RoundedButton* send_code_ = nullptr;
    ui::RoundedButton* verify_code_ = nullptr;
    ui::RoundedButton* reset_password_ = nullptr;
    ui::ItemId image_8_ = 0;
    ui::ItemId code_text_ = 0;
    ui::ItemId new_password_text_ = 0;
    std::string reset_code_;  // never printed
    std::string reset_address_;
    bool verified_ = false;  // the current code was verified
    PageCall* call_ = nullptr;
    bool by_service_ = false;  // the service mails and checks the code (it offers the calls)
    std::string reset_token_;  // the service's single-use proof; never printed
};

// Six characters, each drawn uniformly and independently from A-Z and 0-9 by a
// cryptographically secure generator.
std::string draw_reset_code();

}  // namespace stavora
