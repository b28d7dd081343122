#pragma once
#include <QDialog>
#include <QPointer>
#include <functional>

#include "gui/shell/services.h"

class QProgressBar;

namespace stavora {

// The "Take a Break" window: a picture, a moving bar, all input of the application
// held until it closes by itself three minutes later.
class ProgressDialog : public QDialog {
    Q_OBJECT

  public:
    ProgressDialog(QWidget* master, Services& services);
    // Stops the bar and removes the dialog; harmless after the user closed it.
    void close_dialog();
    // Called once when the dialog goes: true when it ran its full time, false when the user
    // closed it early.
    std::function<void(bool taken)> on_end;
    QProgressBar* bar() const { return bar_; }
    TimerId close_timer() const { return close_timer_; }

  private:
    Services& services_;
    QProgressBar* bar_ = nullptr;
    TimerId close_timer_ = 0;
    bool ran_full_time_ = false;
};

// What the break toggles of the monitor pages switch.
class BreakSwitch {
  public:
    virtual ~BreakSwitch() = default;
    virtual void start_timer() = 0;
    virtual void stop_timer() = 0;
};

// The hourly break reminder, one for the whole application.
class BreakAlarm : public BreakSwitch {
  public:
    BreakAlarm(QWidget* master, Services& services);
    ~BreakAlarm() override;

    void start_timer() override;
    void stop_timer() override;
    void run_timer();

    static constexpr int interval = 3'600'000;
    static constexpr int dialog_ms = 180'000;

    bool timer_flag() const { return timer_flag_; }
    bool is_startup() const { return is_startup_; }
    TimerId pending() const { return pending_; }
    // The dialog open now, or null.
    ProgressDialog* dialog() const { return dialog_.data(); }

  private:
    void schedule_next();
    // Keeps the reminder in app.db: offered now, then taken or skipped when its dialog goes.
    void record(ProgressDialog& dialog);

    QWidget* master_;
    Services& services_;
    bool timer_flag_ = true;
    bool is_startup_ = true;
    TimerId pending_ = 0;
    QPointer<ProgressDialog> dialog_;
};

}  // namespace stavora
