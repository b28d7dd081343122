/*
 * Runs the page where a corporate account sees its login figures, creates a login, deletes all of
 * them or opens the list, and helps a corporate sign-in bring the figures along. The page's
 * actions follow one pattern: the address comes from corporate_email, the work goes to call_, and
 * the handler tells failures before it shows new figures. Taking a record is different:
 * update_user_data works without call_ and lets a TransportError through. At sign-in,
 * sign_in_with_seats fetches the counts early and route_with_seats offers them to the page, which
 * then needs no call of its own.
 */
#include "gui/employees/MyEmployees.h"

#include "core/account/account_client.h"
#include "core/account/answers.h"
#include "core/platform/console.h"
#include "gui/dashboard/navbar.h"
#include "gui/employees/EmployeeList.h"
#include "gui/shell/page_call.h"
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

// A CallEnded counts as told already, so it is logged without a second box. The pointer form of
// dynamic_cast gives null for other transport errors instead of throwing.
void report_unreachable(Dialogs& dialogs, const char* action, const TransportError& e) {
    report_unreachable(dialogs, action, e.what(), dynamic_cast<const CallEnded*>(&e) != nullptr);
}

// One login gets its own wording. Other counts share the plural, so 0 still asks "Delete all 0
// employee logins?".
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
    // One PageCall serves creating, deleting and opening the list. Each of these checks waiting()
    // first, so a second click during a call does nothing.
    call_ = new PageCall(*this, services);
}

std::string MyEmployees::corporate_email() const {
    return user_data_ ? text_member(*user_data_, "email") : std::string();
}

// A null record is ignored. A record without an address is still stored, but it ends in an error
// box and the figures stay as they were.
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
    std::optional<Outcome<SeatCounts>> taken = std::move(prefetched_);
    // Moving from an optional leaves it engaged, so it has to be reset by hand. Without this, the
    // next refresh would take the spent counts instead of asking the service.
    prefetched_.reset();
    const Outcome<SeatCounts> counts =
        taken ? std::move(*taken) : services().account->seat_counts(corporate_email());
    // With `raise` set, an unreachable service leaves as an exception. Otherwise it goes on to
    // show_seat_counts, which tells it in a box. A refusal is told there in both cases.
    if (counts.unreachable() && raise) raise_unreachable(counts.failure());
    return show_seat_counts(counts, "Counting the employee logins");
}

// Writes both figures, or tells the failure under the name of `action` and leaves the old figures
// standing. The returned counts let delete_related_employees put the fresh number into its
// question; nullopt means the user has been told and the action should stop.
std::optional<SeatCounts> MyEmployees::show_seat_counts(const Outcome<SeatCounts>& counts,
                                                        const char* action) {
    if (counts.unreachable()) {
        report_unreachable(*services().dialogs, action, counts.message(), counts.already_told());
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

// Fetches the figures again by taking the current record anew, and catches the exception that
// update_user_data lets through, so the failure is told under `action` instead of reaching the
// caller.
void MyEmployees::refresh_after(const char* action) {
    try {
        update_user_data(user_data_);
    } catch (const TransportError& e) {
        report_unreachable(*services().dialogs, action, e);
    }
}

void MyEmployees::create_employee_login() {
    const std::string corporate = corporate_email();
    if (corporate.empty() || call_->waiting()) return;
    // The login, then the counts it changed: both off the window's thread.
    call_->start<Change>(
        [account = services().account, email = entry_1_->text().toStdString(),
         password = entry_2_->text().toStdString(), corporate] {
            Change c{account->create_employee(email, password, corporate), std::nullopt};
            // A failed creation leaves the counts empty. The handler may therefore read them only
            // after take_change has returned true.
            if (c.done) c.counts = account->seat_counts(corporate);
            return c;
        },
        [this](Change& c) {
            const char* action = "Creating the employee login";
            if (!take_change(c, action)) return;
            services().dialogs->info(kSuccessTitle, "Employee login created successfully");
            // The login exists by now even if counting failed. Success is told first, and a failed
            // count follows as a message of its own with the old figures kept.
            show_seat_counts(*c.counts, action);
        });
}

// Works in three steps: fetch the current count, ask with that number, then delete through
// delete_all_of. A failed count ends the action before the question, so nothing is deleted on an
// outdated figure.
void MyEmployees::delete_related_employees() {
    const std::string corporate = corporate_email();
    if (corporate.empty() || call_->waiting()) return;
    // The question counts the logins as the service holds them now, not as last shown.
    call_->start<Outcome<SeatCounts>>(
        [account = services().account, corporate] { return account->seat_counts(corporate); },
        [this, corporate](Outcome<SeatCounts>& now) {
            const std::optional<SeatCounts> counts =
                show_seat_counts(now, "Counting the employee logins");
            if (!counts) return;
            if (!services().dialogs->ask_ok_cancel(kDeleteAllTitle,
                                                   delete_all_question(counts->existing_employees),
                                                   Dialogs::Default::Cancel))
                return;
            // The captured address is used, not the page's current one, so the deletion concerns
            // the same account that was counted. This starts a second call from within the first
            // one's handler.
            delete_all_of(corporate);
        });
}

void MyEmployees::delete_all_of(const std::string& corporate) {
    call_->start<Deletion>(
        [account = services().account, corporate] {
            Deletion d{account->delete_employees(corporate), std::nullopt};
            if (d.done) d.counts = account->seat_counts(corporate);
            return d;
        },
        [this](Deletion& d) {
            const char* action = "Deleting all employee logins";
            if (!take_change(d, action)) return;
            services().dialogs->info(kSuccessTitle, d.done.value().value_or(kDeletedAllFallback));
            show_seat_counts(*d.counts, action);
        });
}

// A template because creating and deleting carry different values in `done`. It reads just the
// outcome, tells a failure and returns true when the change went through.
template <class T>
bool MyEmployees::take_change(const Changed<T>& c, const char* action) {
    if (c.done.unreachable()) {
        report_unreachable(*services().dialogs, action, c.done.message(), c.done.already_told());
        return false;
    }
    if (c.done.refused()) {
        services().dialogs->error(kErrorTitle, c.done.message());
        return false;
    }
    return true;
}

// Without an address the list page is filled by show_employee_list, which makes no call in that
// case. With one, the first page is fetched through call_ and handed to take_first_page, and the
// list is shown unless the service refused it.
void MyEmployees::open_employee_list() {
    const std::string email = corporate_email();
    if (email.empty()) {  // no call: an empty list
        try {
            show_employee_list(controller(), user_data_);
        } catch (const TransportError& e) {
            report_unreachable(*services().dialogs, "Opening the employee list", e);
        }
        return;
    }
    if (call_->waiting()) return;
    call_->start<Outcome<EmployeePage>>(
        [account = services().account, email] {
            return account->get_employee_page(email, EmployeeList::kPageSize);
        },
        [this, record = user_data_](Outcome<EmployeePage>& answer) {
            // This has to return before take_first_page, which checks for a refusal only and would
            // otherwise take a value that is not there.
            if (answer.unreachable())
                return report_unreachable(*services().dialogs, "Opening the employee list",
                                          answer.message(), answer.already_told());
            auto* list = controller().page_as<EmployeeList>(PageKind::EmployeeList);
            if (!list) return;
            list->take_first_page(record, answer);
            if (list->loaded()) controller().show_frame(PageKind::EmployeeList);
        },
        list_button_);
}

SignInAnswer sign_in_with_seats(AccountClient& account, const std::string& email,
                                const std::string& password) {
    SignInAnswer a{account.login_to_api(email, password), std::nullopt, 0};
    // Kept with the answer so that drop_sign_in can later end this very session by its number.
    a.session = account.session_number();
    if (!a.signed_in) return a;
    const UserRecord& record = a.signed_in.value();
    const std::string type = record ? text_member(*record, "account_type") : std::string();
    const std::string corporate = record ? text_member(*record, "email") : std::string();
    // Accounts other than "individual" and "employee" count as corporate, even with an empty type,
    // as long as there is an address. A failed count is kept in `seats` too and does not undo the
    // sign-in.
    if (type != "individual" && type != "employee" && !corporate.empty())
        a.seats = account.seat_counts(corporate);
    return a;
}

// Ends the session of a sign-in that will not be used. A failed sign-in opened none, so nothing is
// done for it.
void drop_sign_in(AccountClient& account, const SignInAnswer& answer) {
    if (answer.signed_in) account.sign_out_session(answer.session);
}

// The sign-in must have succeeded: its value is taken without a check.
Outcome<> route_with_seats(Controller& controller, Services& services, const SignInAnswer& answer,
                           SignInOrigin origin, const std::string& typed_email,
                           const std::string& typed_password) {
    // Counts come only with a corporate record: no other sign-in builds the page.
    auto* employees =
        answer.seats ? controller.page_as<MyEmployees>(PageKind::MyEmployees) : nullptr;
    // The counts have to be in place before routing hands the record to the page; otherwise
    // fetch_seat_counts would ask the service a second time. They are withdrawn after routing so
    // that a later record cannot pick up figures of this sign-in.
    if (employees) employees->expect_counts(answer.seats);
    const Outcome<> routed = route_sign_in(controller, services, answer.signed_in.value(), origin,
                                           typed_email, typed_password);
    if (employees) employees->expect_counts(std::nullopt);  // not taken: not this family
    return routed;
}

}  // namespace stavora
