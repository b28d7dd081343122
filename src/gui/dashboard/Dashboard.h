#pragma once
#include <array>
#include <functional>

#include "gui/dashboard/navbar.h"
#include "gui/shell/page.h"

namespace stavora {
namespace store {
class RunLog;
}

// The home page of individual and employee accounts: greeting, four status tiles and
// four quick actions, with the individual bar.
class Dashboard : public Page {
    Q_OBJECT

  public:
    Dashboard(QWidget* parent, Controller& controller, Services& services,
              const UserRecord& startup_map);

    // Keeps the record (shared with the family's other pages), fills the greeting and the
    // Last Session and Hours Monitored tiles. A last_signed_in with days is shortened in
    // the record itself.
    // Given back the record it holds with more seconds (monitoring stopped), the page keeps
    // that run in app.db; the tile shows the larger of the record's seconds and the account's
    // runs kept here.
    void update_user_data(const UserRecord& record) override;
    // The greeting and the two tiles of the record as before any sign-in.
    void sign_out() override;
    // The monitor page kept a run of `seconds` in app.db itself: the next growth of the
    // record by as much is that run, not one to keep again.
    void run_recorded(double seconds) { shown_seconds_ += seconds; }
    // The one-shot change of the posture and hydration tiles, 15 minutes after construction.
    void update_status();

    // Quick actions (CorporateDashboard leads them to the corporate pages).
    virtual void start_monitor();
    virtual void redirect_to_analytics();
    virtual void redirect_to_alert();
    void redirect_to_profile();

    const UserRecord& user_data() const { return user_data_; }
    ui::ItemId welcome_text() const { return welcome_text_; }
    ui::ItemId posture_status_text() const { return posture_status_text_; }
    ui::ItemId last_login() const { return last_login_; }
    ui::ItemId last_session() const { return last_session_; }
    ui::ItemId hydration_text() const { return hydration_text_; }

    static constexpr const char* PostureStatus = "not enough data";
    static constexpr int kStatusDelayMs = 900'000;
    static constexpr int kStartPressDelayMs = 50;

  protected:
    enum class QuickAction { StartMonitoring, HelpSupport, CustomizeAlerts, EditProfile };
    // Binds the background, icon and caption of a quick action to one handler.
    void bind_quick_action(QuickAction action, std::function<void()> handler);
    // Shows the monitor page and presses its start control 50 ms later.
    void start_monitor_on(PageKind monitor);

    void showEvent(QShowEvent* event) override;

  private:
    // "Welcome, " and the record's first name, or its address when it has none.
    void show_welcome();
    // Keeps a run that just ended: its length and its start, that long before now.
    void record_run(const store::RunLog& runs, const std::string& email, double seconds);

    UserRecord user_data_;
    double shown_seconds_ = 0;  // the record's seconds as last shown
    ui::ItemId welcome_text_ = 0;
    ui::ItemId posture_status_text_ = 0;
    ui::ItemId last_login_ = 0;
    ui::ItemId last_session_ = 0;
    ui::ItemId hydration_text_ = 0;
    std::array<std::array<ui::ItemId, 3>, 4> quick_actions_{};
};

}  // namespace stavora
