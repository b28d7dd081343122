// The monitoring run without a window: generated videos through the real OpenCV adapter,
// manual time, a queued dispatcher standing for the window's thread.
#include "core/monitor/monitoring_run.h"

#include <gtest/gtest.h>

#include <future>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "core/store/posture_store.h"
#include "support/temp_dir.h"
#include "testing/manual_scheduler.h"
#include "testing/settable_clock.h"

using namespace stavora;

namespace {

// 0 good, 1 bad, 2 other; 3 mostly the good scene with some of the bad one.
cv::Mat scene(int kind, int w = 160, int h = 120) {
    if (kind == 3) {
        cv::Mat m;
        cv::addWeighted(scene(0, w, h), 0.6, scene(1, w, h), 0.4, 0, m);
        return m;
    }
    cv::Mat m(h, w, CV_8UC3);
    const int s = std::max(4, w / 8);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int v = kind == 0   ? 30 + 190 * x / w
                    : kind == 1 ? 30 + 190 * y / h
                                : (((x / s + y / s) % 2) ? 200 : 50);
            m.at<cv::Vec3b>(y, x) = cv::Vec3b::all(v);
        }
    return m;
}

std::string write_video(const std::filesystem::path& file, const cv::Mat& picture, int frames) {
    cv::VideoWriter w(file.string(), cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 30,
                      picture.size());
    cv::RNG rng(7);
    for (int i = 0; i < frames; ++i) {
        cv::Mat f = picture.clone(), noise(f.size(), f.type());
        rng.fill(noise, cv::RNG::UNIFORM, 0, 6);
        w.write(f + noise);
    }
    return file.string();
}

// Camera 0 shows the scene the test chooses (good, bad, other, mixed), each from its own video;
// it can be told to stop delivering after a number of reads, or to open slowly.
class Scenes : public CameraFactory {
  public:
    explicit Scenes(const std::filesystem::path& dir) {
        for (int k = 0; k < 4; ++k)
            files_.push_back(
                write_video(dir / ("scene" + std::to_string(k) + ".avi"), scene(k), 8));
    }
    std::atomic<int> showing{0};
    std::atomic<int> reads_left{-1};  // -1: no end
    std::atomic<int> opens{0}, releases{0};
    std::atomic<bool> closed{false};  // nothing opens
    bool live = false;                // reads wait for the source, as a device's do
    // When set, open() reports that it began and waits for the promise.
    std::promise<void>* open_began = nullptr;
    std::shared_future<void> open_may_finish;

    std::unique_ptr<Camera> open(int index) override {
        ++opens;
        if (open_began) {
            open_began->set_value();
            open_may_finish.wait();
        }
        return std::make_unique<Cam>(*this, index == 0 && !closed);
    }

  private:
    struct Cam : Camera {
        Cam(Scenes& s, bool ok) : owner(s), ok(ok) {
            OpenCvCameraFactory real(s.files_);
            if (ok)
                for (int k = 0; k < 4; ++k) cams.push_back(real.open(k));
        }
        bool is_opened() const override { return ok; }
        bool read(cv::Mat& f) override {
            if (!ok || owner.reads_left == 0) return false;
            if (owner.reads_left > 0) --owner.reads_left;
            return cams[owner.showing]->read(f);
        }
        // The decoder's planes, as the run reads them for the nearest method.
        bool read_frame(Frame& f) override {
            if (!ok || owner.reads_left == 0) return false;
            if (owner.reads_left > 0) --owner.reads_left;
            return cams[owner.showing]->read_frame(f);
        }
        bool paced_by_source() const override { return owner.live; }
        void release() override {
            if (ok) ++owner.releases;
            ok = false;
        }
        Scenes& owner;
        bool ok;
        std::vector<std::unique_ptr<Camera>> cams;
    };
    std::vector<std::string> files_;
};

// Green caption pixels in the top-left corner of a preview (B,G,R,255).
// The caption's colour by verdict, B, G, R: good #008000, bad #ff7f0e, anything else white.
cv::Vec3b caption_colour(const std::string& verdict) {
    if (verdict == kGoodPostureResult) return {0x00, 0x80, 0x00};
    if (verdict == kBadPostureResult) return {0x0e, 0x7f, 0xff};
    return {0xff, 0xff, 0xff};
}

// Pixels of the verdict's caption colour near the top-left corner.
int caption_pixels(const cv::Mat& bgra, const std::string& verdict) {
    EXPECT_EQ(bgra.type(), CV_8UC4);
    const cv::Vec3b want = caption_colour(verdict);
    int n = 0;
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 120; ++x) {
            const cv::Vec4b p = bgra.at<cv::Vec4b>(y, x);
            n += std::abs(p[0] - want[0]) < 24 && std::abs(p[1] - want[1]) < 24 &&
                 std::abs(p[2] - want[2]) < 24;
        }
    return n;
}

struct Seen {
    int opened = 0;
    std::vector<bool> checked;
    std::vector<std::string> verdicts;
    std::vector<bool> alerts;
    std::vector<bool> visual_alerts;
    std::vector<int> captions;
    std::vector<std::optional<store::DayRow>> days;
    std::vector<std::array<long long, 3>> counts;
    std::vector<std::pair<RunEnd, std::string>> ends;
    std::vector<std::uint64_t> numbers;
};

struct RunFixture : ::testing::Test {
    test::TempFolder dir;
    store::PostureStore store = store::PostureStore::in(dir.path());
    ManualScheduler scheduler;
    SettableClock clock;
    QueuedDispatcher ui;
    Scenes cameras{dir.path()};
    std::shared_ptr<ReferenceSet> refs = std::make_shared<ReferenceSet>();
    Seen seen;
    std::unique_ptr<MonitoringRun> run;

    RunFixture() {
        clock.set_local(2026, 12, 20, 12, 0, 0);
        store.create_tables();
        refs->add_good(scene(0));
        for (int i = 0; i < 5; ++i) refs->add_bad(scene(1));
        make_run({});
    }
    void make_run(MonitoringRun::Options options) {
        run.reset();
        options.store = &store;
        MonitoringRun::Handlers h;
        h.opened = [this] { ++seen.opened; };
        h.references_checked = [this](bool c) { seen.checked.push_back(c); };
        h.frame = [this](const RunFrame& f) {
            seen.verdicts.push_back(f.verdict());
            seen.alerts.push_back(f.alert);
            seen.visual_alerts.push_back(f.visual_alert);
            seen.captions.push_back(caption_pixels(f.preview, f.verdict()));
            seen.days.push_back(f.day);
            seen.counts.push_back(f.run_counts);
            EXPECT_EQ(f.preview.cols, kPreviewWidth);
            seen.numbers.push_back(f.number);
        };
        h.ended = [this](RunEnd e, const std::string& d) { seen.ends.emplace_back(e, d); };
        run = std::make_unique<MonitoringRun>(cameras, scheduler, clock, ui, refs, std::move(h),
                                              options);
    }
    ~RunFixture() override { run.reset(); }

    void start() {
        ASSERT_TRUE(run->start(0));
        run->wait_until_idle();
    }
    // One tick per scene kind given ('g', 'b', 'o', 'm'); the clock moves `clock_ms` before each.
    void ticks(const std::string& kinds, int clock_ms = 0) {
        for (char k : kinds) {
            cameras.showing = k == 'g' ? 0 : k == 'b' ? 1 : k == 'm' ? 3 : 2;
            clock.advance(std::chrono::milliseconds(clock_ms));
            scheduler.advance(30);
            run->wait_until_idle();
        }
    }
};

}  // namespace

TEST_F(RunFixture, VerdictSequenceEveryFrameCaptionedOneAlertPerBadStretch) {
    start();  // the first frame follows the open at once: good
    ticks("gbbbbobbgb");
    const std::vector<std::string> want = {"Good Posture",    "Good Posture", "Bad Posture",
                                           "Bad Posture",     "Bad Posture",  "Bad Posture",
                                           "Unknown Posture", "Bad Posture",  "Bad Posture",
                                           "Good Posture",    "Bad Posture"};
    EXPECT_EQ(seen.verdicts, want);
    EXPECT_EQ(seen.alerts, (std::vector<bool>{0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 1}));
    for (std::size_t i = 0; i < seen.captions.size(); ++i)
        EXPECT_GT(seen.captions[i], 30) << "frame " << i;
    EXPECT_EQ(seen.opened, 1);
    EXPECT_EQ(seen.checked, std::vector<bool>{true});
    EXPECT_EQ(seen.numbers, (std::vector<std::uint64_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
    EXPECT_EQ(seen.counts.back(), (std::array<long long, 3>{3, 7, 1}));
    ASSERT_TRUE(seen.days.back());
    EXPECT_EQ(seen.days.back()->good_count, 3);
    EXPECT_EQ(seen.days.back()->bad_count, 7);
    EXPECT_EQ(cameras.opens, 1);
    // The run paces itself: it asks the window's thread for no timer, only for the hand-over.
    EXPECT_EQ(scheduler.pending(), 0u);
    run->stop();
    run->join();
    EXPECT_EQ(cameras.releases, 1);
    EXPECT_TRUE(seen.ends.empty());
}

TEST_F(RunFixture, FramesAreJudgedByTheRunsMethod) {
    // The mixed scene: the described method's mean good score passes its threshold, while the
    // nearest method finds it near neither kind.
    const std::pair<MatchMethod, const char*> cases[] = {
        {MatchMethod::Fast, kGoodPostureResult}, {MatchMethod::Nearest, kUnknownPostureResult}};
    for (const auto& [method, want] : cases) {
        seen = {};
        MonitoringRun::Options o;
        o.method = method;
        make_run(o);
        cameras.showing = 0;
        start();
        ticks("mb");
        EXPECT_EQ(seen.verdicts,
                  (std::vector<std::string>{kGoodPostureResult, want, kBadPostureResult}))
            << posture_method_name(method);
        run->stop();
        run->join();
    }
}

// The sound follows the audio alerts toggle and the raise and notification the visual one,
// each on its own: one switched on mid-stretch comes at the next bad frame.
TEST_F(RunFixture, AlertsFollowTheirTogglesAndDisabledAlertsKeepTheStretchOpen) {
    run->set_audio_alerts(false);
    cameras.showing = 1;
    start();
    ticks("bb");
    run->set_audio_alerts(true);  // mid-stretch: the next bad frame sounds
    ticks("b");
    run->set_visual_alerts(false);  // from the next stretch on: nothing visual
    ticks("bgbbo");
    run->set_visual_alerts(true);
    ticks("b");
    EXPECT_EQ(seen.alerts, (std::vector<bool>{0, 0, 0, 1, 0, 0, 1, 0, 0, 1}));
    EXPECT_EQ(seen.visual_alerts, (std::vector<bool>{1, 0, 0, 0, 0, 0, 0, 0, 0, 1}));
}

TEST_F(RunFixture, CountsGoToEachDaysRowAcrossMidnight) {
    clock.set_local(2026, 12, 20, 23, 59, 59);
    cameras.showing = 2;
    start();  // unknown: the day's row is opened with text zeros
    ticks("gg");
    clock.set_local(2026, 12, 21, 0, 0, 0);
    ticks("bbb");
    // The day change wrote the last day's counts; the new day's are written by the stop.
    auto before = store.look_up_day("2026-12-20");
    ASSERT_TRUE(before && before.value);
    EXPECT_EQ(*before.value, (store::DayRow{2, 0, "2026-12-20"}));
    EXPECT_EQ(*seen.days.back(), (store::DayRow{0, 3, "2026-12-21"}));
    run->stop();
    run->join();
    auto after = store.look_up_day("2026-12-21");
    ASSERT_TRUE(after && after.value);
    EXPECT_EQ(*after.value, (store::DayRow{0, 3, "2026-12-21"}));
    EXPECT_EQ(seen.counts.back(), (std::array<long long, 3>{2, 3, 1}));
}

TEST_F(RunFixture, CameraFailingMidRunEndsTheRunOnceAndNothingIsCountedAfter) {
    cameras.reads_left = 4;
    start();
    ticks("gbgb");  // the fourth tick's read fails
    ASSERT_EQ(seen.ends.size(), 1u);
    EXPECT_EQ(seen.ends[0].first, RunEnd::ReadFailed);
    EXPECT_EQ(seen.verdicts.size(), 4u);
    EXPECT_FALSE(run->active());
    EXPECT_EQ(scheduler.pending(), 0u);
    scheduler.advance(300);
    run->join();
    EXPECT_EQ(seen.verdicts.size(), 4u);
    EXPECT_EQ(cameras.releases, 1);
    // A new start after the failure runs again.
    cameras.reads_left = -1;
    start();
    EXPECT_EQ(seen.verdicts.size(), 5u);
}

TEST_F(RunFixture, CameraThatDoesNotOpenAndReferencesMissing) {
    cameras.closed = true;
    start();
    ASSERT_EQ(seen.ends.size(), 1u);
    EXPECT_EQ(seen.ends[0].first, RunEnd::CameraDidNotOpen);
    EXPECT_EQ(seen.opened, 0);
    EXPECT_FALSE(run->active());

    // Without both kinds of references the camera is shown plain and nothing is counted.
    cameras.closed = false;
    QueuedDispatcher ui2;
    std::vector<int> captions;
    std::vector<bool> checked;
    MonitoringRun::Handlers h;
    h.references_checked = [&](bool c) { checked.push_back(c); };
    h.frame = [&](const RunFrame& f) {
        EXPECT_TRUE(f.verdict().empty());
        EXPECT_FALSE(f.day);
        // Scenes are grey at most 220: no caption colour, white included.
        captions.push_back(caption_pixels(f.preview, kGoodPostureResult) +
                           caption_pixels(f.preview, kBadPostureResult) +
                           caption_pixels(f.preview, kUnknownPostureResult));
    };
    auto only_good = std::make_shared<ReferenceSet>();
    only_good->add_good(scene(0));
    MonitoringRun plain(cameras, scheduler, clock, ui2, only_good, std::move(h));
    plain.start(0);
    plain.wait_until_idle();
    for (int i = 0; i < 3; ++i) {
        scheduler.advance(30);
        plain.wait_until_idle();
    }
    EXPECT_EQ(checked, std::vector<bool>{false});
    EXPECT_EQ(captions, (std::vector<int>{0, 0, 0, 0}));
    auto day = store.look_up_day("2026-12-20");
    EXPECT_FALSE(day.value);
}

TEST_F(RunFixture, StopDuringASlowOpenReleasesTheCameraAndCallsNoHandler) {
    std::promise<void> began, may_finish;
    cameras.open_began = &began;
    cameras.open_may_finish = may_finish.get_future().share();
    ASSERT_TRUE(run->start(0));
    began.get_future().wait();  // the run's thread is inside the open
    run->stop();                // returns at once
    EXPECT_FALSE(run->active());
    EXPECT_FALSE(run->finished());
    cameras.open_began = nullptr;
    may_finish.set_value();
    run->join();
    EXPECT_EQ(cameras.releases, 1);
    EXPECT_EQ(seen.opened, 0);
    EXPECT_TRUE(seen.checked.empty());
    EXPECT_TRUE(seen.verdicts.empty());
    EXPECT_TRUE(seen.ends.empty());
    EXPECT_EQ(scheduler.pending(), 0u);
}

TEST_F(RunFixture, AStopBetweenTicksDropsAFrameAlreadyOnItsWay) {
    start();
    scheduler.advance(30);  // the second tick is asked for ...
    run->stop();            // ... and the run stopped before the window served it
    run->join();
    EXPECT_EQ(seen.verdicts.size(), 1u);
    EXPECT_EQ(cameras.releases, 1);
}

// A file is read at its own rate (a 30 fps clip every 33.3 ms, not 30 ms after a frame is
// shown); a source whose reads wait for its frames is read as soon as the window has taken
// the last frame. Either way the previews go to the two pictures given, in turn.
TEST_F(RunFixture, ReadsAtTheSourcesRateIntoTheGivenPictures) {
    const std::string clip = write_video(dir.path() / "clip.avi", scene(0), 10);
    struct FileCameras : CameraFactory {
        OpenCvCameraFactory real;
        explicit FileCameras(std::string f) : real({std::move(f)}) {}
        std::unique_ptr<Camera> open(int) override { return real.open(0); }
    } file(clip);
    std::vector<long long> at;
    std::vector<const std::uint8_t*> memory;
    MonitoringRun::Handlers h;
    h.frame = [&](const RunFrame& f) {
        at.push_back(scheduler.now_ms());
        memory.push_back(f.preview.data);
    };
    auto pair = std::make_shared<PreviewPair>(kPreviewWidth, kPreviewHeight);
    MonitoringRun by_rate(file, scheduler, clock, ui, refs, std::move(h));
    ASSERT_TRUE(by_rate.start(0, pair));
    by_rate.wait_until_idle();
    for (int ms : {33, 1, 32, 1, 32, 1}) {  // due at 33.3, 66.7 and 100
        scheduler.advance(ms);
        by_rate.wait_until_idle();
    }
    EXPECT_EQ(at, (std::vector<long long>{0, 34, 67, 100}));
    EXPECT_EQ(memory,
              (std::vector<const std::uint8_t*>{pair->picture[0].data, pair->picture[1].data,
                                                pair->picture[0].data, pair->picture[1].data}));
    EXPECT_EQ(scheduler.pending(), 0u);
    by_rate.stop();
    by_rate.join();

    // No time passes: the frames come as fast as the source gives them, until it stops.
    cameras.live = true;
    cameras.reads_left = 3;
    start();
    run->join();
    EXPECT_EQ(seen.verdicts.size(), 3u);
    ASSERT_EQ(seen.ends.size(), 1u);
    EXPECT_EQ(seen.ends[0].first, RunEnd::ReadFailed);
}

// ---------------------------------------------------------------- comfort options

TEST_F(RunFixture, GracePeriodAlertsOnlyAfterBadPostureLastedItCountingUnchanged) {
    struct Case {
        const char* kinds;  // the first frame, then one per 500 ms of the clock
        std::vector<bool> alerts;
    };
    // 2 s of grace: the fifth bad frame of a stretch is 2 s after its first.
    const std::vector<Case> cases = {
        {"bbbbbbb", {0, 0, 0, 0, 1, 0, 0}},
        {"bbbgbbbbb", {0, 0, 0, 0, 0, 0, 0, 0, 1}},  // a good frame starts the stretch again
        {"bbobbbbbo", {0, 0, 0, 0, 0, 0, 0, 1, 0}},  // so does an unrecognised one
        {"bbbbgbbbb", {0, 0, 0, 0, 0, 0, 0, 0, 0}},  // glances shorter than the grace: silent
    };
    for (const Case& c : cases) {
        MonitoringRun::Options o;
        o.alert_after_ms = 2000;
        o.count = false;
        make_run(o);
        seen = {};
        cameras.showing = c.kinds[0] == 'g' ? 0 : c.kinds[0] == 'b' ? 1 : 2;
        start();
        ticks(c.kinds + 1, 500);
        EXPECT_EQ(seen.alerts, c.alerts) << c.kinds;
        long long bad = 0;
        for (const char* k = c.kinds; *k; ++k) bad += *k == 'b';
        EXPECT_EQ(seen.counts.back()[1], bad) << c.kinds;
        run->stop();
        run->join();
    }
}

TEST_F(RunFixture, NobodyInViewForTheAwayTimeStopsCountingUntilSomeoneIsBack) {
    MonitoringRun::Options o;
    o.away_after_ms = 120'000;
    make_run(o);
    start();                        // good, at 0 s
    ticks("oooooooooooo", 10'000);  // unrecognised from 10 s to 120 s: not yet away
    ticks("oo", 10'000);            // 130 s and 140 s: away (120 s since the stretch began)
    ticks("g", 10'000);             // back
    ticks("o", 10'000);             // a single unrecognised frame is not away
    const std::vector<bool> want = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0};
    ASSERT_EQ(seen.verdicts.size(), want.size());
    std::vector<bool> got;
    // The frame handler records counts: an away frame leaves them as they were.
    for (std::size_t i = 1; i < seen.counts.size(); ++i)
        got.push_back(seen.counts[i] == seen.counts[i - 1]);
    EXPECT_EQ(got, std::vector<bool>(want.begin() + 1, want.end()));
    EXPECT_EQ(seen.counts.back(), (std::array<long long, 3>{2, 0, 13}));
    ASSERT_TRUE(seen.days.back());
    EXPECT_EQ(seen.days.back()->good_count, 2);
}

TEST_F(RunFixture, ReferenceCheckFlagsOneFrameWhenTheFirstSecondsAreAllUnknownOrAllBad) {
    struct Case {
        const char* kinds;  // one frame per 2 s of the clock
        int flagged;        // index of the flagged frame, -1 for none
    };
    const std::vector<Case> cases = {
        {"oooooooo", 5},                                       // 10 s after the first frame
        {"bbbbbbbb", 5},  {"gggggggg", -1}, {"ooooobbb", -1},  // unknown and bad: some frames fit
        {"boooooog", -1}, {"ggggggoo", -1},  // the check is over once its window has passed
    };
    for (const Case& c : cases) {
        MonitoringRun::Options o;
        o.reference_check_ms = 10'000;
        o.count = false;
        std::vector<bool> flags;
        make_run(o);
        seen = {};
        // Record the flag beside the verdicts.
        MonitoringRun::Handlers h;
        h.frame = [&](const RunFrame& f) { flags.push_back(f.references_doubtful); };
        o.store = &store;
        run = std::make_unique<MonitoringRun>(cameras, scheduler, clock, ui, refs, std::move(h), o);
        cameras.showing = c.kinds[0] == 'g' ? 0 : c.kinds[0] == 'b' ? 1 : 2;
        start();
        ticks(c.kinds + 1, 2000);
        ASSERT_EQ(flags.size(), 8u) << c.kinds;
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(flags[i], i == c.flagged) << c.kinds << " frame " << i;
        run->stop();
        run->join();
    }
}

// The caption is blended from a mask drawn once per text: on busy frames it stays within a
// few levels of drawing the strokes on the frame itself (a handful of pixels differ by more
// than two), and a frame smaller than the text takes the part that fits.
TEST(CaptionPainter, MatchesTextDrawnOnTheFrameAndClipsToSmallFrames) {
    CaptionPainter painter;
    cv::RNG rng(11);
    for (const char* text : {kGoodPostureResult, kBadPostureResult, kUnknownPostureResult}) {
        for (cv::Size size : {cv::Size(640, 480), cv::Size(120, 24), cv::Size(5, 40)}) {
            cv::Mat frame(size, CV_8UC3);
            rng.fill(frame, cv::RNG::UNIFORM, 0, 256);
            cv::Mat want = frame.clone(), got = frame.clone();
            const cv::Vec3b c = caption_colour(text);
            cv::putText(want, text, cv::Point(10, 30), cv::FONT_HERSHEY_SIMPLEX, 1.0,
                        cv::Scalar(c[0], c[1], c[2]), 2, cv::LINE_AA);
            painter.draw(got, text);  // the second size on draws from the cached mask
            // OpenCV clips strokes at a frame's edge before smoothing them: a few pixels along
            // a cut through the text differ more there.
            const double tolerance = size.height > 40 ? 6.0 : 48.0;
            EXPECT_LE(cv::norm(got, want, cv::NORM_INF), tolerance) << text << " " << size;
            cv::Mat diff;
            cv::absdiff(got, want, diff);
            EXPECT_LE(cv::countNonZero(diff.reshape(1) > 2), 12) << text << " " << size;
        }
    }
}

// The caption says its verdict in its colour too: good green, bad orange, unrecognised white;
// every stroke pixel is a shade of that colour, none of another.
TEST(CaptionPainter, EachVerdictInTheColourThatSaysIt) {
    CaptionPainter painter;
    for (const char* text : {kGoodPostureResult, kBadPostureResult, kUnknownPostureResult}) {
        cv::Mat frame(120, 320, CV_8UC3, cv::Scalar(0, 0, 0));
        painter.draw(frame, text);
        const cv::Vec3b want = caption_colour(text);
        int solid = 0, other = 0;
        for (int y = 0; y < frame.rows; ++y)
            for (int x = 0; x < frame.cols; ++x) {
                const cv::Vec3b p = frame.at<cv::Vec3b>(y, x);
                if (p == cv::Vec3b(0, 0, 0)) continue;
                solid += p == want;
                // A blend over black: each channel the colour's own share of coverage.
                const double a =
                    double(std::max({p[0], p[1], p[2]})) / std::max({want[0], want[1], want[2]});
                for (int c = 0; c < 3; ++c) other += std::abs(p[c] - a * want[c]) > 2.5;
            }
        EXPECT_GT(solid, 30) << text;
        EXPECT_EQ(other, 0) << text;
    }
}
