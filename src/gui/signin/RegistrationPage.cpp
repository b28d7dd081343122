/*
 * Collects a new account's details, checks them on the page and sends them to the account service.
 * Submit, or Return in the password or seats field, leads to print_entry_data, which stops at the
 * first failed check and otherwise calls register_account. The answer comes back to
 * take_registration, which on success clears the passwords, sends a welcome mail and moves to the
 * login page. Gender and account type reach the request through sex_ and Account_Type_, which the
 * list callbacks set, so resetting the form means resetting those strings as well as the boxes.
 */
#include "gui/signin/RegistrationPage.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <limits>

#include "core/account/account_client.h"
#include "core/platform/console.h"
#include "gui/shell/page_call.h"
#include "gui/signin/look.h"
#include "gui/ui/fonts.h"
#include "gui/ui/layout.h"
#include "gui/ui/widgets.h"

namespace stavora {
namespace {

using namespace signin;
const QColor kFieldText("#000716");
const QColor kLabelText("#585656");

// Each of these is the field's starting text, its accessible name and the value compared against
// to tell an untouched field. Setting a field back to its placeholder must use the same constant,
// or the focus handlers will no longer recognise it.
const QString kFirstNamePlaceholder = QStringLiteral("First name");
const QString kLastNamePlaceholder = QStringLiteral("Last name");
const QString kEmailPlaceholder = QStringLiteral("Email");
const QString kConfirmPlaceholder = QStringLiteral("Confirm password");
const QString kPasswordPlaceholder = QStringLiteral("Password");

const char* const kRegistrationError = "Registration Error";
const char* const kTooFewEmployees = "The number of employees must be at least 1.";

constexpr const char* kDark = "#000000";
constexpr const char* kLabel = "#585656";

// The "back" name ties the last picture to its handler and to the id kept in image_88_, so it must
// match the two uses in the constructor.
constexpr ui::LayoutItem kItems[] = {
    ui::picture("image_1.png", 832, 358),
    ui::picture("image_2.png", 48, 46),
    ui::picture("image_3.png", 346, 400),
    ui::picture("image_4.png", 558, 562),
    ui::text("Create your account", 158, 161, ui::px(24, "ExtraBold"), kDark),
    ui::picture("image_5.png", 1060, 673),
    ui::rectangle(221, 247, 232, 258, "#FFFFFF"),
    ui::picture("image_6.png", 301, 230),
    ui::picture("image_7.png", 301, 275),
    ui::picture("image_8.png", 301, 363),
    ui::picture("image_9.png", 301, 407),
    ui::picture("image_10.png", 301, 450),
    ui::picture("entry_1.png", 302, 230),
    ui::text("Gender ", 178, 310, ui::px(12, "Medium"), kLabel),
    ui::text("Account type ", 178, 483, ui::px(12, "Medium"), kLabel),
    ui::picture("image_88.png", 135, 75, "back", "back", "Back"),
};

// kSubmit stores the address of this object, so it has to stay at namespace scope with static
// storage.
constexpr ui::ButtonLook kSubmitLook{"#5f5f5f", "#ffffff", "#1f6aa5", "#000000", 10, 0};
// Last of the controls.
constexpr ui::LayoutItem kSubmit[] = {
    ui::button("Submit", 380, 630, 120, 40, &kSubmitLook, ui::px(16, "Bold"), "submit", "submit"),
};

// Only spaces and tabs count. Another whitespace character, such as a line break, is treated as a
// non-digit and makes parse_employees_number fail.
bool is_blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

// Reads a whole decimal number with an optional sign, ignoring blanks at both ends. " +12 " gives
// 12 and "-5" gives -5; an empty text, a lone sign, "1 2" and "3.5" give nullopt, as does a number
// outside the 64-bit range. Whether the number makes sense as a count is left to the caller, so
// zero and negatives are returned.
std::optional<long long> parse_employees_number(const std::string& text) {
    std::size_t b = 0, e = text.size();
    while (b < e && is_blank(text[b])) ++b;
    while (e > b && is_blank(text[e - 1])) --e;
    std::size_t i = b;
    bool negative = false;
    if (i < e && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // Catches both blank text and a sign with no digits after it; the loop below would otherwise
    // return 0 for them.
    if (i == e) return std::nullopt;
    // Accumulated negatively, so the smallest 64-bit number fits too.
    long long value = 0;
    for (; i < e; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return std::nullopt;
        const int d = c - '0';
        // Tests for overflow before multiplying, because signed overflow is undefined. The
        // division rounds toward zero, which makes the limit exact: with value at
        // -922337203685477580, a digit of 8 passes and gives the smallest number, while for 9 the
        // limit is -922337203685477579 and the text is rejected.
        if (value < (std::numeric_limits<long long>::min() + d) / 10) return std::nullopt;
        value = value * 10 - d;
    }
    if (!negative) {
        // The smallest number has no positive counterpart in 64 bits, so "9223372036854775808" is
        // rejected here while the same digits with a minus sign are accepted.
        if (value == std::numeric_limits<long long>::min()) return std::nullopt;
        value = -value;
    }
    return value;
}

// The name goes in exactly as given; an empty one produces "Hello ," as the greeting.
std::string welcome_mail_body(const std::string& first_name) {
    return "Hello " + first_name +
           ",\n"
           "\n"
           "Your account has been created successfully. You can now log in using your email "
           "and password.\n"
           "\n"
           "Best regards,\n"
           "Stavora";
}

// Reports the result through outcome, queued to the thread that context lives in. The
// missing-sender case is queued as well instead of being called directly, so a caller can rely on
// outcome running after send_email has returned, with or without a sender.
void send_email(Services& services, QObject* context, const std::string& to,
                const std::string& subject, const std::string& body,
                std::function<void(bool ok, const std::string& error)> outcome) {
    if (!services.mail) {
        QMetaObject::invokeMethod(
            context, [outcome] { outcome(false, "no mail sender is set up"); },
            Qt::QueuedConnection);
        return;
    }
    services.mail->send(to, subject, body, [context, outcome](bool ok, const std::string& error) {
        // On the mail's worker: hand the outcome to the window's thread.
        QMetaObject::invokeMethod(
            context, [outcome, ok, error] { outcome(ok, error); }, Qt::QueuedConnection);
    });
}

RegistrationPage::RegistrationPage(QWidget* parent, Controller& controller, Services& services)
    : Page(parent, controller, services, QStringLiteral("registerassets/frame1")) {
    ui::Canvas* c = make_canvas(1146, 744, kBlack);
    image_88_ = place_assets(kItems, {{"back", [this] { handle_return_click(); }}}).id("back");
    place_form();
    place_corporate_details();
    submit_ = ui::place(*c, this, kSubmit, {}, {{"submit", [this] { print_entry_data(); }}})
                  .button("submit");
    // print_entry_data asks this object whether a call is waiting before it does anything else, so
    // it must exist before the first submit.
    register_call_ = new PageCall(*this, services);
    // Return in the form's last field submits it: the password, or the company's seats.
    entry_4_->on_submit = [this] { print_entry_data(); };
    employees_->on_submit = [this] { print_entry_data(); };
}

// The confirmation field is entry_5_ and sits above the password, entry_4_, so it is created
// first. Keep the numbers and the order apart: swapping the two calls would change the keyboard
// order, and mixing up the members would send the confirmation as the password.
void RegistrationPage::place_form() {
    // Controls in creation order, which is also the keyboard order.
    entry_1_ = make_text_field("entry_1", kFirstNamePlaceholder, 160, 216, false);
    entry_2_ = make_text_field("entry_2", kLastNamePlaceholder, 160, 260, false);
    gender_ = make_choice_list("gender", {"Male", "Female", "Prefer not to say"}, 280, 304,
                               [this](const QString& v) { update_gender(v); });
    entry_3_ = make_text_field("entry_3", kEmailPlaceholder, 160, 349, false);
    entry_5_ = make_text_field("entry_5", kConfirmPlaceholder, 160, 393, true);
    entry_4_ = make_text_field("entry_4", kPasswordPlaceholder, 160, 437, true);
    account_type_ = make_choice_list("account_type", {"Individual", "Corporal"}, 280, 477,
                                     [this](const QString& v) { update_account_type(v); });
    // Named as the labels the page draws beside them.
    for (auto [box, name] :
         {std::pair{gender_, "Gender"}, std::pair{account_type_, "Account type"}}) {
        box->setAccessibleName(QString::fromUtf8(name));
        box->lineEdit()->setAccessibleName(QString::fromUtf8(name));  // where typing goes
    }
}

// These controls are created whatever the account type is. The rule that a seat count belongs to a
// corporate account is enforced at submit, in print_entry_data.
void RegistrationPage::place_corporate_details() {
    const QString label_style = QStringLiteral("QLabel { color: %1; background-color: %2; }")
                                    .arg(kLabelText.name(), kWhite.name());
    auto label = [&](const char* name, const QString& text, int y) {
        auto* l = new QLabel(text, this);
        l->setObjectName(name);
        l->setFont(ui::inter_px(12, "Medium"));
        l->setStyleSheet(label_style);
        // No layout manages this label, so it has to be sized to its text by hand, after the font
        // and style that decide that size.
        l->adjustSize();
        l->move(178, y);
        return l;
    };
    employees_label_ = label("employees_label", QStringLiteral("Number of Employees"), 520);
    age_group_label_ = label("age_group_label", QStringLiteral("Age Group"), 570);

    employees_ = new ui::Entry(this);
    employees_->setObjectName("employees_number");
    employees_->setAccessibleName(QStringLiteral("Number of Employees"));
    // Links the label to its field, so assistive tools can relate the two.
    employees_label_->setBuddy(employees_);
    employees_->setGeometry(350, 520, 40, 26);
    employees_->setFont(ui::inter_px(12, "Medium"));
    employees_->setStyleSheet(QStringLiteral(
        "QLineEdit { background-color: #F9F9FA; color: #000000; border: 2px solid #979DA2;"
        " border-radius: 6px; padding: 0px 3px; }"));

    age_group_ = new QComboBox(this);
    age_group_->setObjectName("age_group");
    age_group_->setAccessibleName(QStringLiteral("Age Group"));
    age_group_label_->setBuddy(age_group_);
    age_group_->addItems({"18-24", "24-34", "35-44", "45-54", "55+"});
    age_group_->setCurrentIndex(0);
    age_group_->setGeometry(320, 570, 100, 30);
    age_group_->setFont(ui::inter_px(12, "Medium"));
    age_group_->setStyleSheet(QStringLiteral(
        "QComboBox { background-color: #1F6AA5; color: #FFFFFF; border: none; border-radius: 5px;"
        " padding: 0px 8px; }"
        "QComboBox::drop-down { border: none; width: 20px; }"
        "QComboBox QAbstractItemView { background-color: #EBEBEB; color: #000000; outline: none; }"
        "QComboBox QAbstractItemView::item:hover { background-color: #E0E0E0; }"));
}

// Builds a field whose placeholder is ordinary text. The mask and its readable exception are set
// before the text, and the handlers capture the field and its placeholder by value, because they
// run long after this method has returned.
ui::Entry* RegistrationPage::make_text_field(const char* name, const QString& placeholder, int x,
                                             int y, bool masked) {
    auto* e = new ui::Entry(this);
    e->setObjectName(name);
    e->setGeometry(x, y, 284, 26);
    e->setFont(ui::inter_pt(9));
    e->set_background(kWhite);
    e->set_text_color(kFieldText);  // placeholder and typed text alike
    if (masked) e->set_mask(kMask);
    if (masked) e->show_readable(placeholder);  // typed text masked, the placeholder readable
    e->setText(placeholder);
    e->setAccessibleName(placeholder);
    // The placeholder is ordinary text: cleared on entering (mouse or keyboard), put back on
    // leaving an empty field.
    e->on_focus_in = [e, placeholder] {
        if (e->text() == placeholder) e->clear();
    };
    e->on_focus_out = [e, placeholder] {
        if (e->text().isEmpty()) e->setText(placeholder);
    };
    return e;
}

// Builds an editable list and passes chosen on to it. Being editable matters to place_form, which
// names the box's inner line edit; a list that is not editable has none.
QComboBox* RegistrationPage::make_choice_list(const char* name, const QStringList& values, int x,
                                              int y, std::function<void(const QString&)> chosen) {
    auto* box = new ui::ChoiceList(this, std::move(chosen));
    box->setObjectName(name);
    box->setEditable(true);
    // Text typed and confirmed with Return is not added to the list, so the offered values stay as
    // given.
    box->setInsertPolicy(QComboBox::NoInsert);
    box->setCompleter(nullptr);
    box->addItems(values);
    // Qt selects the first item when items are added to an empty box, so the selection has to be
    // removed after addItems.
    box->setCurrentIndex(-1);  // empty text at start
    box->setGeometry(x, y, 175, 26);
    box->setStyleSheet(QStringLiteral(
        "QComboBox { background-color: #F9F9FA; color: #000000; border: 2px solid #979DA2;"
        " border-radius: 6px; padding: 0px 4px; }"
        "QComboBox::drop-down { border: none; background-color: #979DA2; width: 22px; }"
        "QComboBox QAbstractItemView { background-color: #EBEBEB; color: #000000; }"));
    return box;
}

void RegistrationPage::update_gender(const QString& choice) { sex_ = choice; }

// print_entry_data judges this stored text and not the box, so the strings it compares with must
// match the list values in place_form exactly.
void RegistrationPage::update_account_type(const QString& choice) { Account_Type_ = choice; }

// Brings the form back to its opening state for the next user.
void RegistrationPage::sign_out() {
    entry_1_->setText(kFirstNamePlaceholder);
    entry_2_->setText(kLastNamePlaceholder);
    entry_3_->setText(kEmailPlaceholder);
    clear_passwords();
    employees_->clear();
    for (QComboBox* list : {gender_, account_type_}) {
        list->setCurrentIndex(-1);
        list->clearEditText();  // also what was only typed into the box
    }
    // Cleared separately from the boxes, since these strings are what the next registration would
    // send.
    sex_.clear();
    Account_Type_.clear();
    age_group_->setCurrentIndex(0);
}

void RegistrationPage::clear_passwords() {
    entry_4_->setText(kPasswordPlaceholder);
    entry_5_->setText(kConfirmPlaceholder);
}

// Both fields start with different text, "Password" and "Confirm password", so a plain comparison
// would call an untouched pair a mismatch. With only one filled in, say "abc" against "Confirm
// password", the comparison below gives false.
bool RegistrationPage::passwords_agree() const {
    const QString password = entry_4_->text();
    const QString confirmation = entry_5_->text();
    // Both untouched: nothing was typed to confirm.
    if (password == kPasswordPlaceholder && confirmation == kConfirmPlaceholder) return true;
    return password == confirmation;
}

// Checks the form and starts the registration. The order of the checks decides which message
// appears: a seat count that is not a number comes first, then a count without a corporate type,
// then an unknown type, then a count below 1, then differing passwords. With "5" typed and no
// account type chosen, the user is told about corporate accounts, not about the type.
void RegistrationPage::print_entry_data() {
    // Return and the button both lead here, so this keeps a second submit from starting another
    // registration while one is waiting.
    if (register_call_->waiting()) return;
    Dialogs& dialogs = *services().dialogs;
    const std::string first_name = entry_1_->text().toStdString();
    const std::string last_name = entry_2_->text().toStdString();
    const std::string email = entry_3_->text().toStdString();
    const std::string password = entry_4_->text().toStdString();
    const QString number_text = employees_->text();

    // Stays empty when nothing was typed, which is accepted for both account types. An empty value
    // and 0 are therefore different: 0 is refused further down.
    std::optional<long long> employees_number;
    if (!number_text.isEmpty()) {
        employees_number = parse_employees_number(number_text.toStdString());
        if (!employees_number) {
            dialogs.error(kRegistrationError, (number_text + " isn't an integer.").toStdString());
            return;
        }
    }
    if (employees_number && Account_Type_ != "Corporal") {
        dialogs.error(kRegistrationError, "Employees are only for corporate accounts");
        return;
    }
    if (Account_Type_ != "Individual" && Account_Type_ != "Corporal") {
        dialogs.error(kRegistrationError, "Invalid account type. Please choose from the list.");
        return;
    }
    // A company's seats: a company of none (or fewer) could never create a login.
    if (employees_number && *employees_number < 1) {
        dialogs.error(kRegistrationError, kTooFewEmployees);
        return;
    }
    if (!passwords_agree()) {
        dialogs.error(kRegistrationError, "The passwords do not match.");
        return;
    }

    console::line("First Name: ", first_name, '\n', "Last Name: ", last_name, '\n',
                  "Email: ", email, '\n', sex_.toStdString(), '\n',
                  "Account Type: ", Account_Type_.toStdString(), '\n', "Number of employes ",
                  (employees_number ? std::to_string(*employees_number) : std::string("None")));

    register_account(first_name, last_name, email, password, employees_number);
}

// Copies the stored gender and account type into the call now, so later changes on the page do not
// affect the request. The work captures the account client and not the page; the page is used
// again in the handler that takes the answer.
void RegistrationPage::register_account(const std::string& first_name, const std::string& last_name,
                                        const std::string& email, const std::string& password,
                                        std::optional<long long> employees_number) {
    register_call_->start<Outcome<std::string>>(
        [account = services().account, first_name, last_name, sex = sex_.toStdString(), email,
         password, type = Account_Type_.toStdString(), employees_number] {
            return account->register_to_api(first_name, last_name, sex, email, password, type,
                                            employees_number);
        },
        [this, email, first_name](Outcome<std::string>& registered) {
            take_registration(registered, email, first_name);
        },
        submit_);
}

// Handles the answer. Success clears only the passwords here; the other fields keep their text
// until sign_out. A refusal shows the service's message and stays on this page, so the user can
// correct the form and submit again.
void RegistrationPage::take_registration(const Outcome<std::string>& registered,
                                         const std::string& email, const std::string& first_name) {
    Dialogs& dialogs = *services().dialogs;
    // Too many attempts is told already; either way the form stays as typed.
    if (!answered(dialogs, registered, "Registration failed")) return;
    if (registered) {
        console::line("Signed in");
        clear_passwords();
        // The account already exists at this point, so the mail's outcome is not waited for and a
        // failure does not change what the user is told.
        send_welcome_mail(email, first_name);
        dialogs.info("Account Created Successfully", "You may now proceed to log in.");
        controller().show_frame(PageKind::LoginPage);
    } else {
        console::line("Error registering");
        dialogs.error(kRegistrationError, registered.message());
    }
}

// The result goes to the console alone. The callback captures nothing, so it does not depend on
// the state of the form.
void RegistrationPage::send_welcome_mail(const std::string& to, const std::string& first_name) {
    send_email(services(), this, to, "Account Created Successfully", welcome_mail_body(first_name),
               [](bool ok, const std::string& error) {
                   if (ok)
                       console::line("Email sent successfully");
                   else
                       console::line("Failed to send email: ", error);
               });
}

void RegistrationPage::handle_return_click() {
    controller().show_frame(PageKind::StartPage);
    console::line("returning...");
}

}  // namespace stavora
