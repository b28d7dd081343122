#pragma once
#include <QImage>
#include <QPixmap>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/monitor/classifier.h"
#include "core/monitor/monitoring_run.h"
#include "core/monitor/monitoring_session.h"
#include "core/monitor/preview_scaler.h"
#include "core/monitor/snooze.h"
#include "core/platform/comfort_settings.h"
#include "core/store/posture_store.h"
#include "gui/monitor/monitoring_dispatch.h"
#include "gui/shell/page.h"
#include "gui/ui/canvas.h"

class QMenu;

namespace stavora {

class BreakSwitch;
struct CaptureOutcome;
namespace ui {
class RoundedButton;
}

// The live picture: it paints the last frame it was given opaque over its own rectangle
// only, so the page behind it is not painted again for every frame. A run scales straight
// into the area's two pictures (see buffers()), which it paints without a copy.
class PreviewArea : public QWidget {
  public:
    explicit PreviewArea(QWidget* parent, QSize size);
    // Shows the part of a B,G,R,255 picture that the area shows (from its top-left corner)
    // and paints it at once, so every frame handed over is the one seen. One of its own
    // pictures is shown as it is; any other is copied into the one not shown.
    void show_frame(const cv::Mat& bgra);
    // What it shows; null before the first frame, when the page shows through.
    const QImage& picture() const { return shown_ < 0 ? none_ : images_[shown_]; }
    // The pictures a run fills in turn.
    const std::shared_ptr<PreviewPair>& buffers() const { return buffers_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::shared_ptr<PreviewPair> buffers_;
    QImage images_[2];  // the window's 32-bit format over the two pictures' memory
    QImage none_;
    int shown_ = -1;
};

// The posture monitor page: reference captures, the live run with its preview, camera
// switching and the alert toggles.
//
// The run itself (camera, thread, classification, caption, scaling, counting) is a
// `MonitoringRun`; the page draws the frames it hands over, sounds the alert and raises the
// window. Its life from a start to a stop (pauses, the lock, nobody in view, the monitored
// time) is a `MonitoringSession`, which tells the page when to start or stop the run and what
// to show. Everything here runs on the window's thread. One camera reader at a time: while a
// run is active only the run reads, and the switch preview or a capture ends the run first.
class MonitorPage : public Page {
    Q_OBJECT

  public:
    // Reaches the break reminder and the root window through the controller (the main
    // window).
    MonitorPage(QWidget* parent, Controller& controller, Services& services,
                const UserRecord& startup_map);
    // `root` is raised by the alert; `breaks` is switched by the break toggle (may be null).
    MonitorPage(QWidget* parent, Controller& controller, Services& services,
                const UserRecord& startup_map, QWidget* root, BreakSwitch* breaks);
    ~MonitorPage() override;

    void update_user_data(const UserRecord& record) override;
    // A run, paused or not, ends as a stop ends it (its time the signed-out user's), the
    // camera is let go and any pause ends; the record goes.
    void sign_out() override;
    const UserRecord& user_data() const { return user_data_; }

    // Reference frames: the capture buttons' work goes through the core capture functions.
    void capture_bad_posture();
    void capture_good_posture();
    void load_frames();
    // Shared by both monitor pages; holds only what classification reads.
    const ReferenceSet& references() const { return *references_; }
    const std::shared_ptr<ReferenceSet>& shared_references() const { return references_; }

    // The run (see MonitoringRun): the page draws what it hands over.
    void toggle_monitoring();
    void start_timer();
    void delete_instruction_text();
    void stop_monitoring();
    // The program ends: a run going on stops and writes its record.
    void end_run();
    // The monitoring_run row of the run being timed (0: none).
    long long run_row() const { return run_row_; }

    // Cameras.
    void switch_webcam();
    int get_available_webcams();
    void update_webcam_label();
    void destroy_webcam_label();
    int current_webcam() const { return current_webcam_; }

    void check_streak();
    void toggle_click(int which);

    // Filled by the navigation bar: what the logout control does.
    std::function<void()> logout;

    // State, as tests and the navigation bar see it (window thread).
    enum Toggle { VisualAlerts = 0, TrackHydration, AudioAlerts, BreakAlerts };
    bool toggle_on(int which) const { return toggles_[which].on; }
    ui::ItemId toggle_item(int which) const { return toggles_[which].item; }
    bool audio_alerts_enabled() const { return audio_alerts_enabled_; }
    std::optional<double> start_time() const { return session_->start_time(); }
    std::array<int, kPostureCount> posture_counters() const { return posture_counters_; }
    PreviewArea* webcam_label() const { return webcam_label_; }
    // A camera handle is open: the run's or the switch preview's.
    bool has_camera() const;
    ui::ItemId status_item() const { return status_item_; }
    ui::ItemId current_instruction_text_id() const { return current_instruction_text_id_; }
    TimerId update_frame_id() const { return update_frame_id_; }
    // The run's thread is opening the camera, ticking or handing a frame over.
    bool worker_active() const { return run_->busy(); }
    // Serves the window's thread until the run's thread waits for its next tick or is over.
    void wait_for_worker();
    // A run or the switch preview is going on.
    bool run_active() const;
    // What the preview area shows now (tests, journeys).
    const MonitoringRun& run() const { return *run_; }

    // Comfort: a pause that ends by itself, the screen lock, nobody in view (see
    // MonitoringSession), the reference check.
    bool snooze(SnoozeChoice choice);  // false when monitoring is not on
    void resume_now();
    void set_screen_locked(bool locked);
    // Started and not stopped since, paused or not.
    bool monitoring() const { return session_->monitoring(); }
    bool paused() const { return session_->paused(); }
    bool away() const { return session_->away(); }
    const Snooze& snoozer() const { return session_->snoozer(); }
    const MonitoringSession& session() const { return *session_; }
    // The last frame's verdict (none before any, or for plain frames), and its text.
    std::optional<Posture> last_posture() const { return last_posture_; }
    std::string last_verdict() const {
        return last_posture_ ? posture_text(*last_posture_) : std::string();
    }
    ui::ItemId comfort_text_item() const { return comfort_text_; }
    ui::ItemId reference_hint_item() const { return reference_hint_; }
    // Visible states: nobody watched, why nothing is classified, the lasting run badge,
    // the camera a switch chose.
    ui::ItemId idle_text_item() const { return idle_text_; }
    ui::ItemId reason_text_item() const { return reason_text_; }
    ui::ItemId run_badge_item() const { return run_badge_; }
    ui::ItemId monitoring_on_item() const { return monitoring_on_; }
    ui::ItemId camera_text_item() const { return camera_text_; }
    // "Nothing is recorded" while app.db cannot be written, else empty.
    ui::ItemId store_text_item() const { return store_text_; }
    ui::RoundedButton* pause_button() const { return pause_button_; }
    QMenu* pause_menu() const { return pause_menu_; }
    const ComfortSettings& comfort() const { return comfort_; }
    // Serves the window's thread until every thread of the run has ended (tests).
    void join_run() { run_->join(); }

    static constexpr int kTickMs = 30;
    static constexpr int kPreviewAreaWidth = 280;
    static constexpr int kPreviewAreaHeight = 190;
    static constexpr int kMonitoringOnMs = 9'000;
    static constexpr int kInstructionMs = 15'000;
    static constexpr int kInstructionMinMs = 5'000;  // an instruction stays at least this long
    static constexpr int kSwitchPreviewMs = 50;
    static constexpr int kInstructionLimit = 20;  // texts drawn of each kind
    static constexpr int kMaxCameraIndex = 10;
    static constexpr int kCameraNameMs = 4'000;
    // A run's row gets its seconds this often, so a kill loses less than a minute.
    static constexpr int kRunRecordMs = 30'000;

  signals:
    // Monitoring started or stopped, paused or resumed, a new verdict, a second of a pause.
    void comfort_changed();

  protected:
    void showEvent(QShowEvent* event) override;
    // The dashboard that a stop refreshes.
    virtual PageKind dashboard_kind() const { return PageKind::Dashboard; }
    ui::RoundedButton* check_streak_button() const { return check_streak_button_; }

  private:
    struct ToggleState {
        ui::ItemId item = 0;
        QPixmap on_picture;
        bool on = true;
    };

    void build();
    void place_controls();
    void place_buttons();
    void create_webcam_label();
    void remove_webcam_label();
    // Shows a B,G,R,255 picture (at least the area's size) and paints it at once.
    void show_preview(const cv::Mat& bgra);
    // The part of a camera frame's 320x240 picture that the area shows.
    cv::Mat scale_shown(const cv::Mat& bgr) const;
    void preview_step();
    void release_switch_camera();
    void capture(bool good);
    void tell_capture(bool good, const CaptureOutcome& out);
    // Positions the switch steps through; its next camera that opens, naming those that do not.
    int camera_positions();
    QString switch_to_next_camera(int positions);
    void say_no_audio_once();
    void set_audio_alerts(bool on);

    // What the run hands over (window thread).
    void on_run_opened();
    void on_references_checked(bool classifying);
    void on_frame(const RunFrame& frame);
    void on_run_ended(RunEnd why, const std::string& detail);
    void give_alerts(const RunFrame& frame);
    void show_instruction(Posture posture);
    void remove_monitoring_on();

    // What the session asks for (window thread): a new run, the run again after a pause, the
    // run stopped for a pause, nothing of the run shown, the state drawn.
    void start_run();
    void restart_run();
    void pause_run();
    void clear_run_state();
    void show_session_state();

    // Comfort (window thread).
    void on_pause_button();
    void show_paused_status();
    void update_comfort_text();
    void show_reference_hint(bool shown);
    void update_run_state();
    void place_store_line();
    void show_camera_name(const QString& text);
    // The run's row: written at its start, its seconds brought up to date.
    void begin_run_row();
    void schedule_run_record();
    bool record_run_seconds(double seconds);

    QWidget* root_ = nullptr;
    BreakSwitch* breaks_ = nullptr;
    UserRecord user_data_;
    QtUiDispatcher dispatcher_;
    PreviewScaler scaler_;
    std::shared_ptr<ReferenceSet> references_;
    std::unique_ptr<MonitoringRun> run_;  // after the dispatcher: ends before it

    PreviewArea* webcam_label_ = nullptr;
    std::unique_ptr<Camera> cap_;  // the switch preview's handle; never read during a run
    int current_webcam_ = 0;
    int start_camera_index_ = 0;  // the camera the last start opened
    bool audio_alerts_enabled_ = true;
    bool no_audio_said_ = false;
    TimerId update_frame_id_ = 0;
    std::array<int, kPostureCount> posture_counters_{0, 0, 0};
    ui::ItemId current_instruction_text_id_ = 0;
    ui::ItemId status_item_ = 0;
    // The status picture shown.
    enum class StatusPicture { Good, Bad, Unknown, Paused, Locked };
    StatusPicture status_shown_ = StatusPicture::Unknown;
    QPixmap status_good_, status_bad_, status_unknown_, status_paused_, status_locked_, toggle_off_;
    // The instruction shown, or last told while the posture stays (none yet this run),
    // held on screen until its minimum time is up.
    std::optional<Posture> instruction_posture_;
    bool instruction_held_ = false;
    std::array<int, kPostureCount> instruction_draws_{0, 0, 0};
    TimerId instruction_hold_timer_ = 0;
    TimerId instruction_timer_ = 0;
    ui::ItemId monitoring_on_ = 0;
    TimerId monitoring_on_timer_ = 0;
    std::array<ToggleState, 4> toggles_;
    ui::RoundedButton* check_streak_button_ = nullptr;

    ComfortSettings comfort_;
    std::unique_ptr<MonitoringSession> session_;
    std::optional<Posture> last_posture_;
    ui::ItemId comfort_text_ = 0;
    ui::ItemId reference_hint_ = 0;
    ui::ItemId idle_text_ = 0;
    QString idle_reason_;  // why the last run ended, when the user should know
    ui::ItemId reason_text_ = 0;
    ui::ItemId run_badge_ = 0;
    ui::ItemId camera_text_ = 0;
    ui::ItemId store_text_ = 0;
    TimerId camera_text_timer_ = 0;
    long long run_row_ = 0;
    TimerId run_record_timer_ = 0;
    // The run's reference check: unknown until the run has looked, then both kinds or not.
    std::optional<bool> classifying_;
    ui::RoundedButton* pause_button_ = nullptr;
    QMenu* pause_menu_ = nullptr;
};

}  // namespace stavora
