#pragma once
#include <optional>
#include <string>

#include "core/account/answers.h"
#include "core/account/outcome.h"
#include "core/account/user_record.h"
#include "gui/shell/page.h"
#include "gui/shell/sign_in_routing.h"
#include "gui/ui/canvas.h"

namespace stavora {

class AccountClient;
class PageCall;

// The employees page of corporate accounts: free seats and existing employee logins,
// creating one login, deleting them all, and the way to the employee list.
class MyEmployees : public Page {
    Q_OBJECT

  public:
    MyEmployees(QWidget* parent, Controller& controller, Services& services,
                const UserRecord& startup_map);

    // Stores the record and refreshes the two figures from the seat-count call.
    // An unreachable service (or a 200 that is not a JSON object) is let through as
    // TransportError: during a sign-in the routing reports it; the page's own controls
    // catch it and only print it on stderr.
    void update_user_data(const UserRecord& record) override;
    // Empty fields and both figures 0, as before any sign-in; no call.
    void sign_out() override;

    // The click on the create picture (image_16.png).
    void create_employee_login();
    // The click on the delete-all picture (image_12.png): asks first, naming how many
    // logins go; Cancel (the default) keeps them all.
    void delete_related_employees();
    // The figures again, from the service (a login deleted on the employee list).
    void refresh_figures() { refresh_after("Counting the employee logins"); }
    // The same with counts already fetched (off the window's thread) for corporate_email().
    void show_figures(const Outcome<SeatCounts>& counts) {
        show_seat_counts(counts, "Counting the employee logins");
    }
    // The corporate address of the record, "" when it has none.
    std::string corporate_email() const;
    // Counts fetched with a sign-in (off the window's thread), taken by the next record
    // instead of a call of its own; none: call again.
    void expect_counts(std::optional<Outcome<SeatCounts>> counts) {
        prefetched_ = std::move(counts);
    }
    // The "Employee list" button.
    void open_employee_list();

    const UserRecord& user_data() const { return user_data_; }
    ui::Entry* entry_1() const { return entry_1_; }
    ui::Entry* entry_2() const { return entry_2_; }
    ui::RoundedButton* employee_list_button() const { return list_button_; }
    ui::ItemId available_figure() const { return available_; }
    ui::ItemId active_figure() const { return active_; }
    ui::ItemId create_control() const { return create_; }
    ui::ItemId delete_all_control() const { return delete_all_; }

  private:
    // The figures again after a change; an unreachable service is told in its box.
    void refresh_after(const char* action);
    // The seat-count call for the record's address, shown in the figures. Unreachable: with
    // `raise` let through as TransportError, else told here; refused: told. Nothing then.
    std::optional<SeatCounts> fetch_seat_counts(bool raise);
    // The counts on the page, or the failure told as the end of `action`.
    std::optional<SeatCounts> show_seat_counts(const Outcome<SeatCounts>& counts,
                                               const char* action);
    void delete_all_of(const std::string& corporate);
    // A change and, once it is done, the counts as the service then holds them.
    template <class T>
    struct Changed {
        Outcome<T> done;
        std::optional<Outcome<SeatCounts>> counts;
    };
    using Change = Changed<Done>;
    using Deletion = Changed<std::optional<std::string>>;
    // A landed change: true when it was done, else its failure told (as the end of `action`).
    template <class T>
    bool take_change(const Changed<T>& c, const char* action);

    UserRecord user_data_;
    PageCall* call_ = nullptr;
    std::optional<Outcome<SeatCounts>> prefetched_;
    ui::Entry* entry_1_ = nullptr;
    ui::Entry* entry_2_ = nullptr;
    ui::RoundedButton* list_button_ = nullptr;
    ui::ItemId available_ = 0;
    ui::ItemId active_ = 0;
    ui::ItemId create_ = 0;
    ui::ItemId delete_all_ = 0;
};

// A sign-in and, for an account that may be corporate, its seat counts in the same go (on
// the calls' thread): the employees page then takes the record without a call of its own.
struct SignInAnswer {
    Outcome<UserRecord> signed_in;
    std::optional<Outcome<SeatCounts>> seats;
    unsigned session = 0;  // the client's session the sign-in began
};
// An answer nobody takes (the user left the page, or signed out) leaves no session behind.
void drop_sign_in(AccountClient& account, const SignInAnswer& answer);
SignInAnswer sign_in_with_seats(AccountClient& account, const std::string& email,
                                const std::string& password);
// route_sign_in with the counts of the answer handed to the employees page.
Outcome<> route_with_seats(Controller& controller, Services& services, const SignInAnswer& answer,
                           SignInOrigin origin, const std::string& typed_email = {},
                           const std::string& typed_password = {});

}  // namespace stavora
