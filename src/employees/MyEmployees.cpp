/*
 * Builds the corporate page that shows the seat figures, creates one employee login, deletes all
 * of them and opens the employee list. The stored record supplies the corporate e-mail that goes
 * with the requests made here. Both changing actions run alike: ask the account service, stop on
 * failure, show a success box, then recount the seats through refresh_after and update_user_data.
 * A refusal by the service appears in a dialog, while an unreachable service during a click is
 * only reported on the console.
 */
#include "employees/MyEmployees.h"


#include "account/account_client.h"
#include "account/answers.h"
#include "dashboard/navbar.h"
#include "employees/EmployeeList.h"
#include "ui/fonts.h"
#include "ui/widgets.h"
#include "platform/console.h"

namespace stavora {
namespace {

constexpr const char* kErrorTitle = "Error";
constexpr const char* kSuccessTitle = "Success";
// A 200 delete-all answer without a `message` member still deserves a readable box.
constexpr const char* kDeletedAllFallback = "All employee logins deleted";

// The members px and style matter for Text items only; pictures keep the defaults.
struct Item {
    enum Kind { Picture, Text } kind;
    const char* content;  // file or text
    double x, y;
    int px = 0;
    const char* style = "";
};

// Canvas items in drawing order. The figures, the pictures that act and the field
// backgrounds are looked up by name below.
constexpr Item kItems[] = {
    {Item::Text, "Available users : ", 471, 325, 13, "SemiBold"},
    {Item::Text, "active users :", 855, 304, 13, "SemiBold"},
    {Item::Picture, "image_11.png", 687, 196},
    {Item::Text, "0", 591, 321, 18, "SemiBold"},  // available figure
    {Item::Text, "0", 975, 300, 18, "SemiBold"},  // active figure
    {Item::Picture, "image_12.png", 951, 360},    // delete all
    {Item::Picture, "image_13.png", 743, 524},
    {Item::Picture, "image_14.png", 740, 493},
    {Item::Picture, "image_15.png", 740, 563},
    {Item::Picture, "image_16.png", 929, 619},  // create
    {Item::Text, "Email :", 573, 454, 13, "Bold"},
    {Item::Text, "Password :", 573, 525, 13, "Bold"},
    {Item::Picture, "entry_1.png", 739.5, 493},
    {Item::Picture, "entry_2.png", 739.5, 564.5},
};
// These positions count from 0 in kItems and must move with it. For example, image_16.png is the
// tenth entry, hence index 9 for create; an item inserted before it would bind the click to the
// wrong picture.
constexpr std::size_t kAvailableIndex = 3;
constexpr std::size_t kActiveIndex = 4;
constexpr std::size_t kDeleteAllIndex = 5;
constexpr std::size_t kCreateIndex = 9;

ui::Entry* make_field(QWidget* parent, int x, int y, int w, int h) {
    auto* e = new ui::Entry(parent);
    e->set_background(QColor("#D9D9D9"));
    e->set_text_color(QColor("#000716"));
    e->setGeometry(x, y, w, h);
    return e;
}

void report_unreachable(const char* action, const std::string& why) {
    console::error("Employees: ", action, " ended, the account service could not be used: ", why);
}

}  // namespace

// Makes no request: the figures stay at the "0" from kItems until update_user_data is called with
// a record. A null startup_map is replaced by a fresh record.
MyEmployees::MyEmployees(QWidget* parent, Controller& controller, Services& services,
                         const UserRecord& startup_map)
    : Page(parent, controller, services, QStringLiteral("employeeassets/frame0")),
      user_data_(startup_map ? startup_map : make_record()) {
    ui::Canvas& c = *make_canvas();
    draw_navbar(*this, NavFamily::Corporate, NavItem::Employees);

    ui::ButtonStyle list_style;
    list_style.face = QColor("#4565A5");
    list_style.surround = QColor("black");
    list_style.font = ui::inter_px(14, "Bold");
    list_button_ = new ui::RoundedButton(this, QStringLiteral("Employee list"), list_style);
    list_button_->place(900, 122);
    list_button_->set_action([this] { open_employee_list(); });

    const QColor white("#FFFFFF");
    // Each item adds exactly one id, picture or text, which keeps ids parallel to kItems and makes
    // the index constants valid here.
    std::vector<ui::ItemId> ids;
    for (const Item& item : kItems) {
        if (item.kind == Item::Picture)
            ids.push_back(c.create_image(item.x, item.y, load_asset(item.content)));
        else
            ids.push_back(c.create_text(item.x, item.y, item.content,
                                        ui::inter_px(item.px, item.style), white));
    }
    available_ = ids[kAvailableIndex];
    active_ = ids[kActiveIndex];
    delete_all_ = ids[kDeleteAllIndex];
    create_ = ids[kCreateIndex];
    c.bind(create_, [this] { create_employee_login(); });
    c.bind(delete_all_, [this] { delete_related_employees(); });

    entry_1_ = make_field(this, 573, 482, 333, 20);
    entry_1_->setObjectName(QStringLiteral("entry_1"));
    entry_2_ = make_field(this, 573, 555, 333, 17);
    entry_2_->setObjectName(QStringLiteral("entry_2"));
    entry_2_->set_mask(QChar('*'));
}

// Empty stands for "no usable address", also when there is no record; callers test for it before
// they contact the service.
std::string MyEmployees::corporate_email() const {
    return user_data_ ? text_member(*user_data_, "email") : std::string();
}

// A null record leaves the old one and its figures in place. Any other record is stored before the
// checks, so it remains the page's record even if the count fails; the figures then keep their
// previous values.
void MyEmployees::update_user_data(const UserRecord& record) {
    if (!record) return;
    user_data_ = record;
    const std::string email = corporate_email();
    if (email.empty()) {
        services().dialogs->error(kErrorTitle, "Corporate email is not available");
        return;
    }
    const Outcome<SeatCounts> counts = services().account->seat_counts(email);
    // Taking a record answers nothing: an unreachable service ends the sign-in (or the
    // click) that handed the record over.
    if (counts.unreachable()) raise_unreachable(counts.failure());
    if (counts.refused()) {
        services().dialogs->error(kErrorTitle, counts.message());
        return;
    }
    // The value is read only here, after both failure kinds have left the method.
    canvas()->set_text(available_, QString::number(counts.value().available()));
    canvas()->set_text(active_, QString::number(counts.value().existing_employees));
}

// Runs after the action itself has succeeded. A connection lost during the recount therefore
// becomes a console line and doesn't escape from the click handler.
void MyEmployees::refresh_after(const char* action) {
    try {
        // Passes the page's own record back in, so the assignment inside changes nothing and only
        // the recount matters.
        update_user_data(user_data_);
    } catch (const TransportError& e) {
        report_unreachable(action, e.what());
    }
}

// Without a corporate e-mail the click does nothing, not even a dialog. The two fields are sent as
// typed, with no check here, and keep their text afterwards.
void MyEmployees::create_employee_login() {
    const std::string corporate = corporate_email();
    if (corporate.empty()) return;
    const char* action = "Creating the employee login";
    const Outcome<> created = services().account->create_employee(
        entry_1_->text().toStdString(), entry_2_->text().toStdString(), corporate);
    // Returning here skips both the success box and the recount, so the figures stay as they were.
    if (created.unreachable()) return report_unreachable(action, created.message());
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
    const auto deleted = services().account->delete_employees(corporate);
    if (deleted.unreachable()) return report_unreachable(action, deleted.message());
    if (deleted.refused()) {
        services().dialogs->error(kErrorTitle, deleted.message());
        return;
    }
    // The service's own message is preferred; the fallback steps in when the answer carried none.
    services().dialogs->info(kSuccessTitle, deleted.value().value_or(kDeletedAllFallback));
    refresh_after(action);
}

// Fetching the list can fail in transport; catching that here keeps the page usable and the
// exception inside the click.
void MyEmployees::open_employee_list() {
    try {
        show_employee_list(controller(), user_data_);
    } catch (const TransportError& e) {
        report_unreachable("Opening the employee list", e.what());
    }
}

}  // namespace stavora
