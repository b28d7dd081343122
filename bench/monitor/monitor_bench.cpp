// Per-tick costs of monitoring: classifying a frame and the daily counter step.
//   monitor_bench [--threads N] [--dir FOLDER]
// --threads sets cv::setNumThreads (default: OpenCV's own choice, as the app runs).
// --dir is where the benchmark's app.db goes (default: a fresh folder in the working
// directory, so the disk is the one the app would use; removed afterwards).
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "core/monitor/classifier.h"
#include "core/platform/clock.h"
#include "core/reports/report_data.h"
#include "core/store/posture_store.h"

using namespace stavora;
using Clock_ = std::chrono::steady_clock;

namespace {

// Median wall time of fn in milliseconds; runs must be at least 1. The warm-up calls come on top,
// so fn is called 405 times for 400 runs and any side effect happens that often too.
double median_ms(int runs, const std::function<void()>& fn) {
    for (int i = 0; i < std::min(runs, 5); ++i) fn();  // warm caches and lazy set-up
    std::vector<double> t;
    t.reserve(runs);
    for (int i = 0; i < runs; ++i) {
        auto a = Clock_::now();
        fn();
        t.push_back(std::chrono::duration<double, std::milli>(Clock_::now() - a).count());
    }
    // A full sort is not needed: nth_element puts the right value at the middle index. For an even
    // count that is the upper middle one, index 200 of 400.
    std::nth_element(t.begin(), t.begin() + t.size() / 2, t.end());
    return t[t.size() / 2];
}

// The same seed gives the same picture, so runs are comparable. The seed picks the noise and moves
// the disc 11 pixels to the right per step: at width 640 its centre is at x 320 for seed 0 and 386
// for seed 6.
cv::Mat scene(int width, int height, int seed) {
    cv::Mat g(height, width, CV_8UC3);
    cv::RNG rng(seed);
    rng.fill(g, cv::RNG::UNIFORM, cv::Scalar::all(0), cv::Scalar::all(60));
    cv::circle(g, {width / 2 + 11 * seed, height / 2}, height / 4, cv::Scalar(200, 180, 160), -1);
    cv::rectangle(g, {width / 8, height / 8}, {width / 3, height - 20}, cv::Scalar(40, 120, 220),
                  -1);
    cv::GaussianBlur(g, g, {0, 0}, 2);
    return g;
}

// The literal way: every reference converted to grey and matched at every tick.
std::string plain_compare(const cv::Mat& frame, const std::vector<cv::Mat>& good,
                          const std::vector<cv::Mat>& bad) {
    cv::Mat grey, ref, map;
    cv::cvtColor(frame, grey, cv::COLOR_BGR2GRAY);
    auto score = [&](const cv::Mat& r) {
        cv::cvtColor(r, ref, cv::COLOR_BGR2GRAY);
        // Frame and reference have the same size here, so the result map is a single value and the
        // maximum below is just that correlation.
        cv::matchTemplate(grey, ref, map, cv::TM_CCOEFF_NORMED);
        double best;
        cv::minMaxLoc(map, nullptr, &best);
        return best;
    };
    // Normalised correlation lies between -1 and 1, so starting b at -1 lets any bad reference set
    // it.
    double g = 0, b = -1;
    for (const auto& r : good) g += score(r);
    g /= good.size();
    for (const auto& r : bad) b = std::max(b, score(r));
    return classify_scores(g, b);
}

}  // namespace

int main(int argc, char** argv) {
    std::string dir;
    // Options are read in pairs of name and value; a last name without a value is ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string a = argv[i];
        if (a == "--threads")
            cv::setNumThreads(std::atoi(argv[i + 1]));
        else if (a == "--dir")
            dir = argv[i + 1];
    }
    // The application runs OpenCV on one thread; the classifier must not lose by it.
    const int own_choice = cv::getNumThreads();
    std::printf("OpenCV %s\n\n", CV_VERSION);
    std::printf("%-10s %8s %16s %16s %18s %8s\n", "frame", "threads", "compare_frames", "nearest",
                "matchTemplate x6", "ratio");
    // Each frame size is measured with the count in force, which already includes --threads, and
    // then with one thread.
    for (int threads : {own_choice, 1}) {
        cv::setNumThreads(threads);
        for (cv::Size size : {cv::Size(640, 480), cv::Size(1280, 720)}) {
            cv::Mat frame = scene(size.width, size.height, 0);
            // One good reference and five bad ones make the six matches in the "matchTemplate x6"
            // column. Seeds 1 to 6 differ from the frame's 0, so no reference is identical to the
            // frame.
            std::vector<cv::Mat> good{scene(size.width, size.height, 1)}, bad;
            for (int i = 2; i < 7; ++i) bad.push_back(scene(size.width, size.height, i));
            // Adding the references is not part of the timed calls, whereas plain_compare converts
            // its references again each time.
            ReferenceSet refs;
            for (const auto& g : good) refs.add_good(g);
            for (const auto& b : bad) refs.add_bad(b);
            const ReferenceList gl = refs.good(), bl = refs.bad();
            // Adding up the result lengths gives each call a visible use, so the compiler cannot
            // drop the work being timed.
            std::size_t sink = 0;
            double fast =
                median_ms(400, [&] { sink += compare_frames(frame, gl, bl).result.size(); });
            double nearest = median_ms(400, [&] {
                // The threshold is passed only to reach the method parameter after it.
                sink += compare_frames(frame, gl, bl, kDefaultThreshold, MatchMethod::Nearest)
                            .result.size();
            });
            double plain = median_ms(20, [&] { sink += plain_compare(frame, good, bad).size(); });
            if (sink == 0) std::printf("(no result)\n");
            std::printf("%4dx%-5d %8d %13.3f ms %13.3f ms %15.3f ms %7.0fx\n", size.width,
                        size.height, threads, fast, nearest, plain, plain / fast);
            std::printf("classify_ms size=%dx%d threads=%s value=%.4f\n", size.width, size.height,
                        threads == 1 ? "one" : "default", fast);
            std::printf("classify_nearest_ms size=%dx%d threads=%s value=%.4f\n", size.width,
                        size.height, threads == 1 ? "one" : "default", nearest);
        }
    }
    // The last pass left OpenCV on one thread.
    cv::setNumThreads(own_choice);

    namespace fs = std::filesystem;
    const fs::path previous = fs::current_path();
    fs::path work =
        dir.empty() ? previous / ("monitor-bench-" + std::to_string(::getpid())) : fs::path(dir);
    fs::create_directories(work);
    fs::current_path(work);
    const store::PostureStore posture(work / store::kDatabaseFile);
    SystemClock clock;
    std::printf("\n%-8s %14s %14s %14s %14s\n", "days", "counter step", "one-shot step",
                "report reads", "recent days");
    // The counter step and the report page's reads as the table grows: empty, 10 and 100
    // years of days.
    for (int years : {0, 10, 100}) {
        // The -wal and -shm files belong to the SQLite database beside them; leaving them would
        // pair the new file with the old one's log. Removing a file that does not exist is no
        // error, so the first round passes too.
        fs::remove_all(work / "app.db");
        fs::remove_all(work / "app.db-wal");
        fs::remove_all(work / "app.db-shm");
        posture.create_tables();
        {
            sqlite3* db = nullptr;
            sqlite3_open(posture.database().c_str(), &db);
            // One transaction for all the rows: without it each of up to 36,500 inserts would be
            // committed on its own.
            sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
            sqlite3_stmt* st = nullptr;
            sqlite3_prepare_v2(db, "INSERT INTO posture_percent VALUES (?, ?, ?)", -1, &st,
                               nullptr);
            // Fills the days from the oldest up to yesterday, 3,650 rows for ten years and none
            // for 0. Today gets no row here.
            for (int d = 365 * years; d >= 1; --d) {
                const std::string date = clock.local_date_days_before(d);
                sqlite3_bind_int(st, 1, d % 500);
                sqlite3_bind_int(st, 2, d % 300);
                // SQLITE_TRANSIENT makes SQLite copy the text, since date is gone at the end of
                // this pass while the binding outlasts the reset.
                sqlite3_bind_text(st, 3, date.c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_step(st);
                sqlite3_reset(st);
            }
            // The statement has to go first; sqlite3_close refuses to close a connection that
            // still has one.
            sqlite3_finalize(st);
            sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
            sqlite3_close(db);
        }
        posture.create_tables();  // as the next start of the application does
        double kept;
        {
            // One counter serves all the calls, in contrast to the one-shot step below, which goes
            // through the store each time. The block ends its life before the next measurement and
            // before the database file is removed for the next size.
            store::DayCounter counter(posture.database());
            kept = median_ms(2000, [&] { counter.count(store::kGoodPosture, clock); });
        }
        const double one_shot =
            median_ms(200, [&] { posture.daily_counter_step(store::kBadPosture, clock); });
        long long sink = 0;
        const double report = median_ms(
            100, [&] { sink += reports::compute_report(posture, clock).this_month.good; });
        const double recent =
            median_ms(100, [&] { sink += posture.read_recent_days().value.size(); });
        std::printf("%-8d %11.4f ms %11.4f ms %11.4f ms %11.4f ms\n", 365 * years, kept, one_shot,
                    report, recent);
        std::printf("store_ms years=%d counter_step=%.4f report=%.4f\n", years, kept, report);
    }
    // Leave the folder before deleting it. Only the folder made here is removed; one given with
    // --dir stays, with the last database in it.
    fs::current_path(previous);
    if (dir.empty()) fs::remove_all(work);
    return 0;
}
