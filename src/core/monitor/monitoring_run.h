#pragma once
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <opencv2/core.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/monitor/classifier.h"
#include "core/monitor/preview_scaler.h"
#include "core/monitor/ui_dispatcher.h"
#include "core/platform/camera.h"
#include "core/platform/clock.h"
#include "core/platform/scheduler.h"
#include "core/store/posture_store.h"

namespace stavora {

// A run's counts are written to the day's row at most this far apart (and when it ends): a
// commit at every frame cost more than the rest of the count.
inline constexpr int kCountsWrittenEveryMs = 1000;

// What one frame of a run gives the window.
struct RunFrame {
    // None for a plain frame (a run without both kinds of references only shows the camera).
    std::optional<Posture> posture;
    // "Good Posture", "Bad Posture" or "Unknown Posture"; empty for a plain frame.
    std::string verdict() const { return posture ? posture_text(*posture) : std::string(); }
    // The frame as shown: captioned, scaled to the preview size (of which only the part that
    // is seen, see Options), B,G,R,255 bytes: the 32-bit pixels a window paints without
    // conversion. One of the run's PreviewPair: the run fills it again two frames on.
    cv::Mat preview;
    // A bad stretch (past the grace period) is to be told: `alert` while audio alerts are on
    // (the sound), `visual_alert` while visual alerts are on (the raise, the notification).
    // Each once per stretch; one switched on mid-stretch comes at the next bad frame.
    bool alert = false;
    bool visual_alert = false;
    // Frames of this run by kind: good, bad, unknown (plain frames are not counted).
    std::array<long long, 3> run_counts{0, 0, 0};
    // Today's stored counts after this frame's counter step (classified frames only).
    std::optional<store::DayRow> day;
    // The counter step failed: what the store said (empty when the frame was counted).
    std::string store_error;
    std::uint64_t number = 0;  // 1 for the run's first frame
    // Nobody in view for `away_after_ms`: this frame is not counted (until a frame matches
    // a reference again).
    bool away = false;
    // Set on one frame when the run's first `reference_check_ms` gave only unrecognised or
    // only bad verdicts: the references probably no longer fit the desk.
    bool references_doubtful = false;
};

// The two pictures a run's previews go to in turn (B,G,R,255, of the shown size): the window
// paints one while the run fills the other, so no frame is copied on its way. Shared by the
// run and the window's area, so a stopped run still filling one does not outlive it.
struct PreviewPair {
    PreviewPair(int width, int height)
        : picture{cv::Mat(height, width, CV_8UC4, cv::Scalar::all(0)),
                  cv::Mat(height, width, CV_8UC4, cv::Scalar::all(0))} {}
    cv::Mat picture[2];
};

// Draws a verdict near a frame's top-left corner in the colour that says it: good green,
// bad orange, anything else white. Each text is drawn once, as the
// coverage of its anti-aliased strokes, and then blended into every frame that carries it:
// drawing the strokes anew cost a fifth of a tick. Matches drawing them on the frame to
// within a few levels at the strokes' soft edges.
class CaptionPainter {
  public:
    void draw(cv::Mat& bgr, const std::string& text);
    // The same caption on a preview (B,G,R,255) scaled from a frame of `frame` size: the
    // coverage is scaled as the picture is, so it looks as drawn on the frame before.
    void draw_scaled(cv::Mat& bgra, const std::string& text, cv::Size frame, cv::Size preview);

  private:
    struct Drawn {
        std::string text;
        cv::Point at;                // the mask's top-left corner on the frame
        cv::Mat mask;                // coverage, 255 = the caption's colour
        cv::Vec3b colour;            // B, G, R
        cv::Size2d scale{1.0, 1.0};  // preview / frame, for a scaled mask
    };
    const Drawn& drawn(const std::string& text);
    static void blend(cv::Mat& picture, const Drawn& d);
    std::vector<Drawn> drawn_;
    std::vector<Drawn> scaled_;
};

enum class RunEnd {
    CameraDidNotOpen,
    ReadFailed,      // the camera stopped delivering
    ClassifyFailed,  // the references do not fit the camera's frames
};

// The monitoring run: one camera handle and one thread that, per frame, reads, classifies,
// scales for the preview into the window's own picture, captions and counts, then hands the
// result to the window's thread through the dispatcher: one wake-up of that thread a frame.
// The thread reads at the source's rate (a file's frames a second; a device's reads wait for
// its frames), sleeping on the scheduler's clock, and never before the window has taken the
// frame before. The window only draws what it is handed.
//
// All public calls are made on the window's thread; every handler runs there too. After
// stop() returns no handler of that run is called again.
class MonitoringRun {
  public:
    struct Handlers {
        std::function<void()> opened;                              // the camera opened
        std::function<void(bool classifying)> references_checked;  // both kinds present or not
        std::function<void(const RunFrame&)> frame;
        std::function<void(RunEnd, const std::string& detail)> ended;  // the run ended by itself
    };
    struct Options {
        // Between reads of a source that gives no rate of its own.
        int tick_ms = 30;
        bool count = true;                           // store each verdict in today's row
        const store::PostureStore* store = nullptr;  // where the verdicts are counted (none: not)
        int preview_width = kPreviewWidth;
        int preview_height = kPreviewHeight;
        // How much of the preview is seen, from its top-left corner (0: all of it); only
        // that part is scaled.
        int shown_width = 0;
        int shown_height = 0;
        // Time is the clock's: a bad stretch alerts once it has lasted this long.
        int alert_after_ms = 0;
        // Unrecognised this long: the run counts nothing until someone is back (0: never).
        int away_after_ms = 0;
        // The window of the reference check from the first frame (0: no check).
        int reference_check_ms = 0;
        // How each frame is judged; the alerts, the away state and the reference check follow
        // its verdicts.
        MatchMethod method = MatchMethod::Nearest;
    };

    MonitoringRun(CameraFactory& cameras, Scheduler& scheduler, const Clock& clock,
                  UiDispatcher& ui, std::shared_ptr<const ReferenceSet> references,
                  Handlers handlers, Options options);
    MonitoringRun(CameraFactory& cameras, Scheduler& scheduler, const Clock& clock,
                  UiDispatcher& ui, std::shared_ptr<const ReferenceSet> references,
                  Handlers handlers)
        : MonitoringRun(cameras, scheduler, clock, ui, std::move(references), std::move(handlers),
                        Options{}) {}
    ~MonitoringRun();
    MonitoringRun(const MonitoringRun&) = delete;
    MonitoringRun& operator=(const MonitoringRun&) = delete;

    // Opens camera `index` on the run's thread and starts; false when a run is active. The
    // previews go to `into` (the window's pictures), else to a pair of the run's own.
    bool start(int index, std::shared_ptr<PreviewPair> into = nullptr);
    // Ends the run: no handler is called any more, the thread releases the camera and ends
    // (a camera still opening is released when its open returns); what it counted is written.
    void stop();
    // Writes what every run, stopped ones still ending included, counted and has not written
    // yet (stop() does, and a close before the process ends without waiting for them).
    void write_counts();
    // Started, and neither stopped nor ended by itself.
    bool active() const { return active_; }
    // The run's thread is opening, ticking or handing over (not waiting for a tick, not over).
    bool busy() const;
    // Every thread of this run has ended.
    bool finished() const;
    // Serves the dispatcher until the run's thread waits for a tick or has ended.
    void wait_until_idle();
    // Serves the dispatcher until every thread has ended (after stop()).
    void join();

    MatchMethod method() const { return options_.method; }
    void set_audio_alerts(bool on) { audio_alerts_ = on; }
    bool audio_alerts() const { return audio_alerts_; }
    void set_visual_alerts(bool on) { visual_alerts_ = on; }
    bool visual_alerts() const { return visual_alerts_; }

  private:
    struct Worker;
    struct TickState;
    void thread_main(const std::shared_ptr<Worker>& w, int index);
    double frame_period_ms(const Camera& camera) const;
    void hand_over(const std::shared_ptr<Worker>& w, RunFrame& out);
    // The thread's steps: open (nullptr: the run is over), the frames until a stop or an end,
    // one frame's verdict (false: the run ended), and an end the run came to by itself.
    std::unique_ptr<Camera> open_camera(Worker& w, int index);
    void run_ticks(const std::shared_ptr<Worker>& w, Camera& camera, bool classifying);
    bool classify_frame(Worker& w, const Frame& frame, TickState& state, RunFrame& out);
    void end_run(Worker& w, RunEnd why, const std::string& detail);
    void deliver(Worker& w, const std::function<void()>& fn);
    void reap();
    static void write_counts_of(Worker& w);

    CameraFactory& cameras_;
    Scheduler& scheduler_;
    const Clock& clock_;
    UiDispatcher& ui_;
    std::shared_ptr<const ReferenceSet> references_;
    Handlers handlers_;
    Options options_;
    PreviewScaler scaler_;
    std::atomic<bool> audio_alerts_{true};
    std::atomic<bool> visual_alerts_{true};

    // Window thread only.
    std::shared_ptr<Worker> current_;
    std::vector<std::shared_ptr<Worker>> retired_;  // stopped, their threads still ending
    std::uint64_t live_generation_ = 0;
    std::uint64_t next_generation_ = 1;
    bool active_ = false;
};

}  // namespace stavora
