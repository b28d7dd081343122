#pragma once
#include <QString>
#include <functional>
#include <optional>
#include <string>

#include "gui/shell/page.h"

class QComboBox;
class QLabel;
class QObject;

namespace stavora {

class PageCall;

// The registration page.
class RegistrationPage : public Page {
    Q_OBJECT

  public:
    RegistrationPage(QWidget* parent, Controller& controller, Services& services);

    // Called when a value is chosen from the drop-down of a list (typing is not a choice).
    void update_gender(const QString& choice);
    void update_account_type(const QString& choice);
    // The Submit handler: checks, the register call, the welcome mail.
    void print_entry_data();
    // The back button: the start page.
    void handle_return_click();
    // Every field and list as before anything was typed or chosen.
    void sign_out() override;

    const QString& sex() const { return sex_; }
    const QString& Account_Type() const { return Account_Type_; }

    ui::Entry* entry_1() const { return entry_1_; }
    ui::Entry* entry_2() const { return entry_2_; }
    ui::Entry* entry_3() const { return entry_3_; }
    ui::Entry* entry_4() const { return entry_4_; }
    ui::Entry* entry_5() const { return entry_5_; }
    ui::Entry* employees_entry() const { return employees_; }
    QComboBox* gender_list() const { return gender_; }
    QComboBox* account_type_list() const { return account_type_; }
    QComboBox* age_group_list() const { return age_group_; }
    ui::RoundedButton* submit_button() const { return submit_; }
    ui::ItemId back_button() const { return image_88_; }

  private:
    void place_form();
    void place_corporate_details();
    ui::Entry* make_text_field(const char* name, const QString& placeholder, int x, int y,
                               bool masked);
    QComboBox* make_choice_list(const char* name, const QStringList& values, int x, int y,
                                std::function<void(const QString&)> chosen);
    bool passwords_agree() const;
    // After a registration: both password fields back to their placeholders.
    void clear_passwords();
    // Sends the register call and tells its outcome.
    void register_account(const std::string& first_name, const std::string& last_name,
                          const std::string& email, const std::string& password,
                          std::optional<long long> employees_number);
    void take_registration(const Outcome<std::string>& registered, const std::string& email,
                           const std::string& first_name);
    void send_welcome_mail(const std::string& to, const std::string& first_name);

    ui::Entry* entry_1_ = nullptr;
    ui::Entry* entry_2_ = nullptr;
    ui::Entry* entry_3_ = nullptr;
    ui::Entry* entry_4_ = nullptr;
    ui::Entry* entry_5_ = nullptr;
    ui::Entry* employees_ = nullptr;
    QComboBox* gender_ = nullptr;
    QComboBox* account_type_ = nullptr;
    QComboBox* age_group_ = nullptr;
    QLabel* employees_label_ = nullptr;
    QLabel* age_group_label_ = nullptr;
    ui::RoundedButton* submit_ = nullptr;
    ui::ItemId image_88_ = 0;
    QString sex_;
    QString Account_Type_;
    PageCall* register_call_ = nullptr;
};

// The number-of-employees check: a decimal whole number, optionally signed, with blanks
// around it. Nothing when the text is not one (or does not fit a 64-bit number).
std::optional<long long> parse_employees_number(const std::string& text);

// The welcome mail's six lines.
std::string welcome_mail_body(const std::string& first_name);

// Sends one mail through the services' sender without waiting; `outcome` runs later on the
// thread of `context` (the window's), handed over by its event loop.
void send_email(Services& services, QObject* context, const std::string& to,
                const std::string& subject, const std::string& body,
                std::function<void(bool ok, const std::string& error)> outcome);

}  // namespace stavora
