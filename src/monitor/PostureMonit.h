#pragma once
#include <QPixmap>
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/page.h"
#include "monitor/classifier.h"
#include "monitor/monitoring_dispatch.h"
#include "monitor/posture_store.h"
#include "monitor/preview_scaler.h"
#include "ui/canvas.h"

class QLabel;

namespace stavora {

class BreakSwitch;
namespace ui {
class RoundedButton;
}

// The posture monitor page: reference captures, the live run with its preview, camera
// switching and the alert toggles.
//
// Threads: every start runs `start_monitoring` on a worker thread, which hands each
// toolkit call and timer registration to the window's thread through `UiDispatcher` and
// waits. The camera handle is shared under a mutex; flags are atomics; the pending-step
// handle, the canvas and the preview area are touched on the window's thread only.
class PostureMonit : public Page {
    Q_OBJECT

public:
    // Reaches the break reminder and the root window through the controller (the main
    // window).
    PostureMonit(QWidget* parent, Controller& controller, Services& services,
                 const UserRecord& startup_map);
    // `root` is raised by the alert; `breaks` is switched by the break toggle (may be null).
    PostureMonit(QWidget* parent, Controller& controller, Services& services,
                 const UserRecord& startup_map, QWidget* root, BreakSwitch* breaks);
    ~PostureMonit() override;

    void update_user_data(const UserRecord& record) override;
    const UserRecord& user_data() const { return user_data_; }

    // Reference frames.
    std::vector<cv::Mat> capture_frames(int n, const std::string& label);
    void capture_bad_posture();
    void capture_good_posture();
    void load_frames();
    Comparison compare_frames(const cv::Mat& frame, const ReferenceList& good,
                              const ReferenceList& bad, double threshold = kDefaultThreshold) const;
    const ReferenceSet& references() const { return references_; }
    ReferenceSet& references() { return references_; }

    // The run.
    void toggle_monitoring();
    void start_timer();
    void start_monitoring();  // worker thread
    void monitor();           // one tick of the current run
    void update_frame();      // one step of the preview loop
    void delete_instruction_text();
    void stop_monitoring();

    // Cameras.
    void switch_webcam();
    int get_available_webcams();
    void update_webcam_label();
    void destroy_webcam_label();
    int current_webcam() const { return current_webcam_.load(); }

    void check_streak();
    void toggle_click(int which);

    // Filled by the navigation bar: what the logout control does.
    std::function<void()> logout;

    // State, as tests and the navigation bar see it (window thread).
    enum Toggle { VisualAlerts = 0, TrackHydration, AudioAlerts, BreakAlerts };
    bool toggle_on(int which) const { return toggles_[which].on; }
    ui::ItemId toggle_item(int which) const { return toggles_[which].item; }
    bool audio_alerts_enabled() const { return audio_alerts_enabled_.load(); }
    std::optional<double> start_time() const { return start_time_; }
    std::array<int, 3> posture_counters() const { return posture_counters_; }
    QLabel* webcam_label() const { return webcam_label_; }
    bool has_camera() const;
    ui::ItemId status_item() const { return status_item_; }
    ui::ItemId current_instruction_text_id() const { return current_instruction_text_id_; }
    TimerId update_frame_id() const { return update_frame_id_; }
    // A worker started by the last start has not finished yet.
    bool worker_active() const { return worker_running_.load(); }
    // Serves the window's thread until the worker has finished (tests, shut-down).
    void wait_for_worker();
    // A run is going on: its worker, or one of its loops, is alive.
    bool run_active() const;

    static constexpr int kTickMs = 30;
    static constexpr int kMonitoringOnMs = 9'000;
    static constexpr int kInstructionMs = 15'000;
    static constexpr int kSwitchPreviewMs = 50;
    static constexpr int kInstructionLimit = 20;
    static constexpr int kMaxCameraIndex = 10;

protected:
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
    ui::RoundedButton* add_button(const QString& text, int x, int y, int w, int h,
                                  const QColor& face, const QColor& text_colour, int pixels);
    void create_webcam_label();
    void remove_webcam_label();
    void show_preview(const QImage& rgb);
    QImage preview_image(const cv::Mat& bgr) const;

    void preview_step(std::uint64_t gen);
    void tick(std::uint64_t gen);
    // Replaces the page's handle; false (and `cam` released) when the run `gen` is over.
    bool replace_camera(std::shared_ptr<Camera> cam, std::optional<std::uint64_t> gen = {});
    bool read_camera(cv::Mat& frame);
    void end_runs();  // every pending step of a loop ends at its next turn
    void say_no_audio_once();
    void on_worker_finished();

    QWidget* root_ = nullptr;
    BreakSwitch* breaks_ = nullptr;
    UserRecord user_data_;
    QtUiDispatcher dispatcher_;
    PreviewScaler scaler_;
    ReferenceSet references_;

    // Shared with the worker.
    mutable std::mutex cap_mutex_;
    std::shared_ptr<Camera> cap_;
    std::atomic<std::uint64_t> run_gen_{1};
    std::atomic<std::uint64_t> worker_gen_{0};
    std::atomic<int> current_webcam_{0};
    std::atomic<bool> audio_alerts_enabled_{true};
    std::atomic<bool> bad_posture_played_{false};
    std::atomic<bool> label_present_{false};
    std::atomic<bool> worker_running_{false};
    std::atomic<bool> preview_alive_{false};
    std::atomic<bool> monitor_alive_{false};
    std::atomic<bool> no_audio_said_{false};
    std::thread worker_;
    // Used by one tick at a time: the worker's first, then the window's.
    std::unique_ptr<store::DayCounter> day_counter_;

    // Window thread only.
    QLabel* webcam_label_ = nullptr;
    std::optional<double> start_time_;
    bool timing_ = false;  // a started run whose seconds the next stop adds
    TimerId update_frame_id_ = 0;
    std::array<int, 3> posture_counters_{0, 0, 0};
    ui::ItemId current_instruction_text_id_ = 0;
    ui::ItemId status_item_ = 0;
    QPixmap status_good_, status_bad_, status_unknown_, toggle_off_;
    std::array<ToggleState, 4> toggles_;
    ui::RoundedButton* check_streak_button_ = nullptr;
};

}  // namespace stavora
