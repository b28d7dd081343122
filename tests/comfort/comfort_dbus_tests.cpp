// The comfort features that meet the desktop: the screen lock signals and the
// notification service on the test's private session bus, and the tray menu on the real
// main window.
#include <gtest/gtest.h>

#include <QAction>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QMenu>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <fstream>

#include "gui/monitor/MonitorPage.h"
#include "gui/platform/notifications.h"
#include "gui/platform/screen_lock.h"
#include "gui/window/application_window.h"
#include "gui/window/tray.h"
#include "monitor/monitor_fixture.h"
#include "support/capture_stdout.h"

using namespace stavora;
using namespace stavora::test;

namespace {

// Waits for a message sent on the same connection after the ones under test: everything
// before it has been dispatched when it arrives.
class SyncProbe : public QObject {
    Q_OBJECT

  public:
    // The empty service name accepts the mark from any sender, so the probe need not know the
    // emitter's unique bus name. The old-style SLOT connection is what QDBusConnection::connect
    // takes.
    explicit SyncProbe(QDBusConnection bus) {
        bus.connect(QString(), "/test/sync", "test.stavora.Sync", "Mark", this, SLOT(mark()));
    }
  public slots:
    // Passes the D-Bus call on as a Qt signal, which is what a QSignalSpy can wait for.
    void mark() { emit marked(); }
  signals:
    void marked();
};

// Owns org.freedesktop.Notifications on a connection of its own and keeps every Notify.
class NotificationService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

  public:
    // Connects under the name "notes", giving the service a connection separate from the shared
    // session one that other code in the process may use.
    NotificationService()
        : bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, "notes")) {
        // The object is exported before the bus name is requested, so a caller that finds the name
        // also finds the object behind it. If the export fails, && skips the name request. Callers
        // address the slots through the interface name given in Q_CLASSINFO.
        registered = bus_.registerObject("/org/freedesktop/Notifications", this,
                                         QDBusConnection::ExportAllSlots) &&
                     bus_.registerService("org.freedesktop.Notifications");
    }
    // Undoes the constructor in reverse: the name goes first, so no new caller is led to an object
    // about to vanish. disconnectFromBus drops the "notes" entry, and the connection itself closes
    // once the last QDBusConnection referring to it, such as bus_, is gone.
    ~NotificationService() override {
        bus_.unregisterService("org.freedesktop.Notifications");
        bus_.unregisterObject("/org/freedesktop/Notifications");
        QDBusConnection::disconnectFromBus("notes");
    }
    // Stays false if either registration fails, for example because another program already owns
    // the notification name. A test must check it before relying on notes.
    bool registered = false;
    struct Note {
        QString app, summary, body;
        int timeout;
    };
    std::vector<Note> notes;

  public slots:
    // The parameter types and their order form the D-Bus signature, so they must match what
    // callers of Notify send, including the unnamed ones that are ignored here. The note is stored
    // before notified() is emitted, so a spy woken by the signal finds it in notes. The returned
    // id is the new count: 1 for the first note, 2 for the second, and so never 0.
    uint Notify(const QString& app, uint, const QString&, const QString& summary,
                const QString& body, const QStringList&, const QVariantMap&, int timeout) {
        notes.push_back({app, summary, body, timeout});
        emit notified();
        return uint(notes.size());
    }
  signals:
    void notified();

  private:
    QDBusConnection bus_;
};

// Tests that need a bus ask this first and skip themselves when it is false, so a machine without
// a session bus reports a skip and not a failure.
bool session_bus() { return QDBusConnection::sessionBus().isConnected(); }

// Signals come from a connection of their own, as from another program.
struct Emitter {
    // The connection name is fixed, so two Emitters alive at once would share one connection, and
    // the first to be destroyed would remove the name for both.
    QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "emitter");
    ~Emitter() { QDBusConnection::disconnectFromBus("emitter"); }
    // Sends without waiting for delivery. The receiver's state may still be the old one when this
    // returns, so call sync() before checking any effect.
    void signal(const QString& path, const QString& iface, const QString& name,
                const QVariantList& args) {
        QDBusMessage m = QDBusMessage::createSignal(path, iface, name);
        m.setArguments(args);
        bus.send(m);
    }
    // Sends the mark and waits until the probe has it.
    bool sync(SyncProbe& probe) {
        // The spy exists before the mark is sent, so the mark cannot slip by unseen. wait() runs
        // the event loop, which is also where the signals sent earlier reach their slots. The bus
        // keeps the order of one sender's messages, so the mark arrives last. The result is false
        // if it has not come within 5 seconds.
        QSignalSpy spy(&probe, &SyncProbe::marked);
        signal("/test/sync", "test.stavora.Sync", "Mark", {});
        return spy.wait(5000);
    }
};

// The session path given to the watchers as their own. Signals from any other session path must
// leave them unchanged.
const QString kOurSession = "/org/freedesktop/login1/session/_7";
const QString kSessionIface = "org.freedesktop.login1.Session";

// Builds the changed-properties argument of PropertiesChanged: locked_hint(true) is a map with the
// one entry LockedHint = true.
QVariant locked_hint(bool v) { return QVariantMap{{"LockedHint", v}}; }

}  // namespace

TEST(ScreenLockWatcher, FollowsTheScreenSaversAndOnlyThisSessionsLoginManager) {
    if (!session_bus()) GTEST_SKIP() << "no session bus";
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The login manager's signals come over the session bus here, from any sender.
    ScreenLockWatcher watcher(bus, {bus, QString(), kOurSession});
    // Uses the same connection as the watcher and subscribes after it, so a mark that reaches the
    // probe also vouches for the watcher's earlier subscriptions.
    SyncProbe probe(bus);
    Emitter out;
    ASSERT_TRUE(out.sync(probe));  // the watcher's match rules are in place

    // One signal and the state expected after it. The steps share one watcher, so each starts from
    // the state the previous one left and their order matters: the foreign Lock comes while
    // unlocked and the foreign Unlock while locked, since otherwise ignoring them would look the
    // same as obeying them.
    struct Step {
        QString path, iface, name;
        QVariantList args;
        bool locked_after;
    };
    const QString other = "/org/freedesktop/login1/session/_9";
    const std::vector<Step> steps = {
        {"/org/freedesktop/ScreenSaver",
         "org.freedesktop.ScreenSaver",
         "ActiveChanged",
         {true},
         true},
        {"/ScreenSaver", "org.freedesktop.ScreenSaver", "ActiveChanged", {false}, false},
        {"/org/gnome/ScreenSaver", "org.gnome.ScreenSaver", "ActiveChanged", {true}, true},
        {"/org/gnome/ScreenSaver", "org.gnome.ScreenSaver", "ActiveChanged", {false}, false},
        {other, kSessionIface, "Lock", {}, false},  // another user's session
        {kOurSession, kSessionIface, "Lock", {}, true},
        {other, kSessionIface, "Unlock", {}, true},
        {kOurSession, kSessionIface, "Unlock", {}, false},
        {kOurSession,
         "org.freedesktop.DBus.Properties",
         "PropertiesChanged",
         {kSessionIface, locked_hint(true), QStringList{}},
         true},
        {kOurSession,
         "org.freedesktop.DBus.Properties",
         "PropertiesChanged",
         {"org.freedesktop.login1.User", locked_hint(false), QStringList{}},
         true},
        {kOurSession,
         "org.freedesktop.DBus.Properties",
         "PropertiesChanged",
         {kSessionIface, locked_hint(false), QStringList{}},
         false},
    };
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step& s = steps[i];
        out.signal(s.path, s.iface, s.name, s.args);
        // Without this wait locked() could be read before the signal was dispatched. A lost mark
        // ends the test, because the later steps build on this one.
        ASSERT_TRUE(out.sync(probe)) << i;
        EXPECT_EQ(watcher.locked(), s.locked_after) << i << " " << s.name.toStdString();
    }
}

TEST(Notifications, TheServiceOnTheSessionBusSeesTheBadPostureAlert) {
    if (!session_bus()) GTEST_SKIP() << "no session bus";
    NotificationService service;
    ASSERT_TRUE(service.registered);
    MonitorFixture m;
    m.use_scenes();
    // Set before make_page(), because the page reads its settings when it is built.
    m.f.settings.set(setting::notify_on_bad_posture, "on");
    DbusNotifier notifier;
    m.f.services.notifier = &notifier;
    auto page = m.make_page();
    m.start(*page);
    m.scenes->scene = SceneCameras::Bad;
    QSignalSpy spy(&service, &NotificationService::notified);
    // Three seconds of bad frames form a single stretch, so the size check below expects one note
    // and not three.
    m.ticks(3);  // one bad stretch: one notification
    ASSERT_TRUE(spy.wait(5000));
    ASSERT_EQ(service.notes.size(), 1u);
    EXPECT_EQ(service.notes[0].app, "Stavora");
    EXPECT_EQ(service.notes[0].summary, "Bad posture detected!");
    EXPECT_EQ(service.notes[0].body, "Please correct your posture.");
    EXPECT_EQ(m.alerts(), 1u);
    // Destroys the page while the notifier and the fixture it works with are still alive.
    page.reset();
}

namespace {

// The real main window with scene cameras, and its tray.
struct TrayFixture {
    MonitorFixture m;
    std::unique_ptr<ApplicationWindow> window;
    std::unique_ptr<Tray> tray;

    // The setting is stored before the window and the tray are built, so both start with it in
    // place. Without a name the defaults apply and value is not looked at.
    explicit TrayFixture(const char* setting_name = nullptr, const char* value = nullptr) {
        m.use_scenes();
        if (setting_name) m.f.settings.set(setting_name, value);
        window = std::make_unique<ApplicationWindow>(m.f.services);
        tray = std::make_unique<Tray>(*window, comfort_settings(&m.f.settings));
    }
    // The tray was built on *window, so it has to go before the window does.
    ~TrayFixture() {
        tray.reset();
        window.reset();
    }
    // Gives null when the page of that kind is not a MonitorPage.
    MonitorPage* page(PageKind k) const { return dynamic_cast<MonitorPage*>(window->page(k)); }
    // Moves the wall clock and the scheduler together, one second per step, and lets the worker
    // finish before the next. A running page thus handles a frame for each second, which one jump
    // of n seconds would not give.
    void ticks(MonitorPage* p, int n) {
        for (int i = 0; i < n; ++i) {
            m.f.clock.advance(std::chrono::seconds(1));
            m.f.scheduler.advance(1000);
            p->wait_for_worker();
        }
    }
    // A separator is an action with empty text, which is why the expected menu has "" before
    // "Quit".
    QStringList texts(QMenu* menu) const {
        QStringList t;
        for (QAction* a : menu->actions()) t << a->text();
        return t;
    }
};

}  // namespace

// Walks one tray through a whole run: signed out, started, bad posture, snoozed, resumed, stopped.
// Each block relies on the state left by the one before.
TEST(Tray, MenuStartsSnoozesResumesAndStopsTheSignedInFamilysPageWithTheVerdictAsState) {
    TrayFixture t;
    Tray& tray = *t.tray;
    EXPECT_EQ(t.texts(tray.menu()),
              (QStringList{"Start Monitoring", "Snooze", "Open Stavora", "", "Quit"}));
    EXPECT_EQ(t.texts(tray.snooze_menu()), (QStringList{"Pause 15 min", "Pause 30 min", "Pause 1 h",
                                                        "Pause until tomorrow", "Resume now"}));
    tray.refresh();
    // Nobody signed in: nothing to start.
    EXPECT_FALSE(tray.start_stop_action()->isEnabled());
    EXPECT_FALSE(tray.snooze_menu()->isEnabled());
    EXPECT_EQ(tray.state(), Tray::State::Idle);
    EXPECT_EQ(tray.tool_tip(), "Stavora: not monitoring");

    t.window->show_frame(PageKind::Dashboard);
    tray.refresh();
    MonitorPage* page = t.page(PageKind::MonitorPage);
    EXPECT_EQ(tray.target(), page);
    ASSERT_TRUE(tray.start_stop_action()->isEnabled());
    tray.start_stop_action()->trigger();
    EXPECT_EQ(t.window->current_page(), PageKind::MonitorPage);
    // The verdict comes from the worker's first frame, so the Good state and its tooltip can be
    // checked only after this wait.
    page->wait_for_worker();
    EXPECT_TRUE(page->monitoring());
    EXPECT_EQ(tray.state(), Tray::State::Good);
    EXPECT_EQ(tray.tool_tip(), "Stavora: Good Posture");
    EXPECT_EQ(tray.start_stop_action()->text(), "Stop Monitoring");
    t.m.scenes->scene = SceneCameras::Bad;
    t.ticks(page, 1);
    EXPECT_EQ(tray.state(), Tray::State::Bad);

    EXPECT_FALSE(tray.resume_action()->isEnabled());
    // Entry 0 is "Pause 15 min", hence the 15:00 in the tooltip. After 60 ticks of a second each
    // it reads 14:00.
    tray.snooze_menu()->actions()[0]->trigger();
    EXPECT_TRUE(page->paused());
    EXPECT_EQ(tray.state(), Tray::State::Paused);
    EXPECT_EQ(tray.tool_tip(), "Stavora: paused, resumes in 15:00");
    t.ticks(page, 60);
    EXPECT_EQ(tray.tool_tip(), "Stavora: paused, resumes in 14:00");
    ASSERT_TRUE(tray.resume_action()->isEnabled());
    tray.resume_action()->trigger();
    EXPECT_FALSE(page->paused());
    page->wait_for_worker();
    // The scene is still Bad, so the first frame after resuming brings the Bad state back without
    // a tick.
    EXPECT_EQ(tray.state(), Tray::State::Bad);

    tray.start_stop_action()->trigger();
    EXPECT_FALSE(page->monitoring());
    EXPECT_EQ(tray.state(), Tray::State::Idle);
    EXPECT_EQ(tray.start_stop_action()->text(), "Start Monitoring");
    // One tick ran before the snooze and 60 passed during it. Paused time is not counted, so 1.0
    // is stored and not 61.0.
    EXPECT_DOUBLE_EQ((*page->user_data())["elapsed_time"].get<double>(), 1.0);

    // A corporate account's pages: the tray acts on the corporate monitor page.
    t.window->show_frame(PageKind::CorporateDashboard);
    EXPECT_EQ(tray.target(), t.page(PageKind::CorporateMonitorPage));
}

// Covers three cases, each with a fresh fixture: setting off, setting on without a tray, and
// setting on with one. An exit_status of 0 means the process was told to end, while -1 means it
// was not.
TEST(Tray, ClosingKeepsRunningInTheTrayOnlyWhenAskedAndQuitStopsTheRunFirst) {
    {
        TrayFixture t;  // the default: closing ends the process, as without a tray
        t.tray->set_tray_available(true);
        t.window->show();
        t.window->close();
        EXPECT_EQ(t.m.f.exit_status, 0);
    }
    {
        TrayFixture t(setting::keep_running_in_tray, "on");
        t.tray->set_tray_available(false);  // no tray to come back from: closing ends it
        t.window->show();
        t.window->close();
        EXPECT_EQ(t.m.f.exit_status, 0);
    }
    TrayFixture t(setting::keep_running_in_tray, "on");
    t.tray->set_tray_available(true);
    t.window->show();
    t.window->show_frame(PageKind::Dashboard);
    t.tray->refresh();  // as the menu does when it opens
    t.tray->start_stop_action()->trigger();
    MonitorPage* page = t.page(PageKind::MonitorPage);
    page->wait_for_worker();
    t.window->close();
    EXPECT_EQ(t.m.f.exit_status, -1);
    EXPECT_FALSE(t.window->isVisible());
    t.ticks(page, 3);  // monitoring goes on in the tray
    // One good frame from the start plus one for each of the three ticks makes 4.
    EXPECT_EQ(page->posture_counters()[0], 4);
    t.tray->open_action()->trigger();
    EXPECT_TRUE(t.window->isVisible());

    // Capturing begins just before quitting, so the lines checked below can come only from the
    // quit.
    test::CaptureStdout out;
    t.tray->quit_action()->trigger();
    EXPECT_TRUE(out.contains("Monitoring stopped"));
    EXPECT_TRUE(out.contains("elapsed :3.0"));
    EXPECT_EQ(t.m.f.exit_status, 0);
    // Reads the saved record back from the working directory, which shows that quitting stored the
    // 3 monitored seconds and did not merely print them.
    std::ifstream file(".user_data.json");
    EXPECT_DOUBLE_EQ(Json::parse(file)["elapsed_time"].get<double>(), 3.0);
}

TEST(Tray, ScreenLockFromTheBusPausesTheWindowsMonitorPage) {
    if (!session_bus()) GTEST_SKIP() << "no session bus";
    TrayFixture t;
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Declared after the fixture, so the watcher is destroyed first, while the window it was
    // linked to still exists.
    ScreenLockWatcher watcher(bus, {bus, QString(), kOurSession});
    follow_screen_lock(*t.window, watcher);
    SyncProbe probe(bus);
    Emitter out;
    ASSERT_TRUE(out.sync(probe));
    t.window->show_frame(PageKind::Dashboard);
    t.tray->refresh();  // as the menu does when it opens
    t.tray->start_stop_action()->trigger();
    MonitorPage* page = t.page(PageKind::MonitorPage);
    page->wait_for_worker();
    out.signal("/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver", "ActiveChanged",
               {true});
    ASSERT_TRUE(out.sync(probe));
    EXPECT_TRUE(page->paused());
    // The lock does more than stop the counting: the page must also let go of the camera.
    EXPECT_FALSE(page->has_camera());
    EXPECT_EQ(t.tray->tool_tip(), "Stavora: paused while the screen is locked");
    out.signal("/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver", "ActiveChanged",
               {false});
    ASSERT_TRUE(out.sync(probe));
    EXPECT_FALSE(page->paused());
    // paused() is false as soon as the unlock is handled, but the run's state is checked only
    // after its worker has caught up.
    page->wait_for_worker();
    EXPECT_TRUE(page->run_active());
}

// The screen locks while the individual page monitors; the corporate page, never shown yet, is
// built while it stays locked: a run started there is paused at once, as it would have been
// had the page been built at start-up and told of the lock.
TEST(Tray, AMonitorPageBuiltWhileTheScreenIsLockedKnowsItIsLocked) {
    if (!session_bus()) GTEST_SKIP() << "no session bus";
    TrayFixture t;
    QDBusConnection bus = QDBusConnection::sessionBus();
    ScreenLockWatcher watcher(bus, {bus, QString(), kOurSession});
    follow_screen_lock(*t.window, watcher);
    SyncProbe probe(bus);
    Emitter out;
    ASSERT_TRUE(out.sync(probe));
    t.window->show_frame(PageKind::Dashboard);
    t.tray->refresh();  // as the menu does when it opens
    t.tray->start_stop_action()->trigger();
    MonitorPage* individual = t.page(PageKind::MonitorPage);
    individual->wait_for_worker();
    // Guards the premise of the test: if the corporate page already existed, it could have learned
    // of the lock from the signal itself.
    ASSERT_EQ(t.window->built_page(PageKind::CorporateMonitorPage), nullptr);
    out.signal("/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver", "ActiveChanged",
               {true});
    ASSERT_TRUE(out.sync(probe));
    EXPECT_TRUE(individual->paused());
    // Ends this run while the screen is still locked, so the unlock later has only the corporate
    // run to resume.
    individual->stop_monitoring();

    t.window->show_frame(PageKind::CorporateDashboard);
    t.tray->refresh();
    t.tray->start_stop_action()->trigger();  // builds the corporate page and starts there
    MonitorPage* corporate = t.page(PageKind::CorporateMonitorPage);
    EXPECT_EQ(t.window->current_page(), PageKind::CorporateMonitorPage);
    EXPECT_TRUE(corporate->monitoring());
    // No lock signal was sent after this page was built, so it can be paused only if the window
    // passed on the state it already knew.
    EXPECT_TRUE(corporate->paused());
    EXPECT_FALSE(corporate->has_camera());
    EXPECT_EQ(t.tray->tool_tip(), "Stavora: paused while the screen is locked");
    out.signal("/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver", "ActiveChanged",
               {false});
    ASSERT_TRUE(out.sync(probe));
    EXPECT_FALSE(corporate->paused());
    corporate->wait_for_worker();
    EXPECT_TRUE(corporate->run_active());
    EXPECT_EQ(t.tray->state(), Tray::State::Good);  // the tray follows the page built late
}

#include "comfort_dbus_tests.moc"
