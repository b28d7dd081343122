#include "gui/window/application_window.h"

#include <xcb/xcb.h>

#include <QAbstractNativeEventFilter>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QIcon>
#include <QScreen>
#include <QStackedWidget>
#include <QThread>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/account/account_client.h"
#include "core/platform/console.h"
#include "core/store/posture_store.h"
#include "gui/employees/MyEmployees.h"
#include "gui/monitor/MonitorPage.h"
#include "gui/monitor/break_alarm.h"
#include "gui/shell/page.h"
#include "gui/shell/page_call.h"
#include "gui/shell/session.h"
#include "gui/shell/sign_in_routing.h"
#include "gui/shell/store_failure.h"
#include "gui/shell/user_record_file.h"
#include "gui/ui/images.h"
#include "gui/window/content_scaler.h"
#include "gui/window/window_fit.h"

namespace stavora {

// Qt drops a window manager's close request for a window that a modal box blocks, so a
// close from the title bar or the task bar would do nothing while any box or the break
// dialog is open. On X11 the request is read here first, box or no box.
class ApplicationWindow::CloseRequests : public QAbstractNativeEventFilter {
  public:
    explicit CloseRequests(ApplicationWindow& window) : window_(window) {
        auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
        if (!x11 || !x11->connection() || QGuiApplication::platformName() != "xcb") return;
        connection_ = x11->connection();
        protocols_ = atom("WM_PROTOCOLS");
        delete_window_ = atom("WM_DELETE_WINDOW");
        qApp->installNativeEventFilter(this);
    }
    ~CloseRequests() override {
        if (connection_) qApp->removeNativeEventFilter(this);
    }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t" || !delete_window_) return false;
        auto* ev = static_cast<xcb_generic_event_t*>(message);
        if ((ev->response_type & 0x7f) != XCB_CLIENT_MESSAGE) return false;
        auto* cm = reinterpret_cast<xcb_client_message_event_t*>(ev);
        if (cm->format != 32 || cm->type != protocols_ || cm->data.data32[0] != delete_window_ ||
            cm->window != static_cast<xcb_window_t>(window_.winId()))
            return false;
        window_.close_requested();
        return true;
    }

  private:
    xcb_atom_t atom(const char* name) {
        auto cookie = xcb_intern_atom(connection_, 0, static_cast<uint16_t>(strlen(name)), name);
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection_, cookie, nullptr);
        const xcb_atom_t a = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
        free(reply);
        return a;
    }

    ApplicationWindow& window_;
    xcb_connection_t* connection_ = nullptr;
    xcb_atom_t protocols_ = XCB_ATOM_NONE;
    xcb_atom_t delete_window_ = XCB_ATOM_NONE;
};

ApplicationWindow::ApplicationWindow(Services& services) : ApplicationWindow(services, Options{}) {}

ApplicationWindow::ApplicationWindow(Services& services, Options options)
    : QWidget(nullptr),
      services_(services),
      options_(std::move(options)),
      started_ms_(services_.scheduler->now_ms()) {
    for (const PageEntry& entry : options_.pages) kinds_.push_back(entry.kind);
    // 1. The posture store's tables exist before any page reads them.
    step("create tables");
    store::Status stored = services_.store->create_tables();
    if (stored) stored = services_.store->check_writable();
    // Today's row is there from start-up on, whether or not a report page is ever built.
    if (stored) {
        const auto today = services_.store->look_up_or_open_day(services_.clock->local_date());
        if (!today) stored = today;
    }
    // Told once the window is up.
    if (!stored)
        services_.scheduler->after(
            0, [this, why = stored.error] { tell_store_failure(services_, why); });

    // 2. The window: fixed size, black, with its icon.
    step("create window");
    set_up_window();

    // 3. The one break reminder, first dialog one interval from now.
    step("start break reminder");
    ba_timer_ = std::make_unique<BreakAlarm>(this, services_);
    ba_timer_->start_timer();

    // 4.
    step("set title");
    setWindowTitle("Stavora");

    // 5. One cell that holds every page.
    step("create container");
    create_container();
    user_data_ = load_user_data();
    install_account_feedback(*this, services_);

    // 6. The start page only: the others are built when first shown or asked for.
    step("construct start page");
    build(PageKind::StartPage);

    // 7.
    step("show start page");
    show_frame(PageKind::StartPage);

    // 8.
    step("schedule automatic sign-in");
    services_.scheduler->after(100, [this] { handle_auto_login(); });

    // 9. The close request reaches on_closing also while a box is open.
    close_requests_ = std::make_unique<CloseRequests>(*this);
}

ApplicationWindow::~ApplicationWindow() {
    QObject::disconnect(screen_area_);
    // The account client may outlive the window: it keeps nothing that reaches into it.
    services_.account->set_feedback({});
}

void ApplicationWindow::set_up_window() {
    setFixedSize(kContentSize);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::black);
    setPalette(p);
    const QString icon_path = QString::fromStdString(resource_path("logo.ico").string());
    setWindowIcon(ui::load_icon_or_throw(icon_path));
}

void ApplicationWindow::create_container() {
    container_ = new ScalableContent(this);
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
    scaler_ = std::make_unique<ContentScaler>(this, outer, container_, kContentSize);
}

double ApplicationWindow::content_scale() const { return scaler_->scale(); }

QMargins ApplicationWindow::frame_margins() {
    // Before the window manager has framed the window: a usual title bar and border.
    static const QMargins kFrameGuess(1, 28, 1, 1);
    const QMargins known = windowHandle() ? windowHandle()->frameMargins() : QMargins();
    if (!known.isNull()) frame_seen_ = true;
    return known.isNull() && !frame_seen_ ? kFrameGuess : known;
}

void ApplicationWindow::fit_to_screen() {
    fit_queued_ = false;
    if (!options_.fit_screen) return;
    const QRect area = options_.available_area ? options_.available_area()
                       : screen()              ? screen()->availableGeometry()
                                               : QRect();
    if (area.isEmpty()) return;
    const QMargins frame = frame_margins();
    const WindowFit fit = fit_window(kContentSize, frame, area);
    if (fit.scale != scaler_->scale() || size() != fit.size) {
        scaler_->set_scale(fit.scale, fit.size);
        setFixedSize(fit.size);
    }
    if (!isVisible()) return;
    const QPoint at = frameGeometry().topLeft();
    const QPoint inside = place_inside(at, fit.size, frame, area);
    if (inside != at) move(inside);
}

void ApplicationWindow::follow_screen() {
    QObject::disconnect(screen_area_);
    if (QScreen* s = screen())
        screen_area_ =
            connect(s, &QScreen::availableGeometryChanged, this, [this] { fit_to_screen(); });
}

void ApplicationWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!options_.fit_screen) return;
    if (windowHandle() && !screen_followed_) {
        screen_followed_ = true;
        connect(windowHandle(), &QWindow::screenChanged, this, [this] {
            follow_screen();
            fit_to_screen();
        });
    }
    follow_screen();
    fit_to_screen();
}

void ApplicationWindow::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    // The window manager's frame is known once it has placed the window; measured after the
    // move is handled.
    if (!options_.fit_screen || fit_queued_) return;
    fit_queued_ = true;
    QMetaObject::invokeMethod(
        this, [this] { fit_to_screen(); }, Qt::QueuedConnection);
}

Page* ApplicationWindow::build(PageKind kind) {
    const auto entry = std::find_if(options_.pages.begin(), options_.pages.end(),
                                    [kind](const PageEntry& e) { return e.kind == kind; });
    // A page that asks for itself while it is being built gets nothing.
    if (entry == options_.pages.end() ||
        std::find(building_.begin(), building_.end(), kind) != building_.end())
        return nullptr;
    building_.push_back(kind);
    Page* page = nullptr;
    try {
        page = entry->make(stack_, *this, services_, user_data_);
    } catch (...) {
        building_.pop_back();
        throw;
    }
    building_.pop_back();
    frames_[kind] = page;
    built_.push_back(kind);
    // Sized by the stack as it takes the page, shown or not.
    stack_->addWidget(page);
    if (signed_out_) page->sign_out();
    if (auto it = pending_records_.find(kind); it != pending_records_.end()) {
        const UserRecord record = std::move(it->second);
        pending_records_.erase(it);
        page->update_user_data(record);
    }
    emit page_built(kind, page);
    return page;
}

void ApplicationWindow::hand_record(PageKind kind, const UserRecord& record) {
    if (Page* p = built_page(kind))
        p->update_user_data(record);
    else
        pending_records_[kind] = record;
}

void ApplicationWindow::pages_signed_out() {
    signed_out_ = true;
    pending_records_.clear();
}

void ApplicationWindow::step(std::string_view name) {
    if (options_.on_step) options_.on_step(name);
}

void ApplicationWindow::show_frame(PageKind kind) {
    Page* p = page(kind);
    if (!p) return;
    stack_->setCurrentWidget(p);
    current_ = kind;
}

Page* ApplicationWindow::page(PageKind kind) const {
    if (Page* p = built_page(kind)) return p;
    // To its callers the registry holds every kind; building one is no change they see.
    auto* self = const_cast<ApplicationWindow*>(this);
    try {
        return self->build(kind);
    } catch (const ui::MissingAsset& e) {
        // Before the event loop runs (start-up, tests) the caller hears of it. Thrown through
        // the loop nobody could catch it: the program ends as a start-up without a file does.
        if (QThread::currentThread()->loopLevel() == 0) throw;
        console::error(e.what());
        self->end_process(1);
        return nullptr;
    }
}

Page* ApplicationWindow::built_page(PageKind kind) const {
    auto it = frames_.find(kind);
    return it == frames_.end() ? nullptr : it->second;
}

long long ApplicationWindow::ms_since_start() const {
    return services_.scheduler->now_ms() - started_ms_;
}

BreakSwitch* ApplicationWindow::breaks() { return ba_timer_.get(); }

void ApplicationWindow::bring_to_front() {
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
    const SavedSession session =
        load_session(*services_.credentials, services_.paths.working_dir / kSessionFile);
    if (!session.complete()) return;
    // Its answer is dropped when the user has left the start page meanwhile.
    QWidget* start = page(PageKind::StartPage);
    if (!auto_login_call_) auto_login_call_ = new PageCall(start ? *start : *this, services_);
    if (auto_login_call_->waiting()) return;
    auto_login_call_->start<SignInAnswer>(
        [account = services_.account, email = *session.email, password = *session.password] {
            return sign_in_with_seats(*account, email, password);
        },
        [this](SignInAnswer& answer) { take_auto_login(answer); }, nullptr,
        [account = services_.account](SignInAnswer& a) { drop_sign_in(*account, a); });
}

void ApplicationWindow::take_auto_login(const SignInAnswer& answer) {
    const Outcome<UserRecord>& signed_in = answer.signed_in;
    if (signed_in.refused()) {
        services_.dialogs->error("Login Failed",
                                 "Unable to create a new session. Please log in again manually.");
        return;
    }
    const Outcome<> routed =
        signed_in ? route_with_seats(*this, services_, answer, SignInOrigin::Automatic)
                  : Outcome<>(signed_in.failure());
    tell_connection_error(*services_.dialogs, routed);
}

void ApplicationWindow::on_closing() {
    // A run under way keeps its last seconds: it ends and writes its record first.
    for (PageKind kind : {PageKind::MonitorPage, PageKind::CorporateMonitorPage})
        if (auto* monitor = dynamic_cast<MonitorPage*>(built_page(kind))) monitor->end_run();
    end_process(0);
}

void ApplicationWindow::end_process(int status) {
    console::flush();
    if (services_.exit_process)
        services_.exit_process(status);
    else
        std::_Exit(status);
}

void ApplicationWindow::come_forward() {
    show();
    bring_to_front();
}

void ApplicationWindow::end_cleanly() {
    console::line("Ending on a signal");
    on_closing();
}

void ApplicationWindow::close_requested() {
    if (close_hides_ && close_hides_()) {
        hide();
        return;
    }
    on_closing();
}

void ApplicationWindow::closeEvent(QCloseEvent* event) {
    event->ignore();
    close_requested();
}

}  // namespace stavora
