/*
 * Builds the main window with its pages, switches between them and tries a saved sign-in shortly
 * after start-up. The constructor works in a fixed order, since later stages use what earlier ones
 * made, and names each stage through step() before it begins. Pages are registered in frames_,
 * which page() searches and show_frame() relies on to raise one of them. Closing the window leads
 * through closeEvent() to on_closing(), which ends the process rather than taking the window
 * apart.
 */
#include "app/application_window.h"

#include "account/account_client.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QIcon>
#include <QStackedWidget>
#include <cstdlib>
#include <iostream>

#include "account/account_client.h"
#include "app/page.h"
#include "app/session.h"
#include "app/sign_in_routing.h"
#include "app/user_record_file.h"
#include "monitor/break_alarm.h"
#include "monitor/posture_store.h"
#include "ui/images.h"

namespace stavora {

// The value of the kind is used directly as an index, so the names must stay in the order of
// PageKind's values: a kind with value 3 gives "Dashboard". There is no range check, so a new kind
// needs its name here too.
std::string_view page_name(PageKind kind) {
    static constexpr std::string_view names[] = {
        "StartPage",       "Page1",           "Page2",           "Dashboard",
        "DashboardCOR",    "PostureMonit",    "PostureMonitCOR", "ProfilPage",
        "ProfilPageCOR",   "EducationalPage", "HelpnSupport",    "EducationalPageCOR",
        "MyEmployees",     "HelpnSupportCOR", "RewardPage",      "EmployeeList",
        "PictureFrame",    "ForgottenPassword", "ReportView",    "ReportViewCOR",
    };
    return names[static_cast<int>(kind)];
}

ApplicationWindow::ApplicationWindow(Services& services) : ApplicationWindow(services, Options{}) {}

ApplicationWindow::ApplicationWindow(Services& services, Options options)
    : QWidget(nullptr), services_(services), options_(std::move(options)) {
    // 1. The posture store's tables exist before any page reads them.
    step("create tables");
    store::create_tables();

    // 2. The window: fixed size, black, with its icon.
    step("create window");
    setFixedSize(1146, 744);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::black);
    setPalette(p);
    const QString icon_path = QString::fromStdString(resource_path("logo.ico").string());
    QIcon icon(icon_path);
    // A QIcon made from a path can be non-null even though the file gave no image, so the sizes
    // are checked as well. Throwing here leaves before the break reminder or any page exists.
    if (icon.isNull() || icon.availableSizes().isEmpty())
        throw ui::MissingAsset(icon_path.toStdString());
    setWindowIcon(icon);

    // 3. The one break reminder, first dialog one interval from now.
    step("start break reminder");
    ba_timer_ = std::make_unique<BreakAlarm>(this, services_);
    ba_timer_->start_timer();

    // 4.
    step("set title");
    setWindowTitle("Stavora");

    // 5. One cell that holds every page.
    step("create container");
    container_ = new QWidget(this);
    auto* grid = new QGridLayout(container_);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    stack_ = new QStackedWidget(container_);
    grid->addWidget(stack_, 0, 0);
    grid->setRowStretch(0, 1);
    grid->setColumnStretch(0, 1);
    auto* outer = new QGridLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(container_, 0, 0);
    // Loaded before the loop below because every factory is handed a reference to it.
    user_data_ = load_user_data();

    // 6. Every page, in order; each registered at once.
    step("construct pages");
    for (const auto& entry : options_.pages) {
        // The page is a child of the stack, so Qt deletes it and frames_ only points to it. Should
        // a kind be listed twice, frames_ keeps the later page while order_ holds the kind twice.
        Page* page = entry.make(stack_, *this, services_, user_data_);
        frames_[entry.kind] = page;
        order_.push_back(entry.kind);
        stack_->addWidget(page);
        // A page built later lies above the earlier ones until one is raised.
        stack_->setCurrentWidget(page);
        current_ = entry.kind;
    }

    // 7.
    step("show start page");
    // Without a StartPage among the options' pages this does nothing, and the page built last
    // stays in front.
    show_frame(PageKind::StartPage);

    // 8.
    step("schedule automatic sign-in");
    services_.scheduler->after(100, [this] { handle_auto_login(); });
}

// Defined here, where BreakAlarm is a complete type, as deleting the object behind ba_timer_
// requires.
ApplicationWindow::~ApplicationWindow() = default;

void ApplicationWindow::step(std::string_view name) {
    if (options_.on_step) options_.on_step(name);
}

// A kind that was never built is ignored, so current_ keeps matching the page the stack shows.
void ApplicationWindow::show_frame(PageKind kind) {
    Page* p = page(kind);
    if (!p) return;
    stack_->setCurrentWidget(p);
    current_ = kind;
}

Page* ApplicationWindow::page(PageKind kind) const {
    auto it = frames_.find(kind);
    return it == frames_.end() ? nullptr : it->second;
}

void ApplicationWindow::bring_to_front() {
    // Raising alone does not restore a minimised window.
    if (isMinimized()) showNormal();
    raise();
    activateWindow();
}

std::filesystem::path ApplicationWindow::resource_path(const std::string& name) const {
    return services_.paths.resource_path(name);
}

UserRecord ApplicationWindow::load_user_data(const std::string& file) const {
    return read_user_record_file(resource_path(file));
}

void ApplicationWindow::handle_auto_login() {
    const SavedSession session = load_session(*services_.credentials);
    // Both values are dereferenced below, so an incomplete session must stop here; the start page
    // simply stays.
    if (!session.complete()) return;
    try {
        UserRecord record = call_login(services_, *session.email, *session.password);
        if (!record) {
            services_.dialogs->error("Login Failed",
                                     "Unable to create a new session. Please log in again manually.");
            return;
        }
        route_sign_in(*this, services_, record, SignInOrigin::Automatic);
    } catch (const CallEnded&) {
        // Already told (too many attempts).
    } catch (const TransportError&) {
        // InvalidAnswer lands here too, so an unusable 200 answer is shown as a connection error.
        // CallEnded also derives from TransportError and must be caught first, or the user would
        // get a second message.
        services_.dialogs->error(kConnectionErrorTitle, kConnectionErrorText);
    }
}

void ApplicationWindow::on_closing() {
    // Ends at once: nothing is stopped, released or written on the way out.
    std::cout.flush();
    // std::_Exit runs no destructors and flushes no streams, hence the flush above. A hook in
    // exit_process replaces it and may return to the caller.
    if (services_.exit_process)
        services_.exit_process(0);
    else
        std::_Exit(0);
}

void ApplicationWindow::closeEvent(QCloseEvent* event) {
    // Refusing the event keeps Qt from hiding the window, so it stays open if an exit_process hook
    // returns.
    event->ignore();
    on_closing();
}

}  // namespace stavora
