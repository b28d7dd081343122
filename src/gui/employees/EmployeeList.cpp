/*
 * Shows the employee logins of one corporate account in a table, fetched page by page, and deletes
 * a selected login. The first page enters through take_first_page, from the blocking
 * update_user_data or from a caller that fetched it already; scrolling to the bottom then runs
 * load_more and take_more, which append. A deletion runs from delete_user to take_deletion. Row i
 * of the table must stand for entry i of employee_data_. Paging and deletion share one call_, so
 * neither starts while the other is under way.
 */
#include "gui/employees/EmployeeList.h"

#include <QHeaderView>
#include <QScrollBar>
#include <QTreeWidget>

#include "core/account/account_client.h"
#include "core/account/answers.h"
#include "core/platform/console.h"
#include "gui/employees/MyEmployees.h"
#include "gui/shell/page_call.h"
#include "gui/ui/fonts.h"
#include "gui/ui/layout.h"
#include "gui/ui/widgets.h"

namespace stavora {
namespace {

// The table area: the table and, at its right edge, the scroll bar.
constexpr int kAreaX = 440, kAreaY = 300, kAreaW = 600, kAreaH = 280;

// Dark panels with white text, the accent for the selected row.
const char* const kTreeStyle =
    "QTreeWidget { background-color: #191919; alternate-background-color: #202020;"
    " color: #FFFFFF; border: 1px solid #2B2B2B; outline: 0; }"
    "QTreeWidget::item { height: 26px; padding-left: 6px; border: none; }"
    "QTreeWidget::item:selected { background-color: #2180C6; color: #FFFFFF;"
    " padding-left: 6px; border: none; }"
    "QHeaderView::section { background-color: #2B2B2B; color: #FFFFFF; border: none;"
    " border-right: 1px solid #191919; padding: 5px 6px 5px 9px; }";
const char* const kScrollBarStyle =
    "QScrollBar:vertical { background: #191919; width: 14px; margin: 0px;"
    " border: 1px solid #2B2B2B; }"
    "QScrollBar::handle:vertical { background: #4A4A4A; min-height: 28px; border-radius: 4px;"
    " margin: 2px; }"
    "QScrollBar::handle:vertical:hover { background: #2180C6; }"
    "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0px; border: none; }"
    "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }";

constexpr ui::LayoutItem kPictures[] = {
    ui::picture("image_11.png", 687, 196),
    ui::picture("image_100.png", 147, 372),
};

constexpr ui::ButtonLook kDeleteLook{"#781919", "#FFFFFF", "#B81616", "black", 6, 0};
constexpr ui::ButtonLook kReturnLook{"#327213", "#FFFFFF", "#59B12E", "black", 6, 0};
// After the table.
constexpr ui::LayoutItem kButtons[] = {
    ui::button("Delete User", 540, 600, 0, 0, &kDeleteLook, ui::px(14, "Bold"), "delete_user",
               "delete"),
    ui::button("Return", 800, 600, 0, 0, &kReturnLook, ui::px(14, "Bold"), "return", "return"),
};

}  // namespace

// The table is made while delete_button_ is still null. That works because no row exists yet:
// on_tree_select, which uses the button, runs on a selection change, and none happens in here.
EmployeeList::EmployeeList(QWidget* parent, Controller& controller, Services& services,
                           const UserRecord& startup_map)
    : Page(parent, controller, services, QStringLiteral("employeeassets/frame0")),
      user_data_(startup_map ? startup_map : make_record()) {
    ui::Canvas& c = *make_canvas();
    place_assets(kPictures);
    make_table();
    const ui::Placed buttons =
        ui::place(c, this, kButtons, {},
                  {{"delete", [this] { delete_user(); }},
                   {"return", [this] { this->controller().show_frame(PageKind::MyEmployees); }}});
    delete_button_ = buttons.button("delete_user");
    delete_button_->setEnabled(false);
    call_ = new PageCall(*this, services);
    return_button_ = buttons.button("return");
}

// Builds the table and a separate scroll bar beside it. Rows have to stay in the order they were
// added, since take_deletion uses a row's position as an index into employee_data_; turning on
// sorting would break that.
void EmployeeList::make_table() {
    tree_ = new QTreeWidget(this);
    tree_->setAccessibleName(QStringLiteral("Employees"));
    tree_->setObjectName(QStringLiteral("tree"));
    tree_->setColumnCount(2);
    tree_->setHeaderLabels({QStringLiteral("Email"), QStringLiteral("Corporate Email")});
    tree_->setRootIsDecorated(false);
    tree_->setItemsExpandable(false);
    tree_->setUniformRowHeights(true);
    tree_->setSelectionMode(QAbstractItemView::SingleSelection);
    tree_->setSelectionBehavior(QAbstractItemView::SelectRows);
    tree_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tree_->setAlternatingRowColors(true);
    tree_->setFont(ui::inter_px(13, "Medium"));
    tree_->header()->setFont(ui::inter_px(13, "Bold"));
    tree_->header()->setSectionsMovable(false);
    tree_->header()->setSectionResizeMode(QHeaderView::Stretch);
    tree_->header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    tree_->setStyleSheet(kTreeStyle);
    // The table's own bar stays hidden; the one beside it drives it.
    tree_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tree_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    scrollbar_ = new QScrollBar(Qt::Vertical, this);
    scrollbar_->setObjectName(QStringLiteral("scrollbar"));
    scrollbar_->setStyleSheet(kScrollBarStyle);
    // Asked after the style sheet is set, so that the hint follows the styled width. A hint of 14
    // would make the table 586 wide and put the bar at x = 1026, right at the table's edge.
    const int bar_w = scrollbar_->sizeHint().width();
    tree_->setGeometry(kAreaX, kAreaY, kAreaW - bar_w, kAreaH);
    scrollbar_->setGeometry(kAreaX + kAreaW - bar_w, kAreaY, bar_w, kAreaH);
    QScrollBar* inner = tree_->verticalScrollBar();
    // The visible bar copies range and position from the hidden one and passes its own moves back.
    // The two value connections do not loop, because setValue emits valueChanged only when the
    // value really changes.
    connect(inner, &QScrollBar::rangeChanged, scrollbar_, &QScrollBar::setRange);
    connect(inner, &QScrollBar::valueChanged, scrollbar_, &QScrollBar::setValue);
    connect(scrollbar_, &QScrollBar::valueChanged, inner, &QScrollBar::setValue);
    connect(tree_, &QTreeWidget::itemSelectionChanged, this, [this] { on_tree_select(); });
    // The last row in view: the next page is wanted.
    connect(inner, &QScrollBar::valueChanged, this, [this, inner](int value) {
        if (value >= inner->maximum()) load_more();
    });
}

void EmployeeList::update_user_data(const UserRecord& record) {
    if (!record) return;
    const std::string email = text_member(*record, "email");
    // A record without an address gives a ready, successful, empty page instead of a call, so the
    // table is simply emptied.
    Outcome<EmployeePage> answer = email.empty()
                                       ? Outcome<EmployeePage>(EmployeePage{})
                                       : services().account->get_employee_page(email, kPageSize);
    // Taking a record answers nothing: an unreachable service ends the click that opened
    // the list, with the table as it was.
    if (answer.unreachable()) raise_unreachable(answer.failure());
    take_first_page(record, answer);
}

// Shared end of both ways to open the list, update_user_data and MyEmployees::open_employee_list.
// The caller must have dealt with an unreachable service, since a refusal is the one failure
// checked before the value is moved out of the answer. The record must not be null.
void EmployeeList::take_first_page(const UserRecord& record, Outcome<EmployeePage>& answer) {
    user_data_ = record;
    loaded_ = true;
    if (answer.refused()) {
        // A refusal is not an empty list: the table stays as it was.
        loaded_ = false;
        services().dialogs->error("Error", answer.message());
        return;
    }
    EmployeePage list = std::move(answer).value();
    // load_more asks with this address and the cursor set below, so the two have to change
    // together: a cursor belongs to one account's list.
    email_ = text_member(*user_data_, "email");
    employee_data_ = std::move(list.entries);
    next_ = std::move(list.next);
    display_employee_data();
}

void EmployeeList::sign_out() {
    user_data_ = make_record();
    email_.clear();
    employee_data_.clear();
    next_.reset();
    loaded_ = true;
    display_employee_data();
}

// Does nothing when there is no further page, the table is being refilled, no account is set or a
// call is running. If the service fills its pages, 250 logins arrive as 100, 100 and 50, the last
// two through here.
void EmployeeList::load_more() {
    if (!next_ || loading_ || email_.empty() || call_->waiting()) return;
    call_->start<Outcome<EmployeePage>>(
        [account = services().account, email = email_, next = next_] {
            return account->get_employee_page(email, kPageSize, next);
        },
        [this](Outcome<EmployeePage>& answer) { take_more(answer); });
}

void EmployeeList::take_more(Outcome<EmployeePage>& answer) {
    // Covers both kinds of failure. next_ keeps its cursor, so reaching the last row again asks
    // for the same page.
    if (!answer) {
        console::error("Employee list: the next page could not be fetched: ", answer.message());
        if (answer.refused())
            services().dialogs->error("Error", answer.message());
        else
            tell_unreachable(*services().dialogs, answer.already_told());
        return;
    }
    EmployeePage page = std::move(answer).value();
    // The old size is the index of the first new entry: with 100 held and 50 arriving, rows 100 to
    // 149 are added.
    const std::size_t from = employee_data_.size();
    for (Json& e : page.entries) employee_data_.push_back(std::move(e));
    next_ = std::move(page.next);
    add_rows(from);
}

void EmployeeList::add_rows(std::size_t from) {
    for (std::size_t i = from; i < employee_data_.size(); ++i) {
        // Constructing the item with the tree appends it as the last top-level row and makes the
        // tree its owner. Row i matches entry i as long as the table held exactly `from` rows
        // before.
        auto* row = new QTreeWidgetItem(tree_);
        row->setText(0, QString::fromStdString(text_member(employee_data_[i], "email")));
        row->setText(1, QString::fromStdString(text_member(employee_data_[i], "corporate_email")));
    }
}

void EmployeeList::display_employee_data() {
    // Emptying the table moves its scroll bar: that is no call for the next page.
    loading_ = true;
    tree_->clear();
    add_rows(0);
    loading_ = false;
    on_tree_select();
}

void EmployeeList::on_tree_select() {
    delete_button_->setEnabled(!tree_->selectedItems().isEmpty());
}

void EmployeeList::delete_user() {
    const QList<QTreeWidgetItem*> selected = tree_->selectedItems();
    if (selected.isEmpty() || call_->waiting()) return;
    QTreeWidgetItem* row = selected.front();
    const std::string email = row->text(0).toStdString();
    const std::string corporate = row->text(1).toStdString();
    if (!services().dialogs->ask_ok_cancel("Delete User",
                                           "Are you sure you want to delete user " + email + "?"))
        return;
    // The employees page's figures follow a deletion: counted in the same go.
    auto* employees = controller().page_as<MyEmployees>(PageKind::MyEmployees);
    const std::string counted = employees ? employees->corporate_email() : std::string();
    call_->start<Deletion>(
        [account = services().account, email, corporate, counted] {
            Deletion d{account->delete_employee(email, corporate), std::nullopt};
            // Counts are fetched only after a successful deletion; take_deletion returns before
            // using them in the other cases.
            if (d.done && !counted.empty()) d.counts = account->seat_counts(counted);
            return d;
        },
        [this, row, email](Deletion& d) { take_deletion(d, row, email); }, delete_button_);
}

void EmployeeList::take_deletion(const Deletion& d, QTreeWidgetItem* row,
                                 const std::string& email) {
    const Outcome<>& deleted = d.done;
    if (deleted.unreachable()) {
        console::error("Employee list: deleting ", email,
                       " ended, the account service could not be used: ", deleted.message());
        tell_unreachable(*services().dialogs, deleted.already_told());
        return;
    }
    if (deleted.refused()) {
        services().dialogs->error("Error", "Failed to delete user");
        return;
    }
    // The position has to be read while the row is still in the table. Removing row 2 erases entry
    // 2, and the former entry 3 moves to 2 in both places. Qt returns -1 for a row it does not
    // find, and the check then skips the erase.
    const int index = tree_->indexOfTopLevelItem(row);
    if (index >= 0 && index < static_cast<int>(employee_data_.size()))
        employee_data_.erase(employee_data_.begin() + index);
    // No other row takes over the selection of the removed one.
    tree_->clearSelection();
    tree_->setCurrentItem(nullptr);
    // Deleting the item also takes it out of the tree. Qt may move to a neighbouring row when that
    // happens, hence the second clearing.
    delete row;
    tree_->clearSelection();
    delete_button_->setEnabled(false);
    // The employees page counts one login fewer now.
    if (auto* employees = controller().page_as<MyEmployees>(PageKind::MyEmployees)) {
        // Counts are missing here only when delete_user found no address to count for, because
        // failed deletions have returned already.
        if (d.counts)
            employees->show_figures(*d.counts);
        else
            employees->refresh_figures();  // a record without an address: told as before
    }
}

void show_employee_list(Controller& controller, const UserRecord& record) {
    EmployeeList* list = controller.page_as<EmployeeList>(PageKind::EmployeeList);
    if (!list) return;
    list->update_user_data(record);
    // After a refusal the box has been shown and loaded() is false, so the page on top stays.
    if (list->loaded()) controller.show_frame(PageKind::EmployeeList);
}

}  // namespace stavora
