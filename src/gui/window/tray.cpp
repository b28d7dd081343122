/*
 * Shows the state of a monitoring run as a tray icon and passes the menu's actions on to a monitor
 * page. refresh() is the centre: start-up, the menu opening, a start or stop and a page's
 * comfort_changed signal all lead to it, and it rewrites icon, tip and menu entries from what the
 * page reports. Reading goes through built_monitor(), which builds nothing, while acting goes
 * through target(), which may build the page. Pages built later are picked up through the window's
 * page_built signal, and follow_screen_lock uses the same pattern to pass on lock changes.
 */
#include "gui/window/tray.h"

#include <QAction>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>

#include "core/monitor/classifier.h"
#include "core/monitor/snooze.h"
#include "gui/monitor/MonitorPage.h"
#include "gui/platform/screen_lock.h"
#include "gui/window/application_window.h"

namespace stavora {
namespace {

// A kind not listed counts as not corporate, RewardPage and TutorialPage included, and leads
// target_kind() to MonitorPage. A new corporate page has to be added here.
bool corporate_page(PageKind k) {
    switch (k) {
        case PageKind::CorporateDashboard:
        case PageKind::CorporateMonitorPage:
        case PageKind::CorporateProfilePage:
        case PageKind::CorporateEducationalPage:
        case PageKind::CorporateHelpPage:
        case PageKind::MyEmployees:
        case PageKind::EmployeeList:
        case PageKind::CorporateReportPage:
            return true;
        default:
            return false;
    }
}

// The order matters: if both pages were monitoring, target_kind() would take MonitorPage.
constexpr PageKind kMonitors[] = {PageKind::MonitorPage, PageKind::CorporateMonitorPage};

// Built when asked for.
MonitorPage* monitor_page(const ApplicationWindow& w, PageKind k) {
    return dynamic_cast<MonitorPage*>(w.page(k));
}

// Only if built: a page never built has no run.
MonitorPage* built_monitor(const ApplicationWindow& w, PageKind k) {
    return dynamic_cast<MonitorPage*>(w.built_page(k));
}

PageKind other_monitor(PageKind k) {
    return k == PageKind::MonitorPage ? PageKind::CorporateMonitorPage : PageKind::MonitorPage;
}

QIcon state_icon(Tray::State s) {
    QColor fill("#2B2B2B");
    switch (s) {
        case Tray::State::Good:
            fill = QColor("#1B8420");
            break;
        case Tray::State::Bad:
            fill = QColor("#B81616");
            break;
        case Tray::State::Unknown:
            fill = QColor("#C3C9D2");
            break;
        case Tray::State::Paused:
            fill = QColor("#2180C6");
            break;
        // Away and Idle share the dark fill from above; only the tool tip tells them apart.
        case Tray::State::Away:
        case Tray::State::Idle:
            break;
    }
    QPixmap pm(64, 64);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor("#FFFFFF"), 4));
    p.setBrush(fill);
    // The 4-wide pen is centred on the outline, so the ring reaches from 2 to 62 and stays inside
    // the 64-pixel picture.
    p.drawEllipse(QRectF(4, 4, 56, 56));
    if (s == Tray::State::Paused) {  // two bars
        p.setPen(Qt::NoPen);
        p.setBrush(QColor("#FFFFFF"));
        // The bars span 22 to 29 and 35 to 42 across and 18 to 46 down, which centres the pair on
        // 32, the middle of the circle.
        p.drawRoundedRect(QRectF(22, 18, 7, 28), 2, 2);
        p.drawRoundedRect(QRectF(35, 18, 7, 28), 2, 2);
    }
    return QIcon(pm);
}

}  // namespace

// The settings are copied, so a later change to the caller's object does not reach the tray.
Tray::Tray(ApplicationWindow& window, const ComfortSettings& comfort)
    : QObject(&window), window_(window), comfort_(comfort) {
    tray_available_ = QSystemTrayIcon::isSystemTrayAvailable();
    menu_ = new QMenu(&window);
    menu_->setObjectName("tray_menu");
    start_stop_ = menu_->addAction("Start Monitoring");
    connect(start_stop_, &QAction::triggered, this, [this] { start_stop(); });
    snooze_menu_ = menu_->addMenu("Snooze");
    for (SnoozeChoice choice : kSnoozeChoices) {
        QAction* a = snooze_menu_->addAction(QString::fromStdString(snooze_label(choice)));
        // The page is looked up at the click, not here, because which page is running can change
        // during the tray's life.
        connect(a, &QAction::triggered, this, [this, choice] {
            if (MonitorPage* p = target()) p->snooze(choice);
        });
    }
    resume_ = snooze_menu_->addAction("Resume now");
    connect(resume_, &QAction::triggered, this, [this] {
        if (MonitorPage* p = target()) p->resume_now();
    });
    open_ = menu_->addAction("Open Stavora");
    connect(open_, &QAction::triggered, this, [this] { open_window(); });
    menu_->addSeparator();
    quit_ = menu_->addAction("Quit");
    connect(quit_, &QAction::triggered, this, [this] { quit(); });
    // Catches what no signal brings to the tray, such as a sign-in since the last refresh or the
    // snooze time that has run down.
    connect(menu_, &QMenu::aboutToShow, this, [this] { refresh(); });

    icon_ = new QSystemTrayIcon(this);
    icon_->setContextMenu(menu_);
    connect(icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
        if (r == QSystemTrayIcon::Trigger || r == QSystemTrayIcon::DoubleClick) open_window();
    });
    // Covers the pages that exist already; the page_built connection below covers those still to
    // come.
    for (PageKind k : kMonitors)
        if (MonitorPage* p = built_monitor(window_, k)) follow(p);
    connect(&window_, &ApplicationWindow::page_built, this, [this](PageKind, Page* page) {
        if (auto* p = qobject_cast<MonitorPage*>(page)) follow(p);
    });
    // Both close paths ask here, the window manager's request (read before Qt's own close
    // event, see ApplicationWindow) and the window's close().
    window_.set_close_hides([this] { return comfort_.keep_running_in_tray && tray_available_; });
    // Comes before show() so that the icon has a picture by then; Qt warns when a tray icon
    // without one is shown.
    refresh();
    icon_->show();
}

Tray::~Tray() { window_.set_close_hides({}); }

// Judged by the page on show, not by a record: the four pages listed come before a sign-in, and
// every other page counts as signed in.
bool Tray::signed_in() const {
    switch (window_.current_page()) {
        case PageKind::StartPage:
        case PageKind::LoginPage:
        case PageKind::RegistrationPage:
        case PageKind::ForgottenPassword:
            return false;
        default:
            return true;
    }
}

void Tray::follow(MonitorPage* page) {
    connect(page, &MonitorPage::comfort_changed, this, [this] { refresh(); });
}

// A running page wins over the page on show: with a run on CorporateMonitorPage the answer stays
// that kind even while Dashboard is open. Only without a run does the current page decide.
PageKind Tray::target_kind() const {
    for (PageKind k : kMonitors)
        if (MonitorPage* p = built_monitor(window_, k); p && p->monitoring()) return k;
    return corporate_page(window_.current_page()) ? PageKind::CorporateMonitorPage
                                                  : PageKind::MonitorPage;
}

// Gives null only if neither kind yields a monitor page, so callers check the result.
MonitorPage* Tray::target() const {
    const PageKind k = target_kind();
    if (MonitorPage* p = monitor_page(window_, k)) return p;
    return monitor_page(window_, other_monitor(k));  // a window with one of the two
}

void Tray::refresh() {
    // Read, not built: the menu opening builds nothing.
    MonitorPage* p = built_monitor(window_, target_kind());
    const bool on = p && p->monitoring();
    State s = State::Idle;
    QString tip = "Stavora: not monitoring";
    // The order of the tests sets the priority: a pause hides an absence, and an absence hides the
    // last posture.
    if (on && p->paused()) {
        s = State::Paused;
        // A pause without an active snooze is put down to the screen lock.
        tip = p->snoozer().active()
                  ? "Stavora: paused, resumes in " +
                        QString::fromStdString(format_time_left(p->snoozer().seconds_left()))
                  : "Stavora: paused while the screen is locked";
    } else if (on && p->away()) {
        s = State::Away;
        tip = "Stavora: no one in view";
    } else if (on) {
        const std::optional<Posture> v = p->last_posture();
        // A run with no posture yet keeps the Idle icon, while its tip already says "Stavora:
        // monitoring".
        s = !v                    ? State::Idle
            : *v == Posture::Good ? State::Good
            : *v == Posture::Bad  ? State::Bad
                                  : State::Unknown;
        tip = "Stavora: " + (v ? QString(posture_text(*v)) : QString("monitoring"));
    }
    start_stop_->setText(on ? "Stop Monitoring" : "Start Monitoring");
    // A run can be stopped from any page, but starting one needs a sign-in.
    start_stop_->setEnabled(on || signed_in());
    snooze_menu_->setEnabled(on);
    // Ends a snooze only; a pause without one leaves the entry disabled.
    resume_->setEnabled(on && p->snoozer().active());
    // state_ starts as Idle, so a first refresh that also finds Idle sees no change; the null
    // check makes it set the icon all the same.
    if (s != state_ || icon_->icon().isNull()) icon_->setIcon(state_icon(s));
    state_ = s;
    if (tip != tool_tip_) icon_->setToolTip(tip);
    tool_tip_ = tip;
}

void Tray::start_stop() {
    // Looks among the built pages first, since stopping a run never needs a new page.
    MonitorPage* p = built_monitor(window_, target_kind());
    if (p && p->monitoring()) {
        p->stop_monitoring();
    } else if (signed_in()) {
        p = target();
        if (!p) return;
        // target() may have fallen back to the other kind, so the frame to show is worked out from
        // the page it returned and not from target_kind().
        window_.show_frame(p == built_monitor(window_, PageKind::CorporateMonitorPage)
                               ? PageKind::CorporateMonitorPage
                               : PageKind::MonitorPage);
        p->toggle_monitoring();
    }
    refresh();
}

void Tray::open_window() {
    // A window hidden by closing has to be shown again before raising it has any effect.
    if (window_.isMinimized() || window_.isHidden()) window_.showNormal();
    window_.raise();
    window_.activateWindow();
}

void Tray::quit() {
    // Unlike closing the window, the tray's Quit ends a run properly: its time is kept.
    for (PageKind k : kMonitors)
        if (MonitorPage* p = built_monitor(window_, k); p && p->monitoring()) p->stop_monitoring();
    // Reached only after both monitor pages were checked for a run, whichever page is on show.
    window_.on_closing();
}

void follow_screen_lock(ApplicationWindow& window, ScreenLockWatcher& watcher) {
    ScreenLockWatcher* w = &watcher;
    // The page is the receiver of the connection, so Qt drops it when the page is destroyed and
    // the captured pointer is not used after that.
    auto follow = [w](MonitorPage* p) {
        QObject::connect(w, &ScreenLockWatcher::locked_changed, p,
                         [p](bool locked) { p->set_screen_locked(locked); });
    };
    for (PageKind k : kMonitors)
        if (MonitorPage* p = built_monitor(window, k)) follow(p);
    // A page built while the screen is locked learns it at once, as if it had been there.
    QObject::connect(&window, &ApplicationWindow::page_built, w, [w, follow](PageKind, Page* page) {
        auto* p = qobject_cast<MonitorPage*>(page);
        if (!p) return;
        follow(p);
        // The connection reports only later changes, so a lock already in place has to be handed
        // over here; an unlocked screen needs no call.
        if (w->locked()) p->set_screen_locked(true);
    });
}

}  // namespace stavora
