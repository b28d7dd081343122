#include "gui/employees/MyEmployees.h"

#include "core/account/account_client.h"
#include "core/account/answers.h"
#include "core/platform/console.h"
#include "gui/dashboard/navbar.h"
#include "gui/employees/EmployeeList.h"
#include "gui/ui/layout.h"
#include "gui/ui/widgets.h"

namespace stavora {
namespace {

constexpr const char* kErrorTitle = "Error";
constexpr const char* kSuccessTitle = "Success";
constexpr const char* kDeleteAllTitle = "Delete All Logins";
// A 200 delete-all answer without a `message` member still deserves a readable box.
constexpr const char* kDeletedAllFallback = "All employee logins deleted";

constexpr const char* kWhite = "#FFFFFF";
constexpr const char* kFieldText = "#000716";
constexpr const char* kFieldGround = "#D9D9D9";

constexpr ui::ButtonLook kListLook{"#4565A5", "#FFFFFF", "#36719F", "black", 6, 0};

// The figures, the pictures that act and the fields are looked up by name.
constexpr ui::LayoutItem kItems[] = {
    ui::button("Employee list", 900, 122, 0, 0, &kListLook, ui::px(14, "Bold"), "employee_list",
               "list"),
    ui::text("Available users : ", 471, 325, ui::px(13, "SemiBold"), kWhite),
    ui::text("active users :", 855, 304, ui::px(13, "SemiBold"), kWhite),
    ui::picture("image_11.png", 687, 196),
    ui::text("0", 591, 321, ui::px(18, "SemiBold"), kWhite, "available"),
    ui::text("0", 975, 300, ui::px(18, "SemiBold"), kWhite, "active"),
    ui::picture("image_12.png", 951, 360, "delete_all", "delete_all", "Delete all logins"),
    ui::picture("image_13.png", 743, 524),
    ui::picture("image_14.png", 740, 493),
    ui::picture("image_15.png", 740, 563),
    ui::picture("image_16.png", 929, 619, "create", "create", "Create login"),
    ui::text("Email :", 573, 454, ui::px(13, "Bold"), kWhite),
    ui::text("Password :", 573, 525, ui::px(13, "Bold"), kWhite),
    ui::picture("entry_1.png", 739.5, 493),
    ui::picture("entry_2.png", 739.5, 564.5),
    ui::field("entry_1", 573, 482, 333, 20, {}, kFieldText, kFieldGround, "Email"),
    ui::field("entry_2", 573, 555, 333, 17, {}, kFieldText, kFieldGround, "Password", "create"),
};

// The action ended without the service: said on stderr and, unless the user was told why
// already, in the "Connection Error" box.
void report_unreachable(Dialogs& dialogs, const char* action, const std::string& why,
                        bool already_told) {
    console::error("Employees: ", action, " ended, the account service could not be used: ", why);
    tell_unreachable(dialogs, already_told);
}

void report_unreachable(Dialogs& dialogs, const char* action, const TransportError& e) {
    report_unreachable(dialogs, action, e.what(), dynamic_cast<const CallEnded*>(&e) != nullptr);
}

std::string delete_all_question(long long logins) {
    if (logins == 1) return "Delete the 1 employee login?";
    return "Delete all " + std::to_string(logins) + " employee logins?";
}

}  // namespace

MyEmployees::MyEmployees(QWidget* parent, Controller& controller, Services& services,
                         const UserRecord& startup_map)
    : Page(parent, controller, services, QStringLiteral("employeeassets/frame0")),
      user_data_(startup_map ? startup_map : make_record()) {
    make_canvas();
    draw_navbar(*this, NavFamily::Corporate, NavItem::Employees);
    const ui::Placed placed =
        place_assets(kItems, {{"list", [this] { open_employee_list(); }},
                              {"create", [this] { create_employee_login(); }},
                              {"delete_all", [this] { delete_related_employees(); }}});
    list_button_ = placed.button("employee_list");
    keep(placed, {{&available_, "available"},
                  {&active_, "active"},
                  {&delete_all_, "delete_all"},
                  {&create_, "create"}});
    keep(placed, {{&entry_1_, "entry_1"}, {&entry_2_, "entry_2"}});
    entry_2_->set_mask(QChar('*'));
}

std::string MyEmployees::corporate_email() const {
    return user_data_ ? text_member(*user_data_, "email") : std::string();
}

void MyEmployees::update_user_data(const UserRecord& record) {
    if (!record) return;
    user_data_ = record;
    const std::string email = corporate_email();
    if (email.empty()) {
        services().dialogs->error(kErrorTitle, "Corporate email is not available");
        return;
    }
    // Taking a record answers nothing: an unreachable service ends the sign-in (or the
    // click) that handed the record over.
    fetch_seat_counts(true);
}

void MyEmployees::sign_out() {
    user_data_ = make_record();
    entry_1_->clear();
    entry_2_->clear();
    canvas()->set_text(available_, QStringLiteral("0"));
    canvas()->set_text(active_, QStringLiteral("0"));
}

std::optional<SeatCounts> MyEmployees::fetch_seat_counts(bool raise) {
    const Outcome<SeatCounts> counts = services().account->seat_counts(corporate_email());
    if (counts.unreachable()) {
        if (raise) raise_unreachable(counts.failure());
        report_unreachable(*services().dialogs, "Counting the employee logins", counts.message(),
                           counts.already_told());
        return std::nullopt;
    }
    if (counts.refused()) {
        services().dialogs->error(kErrorTitle, counts.message());
        return std::nullopt;
    }
    canvas()->set_text(available_, QString::number(counts.value().available()));
    canvas()->set_text(active_, QString::number(counts.value().existing_employees));
    return counts.value();
}

void MyEmployees::refresh_after(const char* action) {
    try {
        update_user_data(user_data_);
    } catch (const TransportError& e) {
        report_unreachable(*services().dialogs, action, e);
    }
}

void MyEmployees::create_employee_login() {
    const std::string corporate = corporate_email();
    if (corporate.empty()) return;
    const char* action = "Creating the employee login";
    const Outcome<> created = services().account->create_employee(
        entry_1_->text().toStdString(), entry_2_->text().toStdString(), corporate);
    if (created.unreachable())
        return report_unreachable(*services().dialogs, action, created.message(),
                                  created.already_told());
    if (created.refused()) {
        services().dialogs->error(kErrorTitle, created.message());
        return;
    }
    services().dialogs->info(kSuccessTitle, "Employee login created successfully");
    refresh_after(action);
}

void MyEmployees::delete_related_employees() {
    const std::string corporate = corporate_email();
    if (corporate.empty()) return;
    const char* action = "Deleting all employee logins";
    // The question counts the logins as the service holds them now, not as last shown.
    const std::optional<SeatCounts> counts = fetch_seat_counts(false);
    if (!counts) return;
    if (!services().dialogs->ask_ok_cancel(kDeleteAllTitle,
                                           delete_all_question(counts->existing_employees),
                                           Dialogs::Default::Cancel))
        return;
    const auto deleted = services().account->delete_employees(corporate);
    if (deleted.unreachable())
        return report_unreachable(*services().dialogs, action, deleted.message(),
                                  deleted.already_told());
    if (deleted.refused()) {
        services().dialogs->error(kErrorTitle, deleted.message());
        return;
    }
    services().dialogs->info(kSuccessTitle, deleted.value().value_or(kDeletedAllFallback));
    refresh_after(action);
}

void MyEmployees::open_employee_list() {
    try {
        show_employee_list(controller(), user_data_);
    } catch (const TransportError& e) {
        report_unreachable(*services().dialogs, "Opening the employee list", e);
    }
}

}  // namespace stavora
