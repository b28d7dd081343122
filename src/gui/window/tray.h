#pragma once
#include <QObject>
#include <QString>

#include "core/platform/comfort_settings.h"
#include "gui/shell/page_kind.h"

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace stavora {

class ApplicationWindow;
class MonitorPage;
class ScreenLockWatcher;

// The tray icon: the verdict as its state and a menu with Start/Stop, Snooze, Open and
// Quit. It acts on the monitor page of the signed-in family. With `keep_running_in_tray`
// (and a tray to show the icon in) closing the window hides it and monitoring goes on.
class Tray : public QObject {
    Q_OBJECT

  public:
    enum class State { Idle, Good, Bad, Unknown, Paused, Away };

    Tray(ApplicationWindow& window, const ComfortSettings& comfort);
    ~Tray() override;

    // The page the menu acts on: one that is monitoring, else the signed-in family's (built
    // when asked for).
    MonitorPage* target() const;
    State state() const { return state_; }
    QString tool_tip() const { return tool_tip_; }

    QMenu* menu() const { return menu_; }
    QAction* start_stop_action() const { return start_stop_; }
    QMenu* snooze_menu() const { return snooze_menu_; }
    QAction* resume_action() const { return resume_; }
    QAction* open_action() const { return open_; }
    QAction* quit_action() const { return quit_; }
    QSystemTrayIcon* icon() const { return icon_; }
    // Whether closing can hide into a tray (the desktop's tray, unless a test says).
    void set_tray_available(bool available) { tray_available_ = available; }

    // Brings the state, the texts and the enabled entries up to date.
    void refresh();

  private:
    void start_stop();
    void open_window();
    void quit();
    bool signed_in() const;
    // Refreshes as the page's run changes.
    void follow(MonitorPage* page);
    // The kind of target(), from the pages built so far.
    PageKind target_kind() const;

    ApplicationWindow& window_;
    ComfortSettings comfort_;
    QSystemTrayIcon* icon_ = nullptr;
    QMenu* menu_ = nullptr;
    QAction* start_stop_ = nullptr;
    QMenu* snooze_menu_ = nullptr;
    QAction* resume_ = nullptr;
    QAction* open_ = nullptr;
    QAction* quit_ = nullptr;
    State state_ = State::Idle;
    QString tool_tip_;
    bool tray_available_ = false;
};

// Pauses both monitor pages while the screen is locked (their own setting decides).
void follow_screen_lock(ApplicationWindow& window, ScreenLockWatcher& watcher);

}  // namespace stavora
