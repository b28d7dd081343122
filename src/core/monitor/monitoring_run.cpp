#include "core/monitor/monitoring_run.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <opencv2/imgproc.hpp>

namespace stavora {
namespace {

// B, G, R of a verdict's caption: good #008000, bad #ff7f0e, anything else white.
cv::Vec3b caption_colour(const std::string& text) {
    if (text == kGoodPostureResult) return {0x00, 0x80, 0x00};
    if (text == kBadPostureResult) return {0x0e, 0x7f, 0xff};
    return {0xff, 0xff, 0xff};
}

}  // namespace

const CaptionPainter::Drawn& CaptionPainter::drawn(const std::string& text) {
    const cv::Point origin(10, 30);  // the text's baseline start
    const int font = cv::FONT_HERSHEY_SIMPLEX, thickness = 2;
    const double scale = 1.0;
    auto it =
        std::find_if(drawn_.begin(), drawn_.end(), [&](const Drawn& d) { return d.text == text; });
    if (it != drawn_.end()) return *it;
    int baseline = 0;
    const cv::Size size = cv::getTextSize(text, font, scale, thickness, &baseline);
    const int margin = 8;  // strokes reach a little past the nominal box
    cv::Mat canvas(size.height + baseline + 2 * margin, size.width + 2 * margin, CV_8UC1,
                   cv::Scalar(0));
    const cv::Point local(margin, margin + size.height);
    cv::putText(canvas, text, local, font, scale, cv::Scalar(255), thickness, cv::LINE_AA);
    const cv::Rect box = cv::boundingRect(canvas);
    Drawn d{text, origin - local + box.tl(), canvas(box).clone(), caption_colour(text)};
    return *drawn_.insert(drawn_.end(), std::move(d));
}

void CaptionPainter::blend(cv::Mat& picture, const Drawn& d) {
    const int cn = picture.channels();
    const cv::Rect on_frame =
        cv::Rect(d.at, d.mask.size()) & cv::Rect(0, 0, picture.cols, picture.rows);
    for (int y = on_frame.y; y < on_frame.br().y; ++y) {
        const std::uint8_t* m = d.mask.ptr<std::uint8_t>(y - d.at.y) - d.at.x;
        std::uint8_t* p = picture.ptr<std::uint8_t>(y);
        for (int x = on_frame.x; x < on_frame.br().x; ++x) {
            const int a = m[x];
            if (a == 0) continue;
            for (int c = 0; c < 3; ++c)
                p[cn * x + c] = static_cast<std::uint8_t>(
                    (p[cn * x + c] * (255 - a) + d.colour[c] * a + 127) / 255);
        }
    }
}

void CaptionPainter::draw(cv::Mat& bgr, const std::string& text) { blend(bgr, drawn(text)); }

void CaptionPainter::draw_scaled(cv::Mat& bgra, const std::string& text, cv::Size frame,
                                 cv::Size preview) {
    const cv::Size2d scale(double(preview.width) / frame.width,
                           double(preview.height) / frame.height);
    auto it = std::find_if(scaled_.begin(), scaled_.end(),
                           [&](const Drawn& d) { return d.text == text && d.scale == scale; });
    if (it == scaled_.end()) {
        // The mask with the frame's corner above it, scaled by the picture's factors: its
        // strokes land where the scaled frame's would.
        const Drawn& full = drawn(text);
        cv::Mat corner(full.at.y + full.mask.rows, full.at.x + full.mask.cols, CV_8UC1,
                       cv::Scalar(0));
        full.mask.copyTo(corner(cv::Rect(full.at, full.mask.size())));
        cv::Mat small;
        cv::resize(corner, small, cv::Size(), scale.width, scale.height, cv::INTER_AREA);
        Drawn d{text, {0, 0}, small, full.colour, scale};
        if (scaled_.size() >= 8) scaled_.clear();  // a few sizes at most in a process
        it = scaled_.insert(scaled_.end(), std::move(d));
    }
    blend(bgra, *it);
}

// One start's thread and what it shares with the window's thread.
struct MonitoringRun::Worker {
    explicit Worker(Scheduler& s) : scheduler(s), waker(s.make_waker()) {}
    Scheduler& scheduler;
    std::uint64_t generation = 0;
    std::thread thread;
    std::shared_ptr<PreviewPair> previews;
    std::mutex mutex;
    std::unique_ptr<Waker> waker;
    double due_ms = -1.0;     // when the next frame is read; the first follows the open at once
    double period_ms = 0.0;   // between reads (0: the source's reads wait for its frames)
    bool handed_over = true;  // the window has taken the last frame: its picture is free
    bool stop_requested = false;
    bool idle = false;              // waiting for the next frame's time or the hand-over
    bool waits_for_window = false;  // the time has come, the hand-over not yet
    std::atomic<bool> done{false};
    std::shared_ptr<store::DayCounter> counter;  // under the mutex: written at a close

    // Waits for the next frame's time and the window's hand-over; false once a stop was asked.
    bool wait_for_tick() {
        std::unique_lock lock(mutex);
        idle = true;
        if (due_ms < 0) due_ms = scheduler.monotonic_ms();
        for (;;) {
            if (stop_requested) return false;
            const bool on_time = scheduler.monotonic_ms() >= due_ms;
            if (on_time && handed_over) break;
            waits_for_window = on_time;
            const double until = on_time ? INFINITY : due_ms;
            lock.unlock();
            waker->sleep_until(until);
            lock.lock();
        }
        idle = waits_for_window = handed_over = false;
        due_ms += period_ms;
        return true;
    }
    // The window has taken the last frame (window thread): a run that fell behind reads its
    // next frame a period from now, without reading more to catch up.
    void hand_back() {
        bool wake = false;
        {
            std::lock_guard lock(mutex);
            handed_over = true;
            const double now = scheduler.monotonic_ms();
            if (due_ms < now) due_ms = now + period_ms;
            wake = waits_for_window;
        }
        if (wake) waker->wake();
    }
    void request_stop() {
        {
            std::lock_guard lock(mutex);
            stop_requested = true;
        }
        waker->wake();
    }
    bool stopping() {
        std::lock_guard lock(mutex);
        return stop_requested;
    }
    // Waiting, and not about to go on by itself.
    bool is_idle() {
        std::lock_guard lock(mutex);
        return idle && scheduler.monotonic_ms() < due_ms;
    }
};

MonitoringRun::MonitoringRun(CameraFactory& cameras, Scheduler& scheduler, const Clock& clock,
                             UiDispatcher& ui, std::shared_ptr<const ReferenceSet> references,
                             Handlers handlers, Options options)
    : cameras_(cameras),
      scheduler_(scheduler),
      clock_(clock),
      ui_(ui),
      references_(std::move(references)),
      handlers_(std::move(handlers)),
      options_(options),
      scaler_(options.preview_width, options.preview_height, PreviewScaler::Format::Bgra) {}

MonitoringRun::~MonitoringRun() {
    stop();
    join();
}

bool MonitoringRun::start(int index, std::shared_ptr<PreviewPair> into) {
    if (active_) return false;
    if (current_) {  // ended by itself: its thread is over or about to be
        current_->request_stop();
        retired_.push_back(std::move(current_));
    }
    reap();
    auto w = std::make_shared<Worker>(scheduler_);
    const int shown_w = options_.shown_width > 0
                            ? std::min(options_.shown_width, scaler_.out_width())
                            : scaler_.out_width();
    const int shown_h = options_.shown_height > 0
                            ? std::min(options_.shown_height, scaler_.out_height())
                            : scaler_.out_height();
    const bool fits = into && into->picture[0].cols <= scaler_.out_width() &&
                      into->picture[0].rows <= scaler_.out_height();
    w->previews = fits ? std::move(into) : std::make_shared<PreviewPair>(shown_w, shown_h);
    w->generation = next_generation_++;
    live_generation_ = w->generation;
    active_ = true;
    current_ = w;
    w->thread = std::thread([this, w, index] {
        thread_main(w, index);
        w->done = true;
    });
    return true;
}

void MonitoringRun::stop() {
    live_generation_ = 0;  // handlers already queued are dropped
    active_ = false;
    if (current_) {
        current_->request_stop();
        retired_.push_back(std::move(current_));
    }
    write_counts();  // what was counted is in the day's row when stop() returns
    reap();
}

void MonitoringRun::write_counts() {
    for (const auto& w : retired_) write_counts_of(*w);
    if (current_) write_counts_of(*current_);
}

void MonitoringRun::write_counts_of(Worker& w) {
    std::shared_ptr<store::DayCounter> counter;
    {
        std::lock_guard lock(w.mutex);
        counter = w.counter;
    }
    if (counter) counter->write_pending();
}

bool MonitoringRun::busy() const { return current_ && !current_->done && !current_->is_idle(); }

bool MonitoringRun::finished() const {
    if (current_ && !current_->done) return false;
    for (const auto& w : retired_)
        if (!w->done) return false;
    return true;
}

void MonitoringRun::wait_until_idle() {
    while (busy()) {
        ui_.drain();
        std::this_thread::yield();
    }
    ui_.drain();
}

void MonitoringRun::join() {
    while (!finished()) {
        ui_.drain();
        std::this_thread::yield();
    }
    ui_.drain();  // a frame handed over last refers to this run: not left queued
    reap();
}

void MonitoringRun::reap() {
    for (auto it = retired_.begin(); it != retired_.end();) {
        if ((*it)->done) {
            if ((*it)->thread.joinable()) (*it)->thread.join();
            it = retired_.erase(it);
        } else {
            ++it;
        }
    }
}

void MonitoringRun::deliver(Worker& w, const std::function<void()>& fn) {
    ui_.run([&] {
        if (w.generation == live_generation_) fn();
    });
}

double MonitoringRun::frame_period_ms(const Camera& camera) const {
    if (camera.paced_by_source()) return 0.0;
    const double fps = camera.frames_per_second();
    return fps > 0.0 ? 1000.0 / fps : options_.tick_ms;
}

// What a run's frames carry from one to the next: the stretches that alerts, the away state
// and the reference check are timed from.
struct MonitoringRun::TickState {
    using TimePoint = std::chrono::system_clock::time_point;
    std::shared_ptr<store::DayCounter> counter;
    CaptionPainter caption;
    bool bad_posture_played = false;  // the sound was given in the current bad stretch
    bool visual_given = false;        // the raise and notification, likewise
    // Starts of the current bad and unrecognised stretches, and of the classified frames.
    TimePoint bad_since{}, unknown_since{}, first_classified{};
    bool in_bad = false, in_unknown = false, classified_any = false;
    bool away = false;
    bool check_pending = false;
    unsigned postures_seen = 0;  // bit per posture during the check window

    static unsigned bit(Posture p) { return 1u << posture_index(p); }

    // The reference check, alerts and the away state after a frame of `posture` at `now`.
    void update(Posture posture, TimePoint now, const Options& options, bool audio_alerts,
                bool visual_alerts, RunFrame& out) {
        if (!classified_any) first_classified = now, classified_any = true;
        if (check_pending) {
            postures_seen |= bit(posture);
            if (now - first_classified >= std::chrono::milliseconds(options.reference_check_ms)) {
                check_pending = false;
                out.references_doubtful =
                    postures_seen == bit(Posture::Unknown) || postures_seen == bit(Posture::Bad);
            }
        }
        if (posture == Posture::Bad) {
            if (!in_bad) bad_since = now, in_bad = true;
            // Disabled alerts leave the stretch as it was: enabling them mid-stretch
            // alerts at the next bad frame. A glance away shorter than the grace
            // period gives no alert.
            const bool lasted =
                now - bad_since >= std::chrono::milliseconds(options.alert_after_ms);
            if (audio_alerts && !bad_posture_played && lasted)
                bad_posture_played = out.alert = true;
            if (visual_alerts && !visual_given && lasted) visual_given = out.visual_alert = true;
        } else {
            bad_posture_played = false;
            visual_given = false;
            in_bad = false;
        }
        if (posture == Posture::Unknown) {
            if (!in_unknown) unknown_since = now, in_unknown = true;
            if (options.away_after_ms > 0 &&
                now - unknown_since >= std::chrono::milliseconds(options.away_after_ms))
                away = true;
        } else {
            in_unknown = false;
            away = false;
        }
        out.away = away;
    }
};

std::unique_ptr<Camera> MonitoringRun::open_camera(Worker& w, int index) {
    // The open may take long (a device that does not answer): a stop meanwhile only
    // releases what it gives.
    std::unique_ptr<Camera> camera = cameras_.open(index);
    if (w.stopping()) {
        camera->release();
        return nullptr;
    }
    if (!camera->is_opened()) {
        camera->release();
        end_run(w, RunEnd::CameraDidNotOpen, {});
        return nullptr;
    }
    deliver(w, [&] {
        if (handlers_.opened) handlers_.opened();
    });
    return camera;
}

void MonitoringRun::end_run(Worker& w, RunEnd why, const std::string& detail) {
    deliver(w, [&] {
        active_ = false;
        if (handlers_.ended) handlers_.ended(why, detail);
    });
}

bool MonitoringRun::classify_frame(Worker& w, const Frame& frame, TickState& state, RunFrame& out) {
    // A capture may have added references since the last frame.
    const Comparison cmp = compare_frames(frame, references_->good(), references_->bad(),
                                          kDefaultThreshold, options_.method);
    if (!cmp) {
        end_run(w, RunEnd::ClassifyFailed, cmp.error);
        return false;
    }
    out.posture = cmp.posture;
    state.update(cmp.posture, clock_.now(), options_, audio_alerts_, visual_alerts_, out);
    if (!out.away) ++out.run_counts[posture_index(cmp.posture)];
    if (options_.count && options_.store && !out.away) {
        if (!state.counter) {
            state.counter = std::make_shared<store::DayCounter>(
                options_.store->database(), std::chrono::milliseconds(kCountsWrittenEveryMs));
            std::lock_guard lock(w.mutex);
            w.counter = state.counter;
        }
        // The frame is still shown; the page says that nothing is recorded.
        if (auto day = state.counter->count(cmp.result, clock_))
            out.day = day.value;
        else
            out.store_error = day.error;
    }
    return true;
}

void MonitoringRun::run_ticks(const std::shared_ptr<Worker>& w, Camera& camera, bool classifying) {
    TickState state;
    state.check_pending = options_.reference_check_ms > 0;
    RunFrame out;
    Frame frame;
    // The described method keeps its exact grey, which is taken from BGR.
    const bool planes = options_.method == MatchMethod::Nearest;
    const cv::Size preview(scaler_.out_width(), scaler_.out_height());
    while (w->wait_for_tick()) {
        const bool read = planes ? camera.read_frame(frame) : camera.read(frame.bgr);
        if (!planes) frame.y.release();
        if (!read || frame.empty()) {
            end_run(*w, RunEnd::ReadFailed, {});
            return;
        }
        out.alert = false;
        out.visual_alert = false;
        out.day.reset();
        out.store_error.clear();
        out.posture.reset();
        out.references_doubtful = false;
        if (classifying && !classify_frame(*w, frame, state, out)) return;
        out.preview = w->previews->picture[out.number % 2];
        scaler_.scale_part_into(frame, out.preview.data, out.preview.step, out.preview.cols,
                                out.preview.rows);
        if (out.posture)
            state.caption.draw_scaled(out.preview, posture_text(*out.posture), frame.size(),
                                      preview);
        ++out.number;
        hand_over(w, out);
    }
}

// Not waited for: the next frame is read, and so `out` written again, only once the window
// has taken this one; a stopped run's frame is dropped unread.
void MonitoringRun::hand_over(const std::shared_ptr<Worker>& w, RunFrame& out) {
    std::weak_ptr<Worker> weak = w;
    ui_.post([this, weak, generation = w->generation, &out] {
        if (generation != live_generation_) return;
        if (handlers_.frame) handlers_.frame(out);
        if (generation != live_generation_) return;
        if (auto live = weak.lock()) live->hand_back();
    });
}

void MonitoringRun::thread_main(const std::shared_ptr<Worker>& w, int index) {
    std::unique_ptr<Camera> camera = open_camera(*w, index);
    if (!camera) return;
    {
        std::lock_guard lock(w->mutex);
        w->period_ms = frame_period_ms(*camera);
    }
    const bool classifying =
        references_ && references_->good_count() > 0 && references_->bad_count() > 0;
    deliver(*w, [&] {
        if (handlers_.references_checked) handlers_.references_checked(classifying);
    });
    run_ticks(w, *camera, classifying);
    camera->release();
}

}  // namespace stavora
