/*
 * Implements the core's scheduler, dialog and browser interfaces with Qt, so that code written
 * against those interfaces need not name Qt types. The scheduler keeps its callbacks under its own
 * timer ids and maps Qt's ids back to them. The dialogs share one parent window, which may be set
 * late or disappear.
 */
#pragma once
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <map>

#include "core/platform/browser.h"
#include "core/platform/dialogs.h"
#include "core/platform/scheduler.h"

class QTimer;

namespace stavora {

// Timers on the window's thread.
class QtScheduler : public Scheduler {
  public:
    QtScheduler();
    ~QtScheduler() override;
    TimerId after(int ms, std::function<void()> fn) override;
    void cancel(TimerId id) override;
    void pause(int ms) override;
    long long now_ms() const override;

  private:
    // Qt's own timers on one object: no timer object is made and deleted at every tick.
    class Host : public QObject {
      public:
        explicit Host(QtScheduler& owner) : owner_(owner) {}

      protected:
        void timerEvent(QTimerEvent* event) override;

      private:
        // The host is a member of this owner, so the reference stays valid for the host's whole
        // life.
        QtScheduler& owner_;
    };
    struct Pending {
        int qt_id;
        std::function<void()> fn;
    };
    void fire(int qt_id);

    Host host_{*this};
    std::map<TimerId, Pending> timers_;
    // The reverse of timers_: a Qt timer event carries only Qt's id, so the two maps have to stay
    // in step.
    std::map<int, TimerId> by_qt_id_;
    // Starts at 1, as callers such as BreakAlarm use 0 for no pending timer.
    TimerId next_ = 1;
    QElapsedTimer clock_;
};

// Message boxes and the file dialog, parented to the main window once it exists.
class QtDialogs : public Dialogs {
  public:
    void set_parent(QWidget* parent) { parent_ = parent; }
    void info(const std::string& title, const std::string& text) override;
    void error(const std::string& title, const std::string& text) override;
    void warning(const std::string& title, const std::string& text) override;
    using Dialogs::ask_ok_cancel;
    // True only for OK; default_button chooses the button that is preselected.
    bool ask_ok_cancel(const std::string& title, const std::string& text,
                       Default default_button) override;
    bool ask_yes_no(const std::string& title, const std::string& text) override;
    // Gives nullopt when the user picks no file.
    std::optional<std::string> open_file(const std::string& title,
                                         const std::string& filter) override;
    std::optional<std::string> save_file(const std::string& title, const std::string& suggested,
                                         const std::string& filter) override;

  private:
    // Turns null when the window is destroyed, and boxes then open without a parent.
    QPointer<QWidget> parent_;
};

// Hands the address to the desktop; a failure is only written to the console.
class QtBrowser : public Browser {
  public:
    void open(const std::string& url) override;
};

}  // namespace stavora
