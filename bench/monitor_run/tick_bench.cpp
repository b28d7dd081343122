// tick_bench ticks            cost of one tick of the MonitoringRun and of each step, ours and
//                             the naive way
// tick_bench soak FRAMES      a run of FRAMES frames as fast as they come: RSS drift, frames
//                             counted once (the shortened hour of the README)
// The whole application's figures are app_bench's (bench/app).
// glib (under libvips) uses names that Qt defines as macros: include it first.
#ifdef STAVORA_HAVE_VIPS
#include <vips/vips.h>
#endif
#include <sys/resource.h>

#include <QApplication>
#include <QLabel>
#include <QPixmap>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "../support/scene_clip.h"
#include "core/monitor/classifier.h"
#include "core/monitor/monitoring_run.h"
#include "core/monitor/preview_scaler.h"
#include "core/platform/camera.h"
#include "core/platform/clock.h"
#include "core/platform/sdl_sound.h"
#include "core/platform/settings.h"
#include "core/store/posture_store.h"
#include "gui/monitor/MonitorPage.h"
#include "gui/platform/qt_adapters.h"
#include "gui/ui/fonts.h"
#include "gui/ui/images.h"
#include "gui/window/application_window.h"
#include "testing/manual_scheduler.h"
#include "testing/recording_dialogs.h"

using namespace stavora;
namespace fs = std::filesystem;
using Clk = std::chrono::steady_clock;

namespace {

using bench::scene;

// Returns the path as a string because the camera factories below take their sources that way.
std::string write_video(const fs::path& file, int w, int h, int frames) {
    bench::write_clip(file, w, h, frames);
    return file.string();
}

// Times each call of f on its own, sorts the times and takes the element at size / 2, so a few
// slow calls barely move the result. With an even count that is the upper of the two middle
// values: 60 calls give index 30, the 31st smallest. reps must be at least 1, since an empty list
// has no element to return.
template <class F>
double median_ms(int reps, F&& f) {
    std::vector<double> t;
    for (int i = 0; i < reps; ++i) {
        auto a = Clk::now();
        f();
        t.push_back(std::chrono::duration<double, std::milli>(Clk::now() - a).count());
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

#ifdef STAVORA_HAVE_VIPS
// Lanczos-3 by libvips over the frame's own memory; BGR to RGB by band recombination.
cv::Mat vips_scale(const cv::Mat& bgr, int ow, int oh) {
    // libvips does not copy this buffer, so bgr has to outlive in. The size passed is total() * 3,
    // which means three bytes per pixel and rows that follow each other without padding.
    VipsImage* in = vips_image_new_from_memory(bgr.data, bgr.total() * 3, bgr.cols, bgr.rows, 3,
                                               VIPS_FORMAT_UCHAR);
    VipsImage* out = nullptr;
    // Width and height get separate factors, as the aspect ratio may change: 1280x720 to 320x240
    // is 0.25 across and 0.333 down. The closing nullptr ends the variable argument list.
    vips_resize(in, &out, double(ow) / bgr.cols, "vscale", double(oh) / bgr.rows, "kernel",
                VIPS_KERNEL_LANCZOS3, nullptr);
    cv::Mat res(oh, ow, CV_8UC3);
    size_t len = 0;
    // libvips works on demand, so the scaling itself happens in this call. The buffer it returns
    // belongs to the caller and is released with g_free.
    void* mem = vips_image_write_to_memory(out, &len);
    // The smaller of the two sizes bounds the copy, so an output size that libvips rounds
    // differently cannot write past res. For 320x240 the limit is 230400 bytes.
    std::memcpy(res.data, mem, std::min(len, res.total() * 3));
    g_free(mem);
    g_object_unref(out);
    g_object_unref(in);
    cv::cvtColor(res, res, cv::COLOR_BGR2RGB);
    return res;
}
#endif

double rss_now_mb();

// A camera that hands out one picture: reading it costs a copy (timed and taken off).
struct StillCamera : Camera {
    explicit StillCamera(cv::Mat f) : frame(std::move(f)) {}
    bool is_opened() const override { return true; }
    bool read(cv::Mat& out) override {
        // A deep copy, so whoever draws on the picture it read leaves the source frame unchanged
        // for the next read.
        frame.copyTo(out);
        return true;
    }
    void release() override {}
    cv::Mat frame;
};
struct StillCameras : CameraFactory {
    explicit StillCameras(cv::Mat f) : frame(std::move(f)) {}
    // The index is ignored. Copying a cv::Mat copies only its header, so every camera opened here
    // shares the same pixels.
    std::unique_ptr<Camera> open(int) override { return std::make_unique<StillCamera>(frame); }
    cv::Mat frame;
};

// One tick of the real run, from the window's request to the frame handed over; `part`: only
// the part of the preview that the monitor page's area shows is scaled, as the page runs it.
double monitoring_run_tick_ms(const cv::Mat& frame, ReferenceSet& refs, bool part) {
    ManualScheduler scheduler;
    SystemClock clock;
    QueuedDispatcher ui;
    StillCameras cameras(frame);
    // The deleter does nothing because refs belongs to the caller. The caller's object must
    // therefore outlive the run, which is joined before this function returns.
    auto shared = std::shared_ptr<ReferenceSet>(&refs, [](ReferenceSet*) {});
    long frames = 0;
    MonitoringRun::Handlers h;
    h.frame = [&](const RunFrame&) { ++frames; };
    MonitoringRun::Options options;
    if (part) {
        options.shown_width = MonitorPage::kPreviewAreaWidth;
        options.shown_height = MonitorPage::kPreviewAreaHeight;
    }
    // Declared after the cameras, scheduler, clock and dispatcher it is built from, so it is
    // destroyed before them.
    MonitoringRun run(cameras, scheduler, clock, ui, shared, std::move(h), options);
    run.start(0);
    // Lets the work of starting settle, so that it does not fall into the first timed tick.
    run.wait_until_idle();
    cv::Mat copy;
    // Times the same copy that StillCamera::read makes, to be subtracted from the tick below.
    const double read = median_ms(60, [&] { frame.copyTo(copy); });
    // The wait belongs inside the timed call: advancing the manual scheduler sets the tick off,
    // and the time counts until the run is idle again.
    const double tick = median_ms(120, [&] {
        scheduler.advance(30);
        run.wait_until_idle();
    });
    run.stop();
    run.join();
    // A difference of two medians, not a median of differences: a tick of 2.0 ms with a copy of
    // 0.3 ms gives 1.7 ms.
    return tick - read;
}

// Drives the run with a manual scheduler, so no real time passes between frames: each step
// advances it and waits until the run is idle. The figures printed at the end set the frames
// shown, the run's own counts and the stored day row side by side.
int bench_soak(long frames) {
    // The process id keeps simultaneous soaks apart. Clearing the directory first keeps rows left
    // by an earlier process with the same id out of the stored figure.
    const fs::path dir = fs::temp_directory_path() / ("stavora-soak-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::current_path(dir);
    const store::PostureStore posture = store::PostureStore::in(dir);
    posture.create_tables();
    const auto video = write_video(dir / "cam.avi", 640, 480, 300);
    OpenCvCameraFactory cameras({video});
    auto refs = std::make_shared<ReferenceSet>();
    refs->add_good(scene(640, 480, 0));
    for (int i = 0; i < 5; ++i) refs->add_bad(scene(640, 480, 10 + i));
    ManualScheduler scheduler;
    SystemClock clock;
    QueuedDispatcher ui;
    long seen = 0;
    long long counted = 0;
    double rss_warm = 0;
    MonitoringRun::Handlers h;
    h.frame = [&](const RunFrame& f) {
        ++seen;
        // Assigned, not added: the run's counts are already running totals, so the last frame
        // leaves the final sum here.
        counted = f.run_counts[0] + f.run_counts[1] + f.run_counts[2];
    };
    MonitoringRun::Options options;
    options.store = &posture;
    MonitoringRun run(cameras, scheduler, clock, ui, refs, std::move(h), options);
    const auto t0 = Clk::now();
    run.start(0);
    run.wait_until_idle();
    // Starts at 1 because start() stands for the first frame, which leaves frames - 1 advances.
    for (long i = 1; i < frames; ++i) {
        // The baseline is taken after the warm-up, so first allocations do not pass for drift.
        // FRAMES must be above 1000 for the loop to reach this point.
        if (i == 1000) rss_warm = rss_now_mb();
        scheduler.advance(30);
        run.wait_until_idle();
    }
    // Read before stop and join, while the run still holds its memory, so that it compares with
    // the baseline.
    const double rss_end = rss_now_mb();
    run.stop();
    run.join();
    const double wall = std::chrono::duration<double>(Clk::now() - t0).count();
    auto day = posture.look_up_day(clock.local_date());
    // Both the look-up result and its value are tested before the counts are read; if either is
    // empty, stored is 0.
    const long long stored = day && day.value ? day.value->good_count + day.value->bad_count : 0;
    std::printf(
        "mode=soak frames=%ld camera_minutes=%.1f wall_s=%.1f shown=%ld counted=%lld "
        "stored=%lld rss_drift_mb=%.2f\n",
        frames, frames / 30.0 / 60.0, wall, seen, counted, stored, rss_end - rss_warm);
    // Leaves the directory before deleting it, so the process does not keep a removed working
    // directory.
    fs::current_path(fs::temp_directory_path());
    fs::remove_all(dir);
    return 0;
}

// Times each step alone for two frame sizes, adds the medians up to a tick, then times the real
// MonitoringRun as a check on that sum. Needs a living QApplication, because it creates widgets
// and pixmaps.
int bench_ticks() {
    const fs::path dir = fs::temp_directory_path() / "stavora-bench";
    fs::create_directories(dir);
    fs::current_path(dir);
    const store::PostureStore posture = store::PostureStore::in(dir);
    posture.create_tables();
    QLabel label;
    label.resize(280, 190);
    PreviewArea area(nullptr,
                     QSize(MonitorPage::kPreviewAreaWidth, MonitorPage::kPreviewAreaHeight));
    SystemClock clock;
    std::printf("| size | step | ours (ms) | naive (ms) |\n|---|---|---|---|\n");
    for (cv::Size sz : {cv::Size(640, 480), cv::Size(1280, 720)}) {
        const auto video = write_video(dir / "bench.avi", sz.width, sz.height, 60);
        OpenCvCameraFactory cams({video});
        auto cam = cams.open(0);
        ReferenceSet refs;
        refs.add_good(scene(sz.width, sz.height, 0));
        for (int i = 0; i < 5; ++i) refs.add_bad(scene(sz.width, sz.height, 10 + i));
        ReferenceList good = refs.good(), bad = refs.bad();
        // The same six pictures again as plain colour images, for the naive classifier; the
        // ReferenceSet serves ours.
        std::vector<cv::Mat> good_c, bad_c;
        good_c.push_back(scene(sz.width, sz.height, 0));
        for (int i = 0; i < 5; ++i) bad_c.push_back(scene(sz.width, sz.height, 10 + i));
        PreviewScaler scaler,
            window_scaler(kPreviewWidth, kPreviewHeight, PreviewScaler::Format::Bgra);
        store::DayCounter counter(posture.database());
        cv::Mat frame;
        // One read ahead of the timing, so that frame already has its buffer.
        cam->read(frame);
        const int reps = 60;

        double read = median_ms(reps, [&] { cam->read(frame); });
        // The method the settings choose, as the monitor page takes it.
        const char* chosen = std::getenv("STAVORA_POSTURE_METHOD");
        // getenv returns null for an unset variable, and a string must not be built from null.
        const MatchMethod method = parse_posture_method(chosen ? chosen : "");
        double classify =
            median_ms(reps, [&] { compare_frames(frame, good, bad, kDefaultThreshold, method); });
        // The naive classifier: grey conversion of every reference and a template match each.
        double classify_naive = median_ms(10, [&] {
            cv::Mat g;
            cv::cvtColor(frame, g, cv::COLOR_BGR2GRAY);
            double s = 0;
            for (auto* list : {&good_c, &bad_c})
                for (auto& r : *list) {
                    cv::Mat rg, res;
                    cv::cvtColor(r, rg, cv::COLOR_BGR2GRAY);
                    // Frame and reference have the same size, so the result is a single score and
                    // minMaxLoc merely reads it.
                    cv::matchTemplate(g, rg, res, cv::TM_CCOEFF_NORMED);
                    double mx;
                    cv::minMaxLoc(res, nullptr, &mx);
                    s += mx;
                }
            (void)s;
        });
        // Allocated up front, so the copies below reuse the buffer. It keeps the caption
        // afterwards and serves as the input of the naive show step.
        cv::Mat cap = frame.clone();
        // Both time the frame's copy too (the run draws on the frame it read).
        CaptionPainter painter;
        double caption = median_ms(reps, [&] {
            frame.copyTo(cap);
            painter.draw(cap, "Good Posture");
        });
        double caption_naive = median_ms(reps, [&] {
            frame.copyTo(cap);
            cv::putText(cap, "Good Posture", cv::Point(10, 30), cv::FONT_HERSHEY_SIMPLEX, 1.0,
                        cv::Scalar(0, 255, 0), 2, cv::LINE_AA);
        });
        // As the run and the page do it: the part the area shows, in the window's format,
        // scaled into the area's own picture from the decoder's planes.
        Frame planes;
        cam->read_frame(planes);
        const double classify_planes =
            median_ms(reps, [&] { compare_frames(planes, good, bad, kDefaultThreshold, method); });
        use_early_stopping(false);
        const double classify_planes_full =
            median_ms(reps, [&] { compare_frames(planes, good, bad, kDefaultThreshold, method); });
        // The switch is global, not tied to one comparison: left off, it would also affect the
        // MonitoringRun ticks below and the next frame size.
        use_early_stopping(true);
        int turn = 0;
        double show = median_ms(reps, [&] {
            // Alternates between the area's two pictures, 0, 1, 0, 1, so the one just shown is not
            // overwritten in the very next turn.
            cv::Mat& shown = area.buffers()->picture[turn++ % 2];
            window_scaler.scale_part_into(planes, shown.data, shown.step, shown.cols, shown.rows);
            area.show_frame(shown);
        });
        double show_naive = median_ms(reps, [&] {
            cv::Mat rgb;
            cv::cvtColor(cap, rgb, cv::COLOR_BGR2RGB);
            QImage q = ui::scale_lanczos(ui::rgb_mat_to_image(rgb), 320, 240);
            label.setPixmap(QPixmap::fromImage(q));
        });
        double count = median_ms(reps, [&] { counter.count("Good Posture", clock); });
        double count_naive =
            median_ms(reps, [&] { posture.daily_counter_step("Good Posture", clock); });
        // A sum of medians, using the classification of the BGR frame; the two timings from the
        // decoder's planes appear only in their own rows.
        double ours = classify + caption + show + count;
        double naive = classify_naive + caption_naive + show_naive + count_naive;
        auto row = [&](const char* step, double a, double b) {
            std::printf("| %dx%d | %s | %.3f | %.3f |\n", sz.width, sz.height, step, a, b);
        };
        // Both ways need the same decode, hence one figure in both columns.
        row("read (camera decode)", read, read);
        row("classify 1+5 refs", classify, classify_naive);
        row("classify 1+5 refs from the decoder's planes", classify_planes, classify_naive);
        row("  the same without early stopping", classify_planes_full, classify_naive);
        row("caption", caption, caption_naive);
        row("show 280x190 of 320x240", show, show_naive);
        row("count (day row)", count, count_naive);
        row("tick without read", ours, naive);
        row("tick with read", ours + read, naive + read);
        // At 30 frames per second a frame has 33.3 ms: 5 ms with the read would be 15.0 %.
        std::printf("| %dx%d | share of 33.3 ms | %.1f %% | %.1f %% |\n", sz.width, sz.height,
                    100 * (ours + read) / 33.33, 100 * (naive + read) / 33.33);
        const double whole_tick = monitoring_run_tick_ms(frame, refs, false);
        row("MonitoringRun tick, whole 320x240 preview (no read)", whole_tick, naive);
        const double run_tick = monitoring_run_tick_ms(frame, refs, true);
        row("MonitoringRun tick as the page runs it, hand-over included (no read)", run_tick,
            naive);
        std::printf("tick_ms size=%dx%d value=%.3f\n", sz.width, sz.height, run_tick);

        // The three Lanczos scalers.
        cv::Mat out;
        double s_ours = median_ms(reps, [&] { out = scaler.scale(frame); });
        double s_cv = median_ms(reps, [&] {
            cv::Mat rgb;
            // The conversion is timed too, because our scaler also delivers RGB.
            cv::cvtColor(frame, rgb, cv::COLOR_BGR2RGB);
            cv::resize(rgb, out, cv::Size(320, 240), 0, 0, cv::INTER_LANCZOS4);
        });
        std::printf("| %dx%d | scale: separable Lanczos-3 (ours) | %.3f | |\n", sz.width, sz.height,
                    s_ours);
        std::printf("| %dx%d | scale: OpenCV INTER_LANCZOS4 | %.3f | |\n", sz.width, sz.height,
                    s_cv);
#ifdef STAVORA_HAVE_VIPS
        double s_vips = median_ms(reps, [&] { out = vips_scale(frame, 320, 240); });
        std::printf("| %dx%d | scale: libvips vips_resize lanczos3 | %.3f | |\n", sz.width,
                    sz.height, s_vips);
        cv::imwrite((dir / ("vips_" + std::to_string(sz.width) + ".png")).string(), out);
#endif
        cv::Mat ours_img = scaler.scale(frame);
        // imwrite expects BGR order, while the scaler returns RGB.
        cv::cvtColor(ours_img, ours_img, cv::COLOR_RGB2BGR);
        cv::imwrite((dir / ("ours_" + std::to_string(sz.width) + ".png")).string(), ours_img);
    }
    return 0;
}

// Finds the line that begins with VmRSS:, skips those six characters and lets atof pass the blanks
// and stop at the unit. The kernel reports kB, so 204800 becomes 200.0. Without such a line the
// result is 0.
double rss_now_mb() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // The final 0 keeps a value that the caller has already set in the environment.
    setenv("OPENCV_LOG_LEVEL", "ERROR", 0);
    const std::string mode = argc > 1 ? argv[1] : "ticks";
#ifdef STAVORA_HAVE_VIPS
    if (VIPS_INIT(argv[0])) return 1;
    // Holds libvips to one thread, like OpenCV below, so the scalers compare on equal terms.
    vips_concurrency_set(1);
#endif
    if (mode == "ticks") {
        cv::setNumThreads(1);  // as the application runs
        // Must come before the QApplication, which picks its platform plugin when constructed.
        // Offscreen lets the bench run without a display.
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        QApplication app(argc, argv);
        return bench_ticks();
    }
    cv::setNumThreads(1);  // as the application runs
    if (mode == "soak") return bench_soak(argc > 2 ? std::atol(argv[2]) : 18000);
    std::fprintf(stderr, "usage: tick_bench ticks | soak FRAMES\n");
    return 2;
}
