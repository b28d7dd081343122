#pragma once
#include <optional>
#include <string>
#include <vector>

#include "core/account/account_client.h"
#include "core/account/user_record.h"
#include "gui/shell/page.h"

class QScrollBar;
class QTreeWidget;
class QTreeWidgetItem;

namespace stavora {

class PageCall;

namespace ui {
class RoundedButton;
}

// The employee logins of a corporate account in a table, with deletion of one login.
// Reached only through show_employee_list, which fetches the list before showing it. The list
// comes in pages of kPageSize: the first when the record is given, each further one when the
// table is scrolled (by wheel, bar or keys) to its last row.
class EmployeeList : public Page {
    Q_OBJECT

  public:
    EmployeeList(QWidget* parent, Controller& controller, Services& services,
                 const UserRecord& startup_map);

    static constexpr long long kPageSize = 100;

    // Stores the record, fetches the first page for its `email` and refills the table. A failed
    // connection is let through as TransportError, with the table as it was; a refused list
    // is told in an "Error" box, the table as it was too.
    void update_user_data(const UserRecord& record) override;
    // The record's first page of logins, fetched already (a refusal is told).
    void take_first_page(const UserRecord& record, Outcome<EmployeePage>& answer);
    // An empty table and no record, as before any sign-in.
    void sign_out() override;
    // False after a refused list.
    bool loaded() const { return loaded_; }
    // Refills the table from employee_data().
    void display_employee_data();
    // Fetches the next page, if there is one, and adds its rows. A failed call is told in its
    // box ("Error", or "Connection Error") and leaves the table as it was.
    void load_more();
    bool has_more() const { return next_.has_value(); }
    // The table's selection changed: "Delete User" is enabled while a row is selected.
    void on_tree_select();
    // Deletes the selected login after an OK/Cancel question.
    void delete_user();

    const UserRecord& user_data() const { return user_data_; }
    const std::vector<Json>& employee_data() const { return employee_data_; }
    QTreeWidget* tree() const { return tree_; }
    QScrollBar* scrollbar() const { return scrollbar_; }
    ui::RoundedButton* delete_button() const { return delete_button_; }
    ui::RoundedButton* return_button() const { return return_button_; }

  private:
    void take_more(Outcome<EmployeePage>& answer);
    // A deletion and, once done, the employees page's counts.
    struct Deletion {
        Outcome<> done;
        std::optional<Outcome<SeatCounts>> counts;
    };
    void take_deletion(const Deletion& d, QTreeWidgetItem* row, const std::string& email);
    void make_table();
    void add_rows(std::size_t from);
    UserRecord user_data_;
    std::vector<Json> employee_data_;
    std::string email_;                // whose list the table shows
    std::optional<std::string> next_;  // the cursor of the next page
    bool loading_ = false;
    PageCall* call_ = nullptr;  // the next page or a deletion under way
    bool loaded_ = true;
    QTreeWidget* tree_ = nullptr;
    QScrollBar* scrollbar_ = nullptr;
    ui::RoundedButton* delete_button_ = nullptr;
    ui::RoundedButton* return_button_ = nullptr;
};

// Hands the record to the EmployeeList page (which fetches the list) and shows it. A failed
// connection is let through as TransportError, and the page on top stays.
void show_employee_list(Controller& controller, const UserRecord& record);

}  // namespace stavora
