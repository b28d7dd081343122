// Whole-application figures (run by bench/monitor_run/run.sh):
//   app_bench run SECONDS [--opencv-threads N]   the application monitoring a generated
//                                                640x480 30 fps source: CPU, peak RSS and where
//                                                it goes, RSS drift, frames read/shown/stored
//   app_bench idle SECONDS                       the same application on the monitor page
//   app_bench decode SECONDS [--bgr]             decoding that source alone at 30 fps into the
//                                                decoder's planes as the run reads it (the
//                                                floor); --bgr: and converted to BGR
//   app_bench startup PROGRAM RUNS               the whole program: launch, first page, exit
// Lines are "key=value" so that the script can put figures side by side.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <opencv2/core/utility.hpp>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "core/account/account_client.h"
#include "core/platform/camera.h"
#include "core/platform/clock.h"
#include "core/platform/paths.h"
#include "core/platform/sdl_sound.h"
#include "core/platform/settings.h"
#include "core/store/posture_store.h"
#include "gui/monitor/MonitorPage.h"
#include "gui/platform/qt_adapters.h"
#include "gui/ui/fonts.h"
#include "gui/window/application_window.h"
#include "testing/recording_dialogs.h"

// Both spawns below pass this on, so the children also inherit the variables set with setenv in
// this process.
extern char** environ;

using namespace stavora;
namespace fs = std::filesystem;
using Clk = std::chrono::steady_clock;

namespace {

// The clip (and the references) written by bench_clip beside this program.
std::string write_inputs(const fs::path& dir, bool references) {
    // The two strings must outlive args, which holds bare pointers into them.
    const std::string helper = (Paths::executable_dir() / "bench_clip").string();
    const std::string folder = dir.string();
    // Without references the third entry is itself the null that ends the list, so bench_clip gets
    // the folder alone and writes just the clip.
    const char* args[] = {helper.c_str(), folder.c_str(), references ? "--references" : nullptr,
                          nullptr};
    pid_t pid = 0;
    // Starts at a failing value. The chain below stops at the first failure, so waitpid runs only
    // for a child that was spawned, and a non-zero status covers both an error exit and death by a
    // signal. Any of these ends the whole bench, as there is nothing to measure without the clip.
    int status = 1;
    if (posix_spawn(&pid, helper.c_str(), nullptr, nullptr, const_cast<char**>(args), environ) !=
            0 ||
        waitpid(pid, &status, 0) < 0 || status != 0) {
        std::fprintf(stderr, "bench_clip failed\n");
        std::exit(1);
    }
    return (dir / "cam.avi").string();
}

// User plus system time of all threads of this process, so a share worked out from it can pass 100
// % on several cores. Children are not in RUSAGE_SELF, which keeps the making of the clip out of
// the figures.
double cpu_seconds() {
    rusage r{};
    getrusage(RUSAGE_SELF, &r);
    return r.ru_utime.tv_sec + r.ru_utime.tv_usec / 1e6 + r.ru_stime.tv_sec +
           r.ru_stime.tv_usec / 1e6;
}

// A high-water mark for the whole life of the process: it includes start-up and never falls. Linux
// gives ru_maxrss in kilobytes, hence the single division.
double peak_rss_mb() {
    rusage r{};
    getrusage(RUSAGE_SELF, &r);
    return r.ru_maxrss / 1024.0;
}

// Resident memory at this moment, unlike the peak above. The number follows the six characters of
// "VmRSS:"; atof skips the blanks before it and stops at the unit. Gives 0 when the line cannot be
// read.
double rss_mb() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
    return 0;
}

// Resident memory by what it holds, from /proc/self/smaps.
void print_breakdown() {
    std::ifstream in("/proc/self/smaps");
    std::string line, path;
    std::map<std::string, double> kb;
    std::map<std::string, int> libs;
    // The order of the tests matters: the Qt and OpenCV libraries also contain ".so" and would
    // fall into other_libs if that test came first. Mappings with no path count with the heap,
    // while bracketed ones such as [stack] go to other.
    auto category = [](const std::string& p) -> std::string {
        const std::string name = fs::path(p).filename().string();
        if (p.empty() || p[0] == '[') return p == "[heap]" || p.empty() ? "heap_anon" : "other";
        if (name.rfind("libQt6", 0) == 0) return "qt";
        if (name.rfind("libopencv", 0) == 0) return "opencv";
        if (name.find(".ttf") != std::string::npos || name.find(".otf") != std::string::npos)
            return "fonts";
        if (name.find(".so") != std::string::npos) return "other_libs";
        return "files";
    };
    while (std::getline(in, line)) {
        // A header starts with a hexadecimal address of at most 16 digits, so its dash is at index
        // 16 or lower. The digit test alone is not enough: "Anonymous:" also starts with a hex
        // digit, but has no dash there.
        if (!line.empty() && std::isxdigit(static_cast<unsigned char>(line[0])) &&
            line.find('-') < 17) {
            std::istringstream ss(line);
            std::string range, perms, offset, dev, inode;
            ss >> range >> perms >> offset >> dev >> inode;
            // The rest of the line is taken whole because a path may contain blanks. For a mapping
            // without a path no other character is found, and erase then empties the string, which
            // category expects.
            std::getline(ss, path);
            path.erase(0, path.find_first_not_of(' '));
            const std::string c = category(path);
            // A library is mapped in several pieces; keying by path makes it count once in
            // shared_libraries.
            if (c == "qt" || c == "opencv" || c == "other_libs") ++libs[path];
        } else if (line.rfind("Rss:", 0) == 0) {
            kb[category(path)] += std::atof(line.c_str() + 4);
        }
    }
    const int lib_count = static_cast<int>(libs.size());
    std::printf(
        "rss_breakdown_mb heap_anon=%.1f qt=%.1f opencv=%.1f other_libs=%.1f fonts=%.1f "
        "files=%.1f other=%.1f shared_libraries=%d\n",
        kb["heap_anon"] / 1024, kb["qt"] / 1024, kb["opencv"] / 1024, kb["other_libs"] / 1024,
        kb["fonts"] / 1024, kb["files"] / 1024, kb["other"] / 1024, lib_count);
}

// Counts the frames the camera delivers, whoever reads them.
class CountingCameras : public CameraFactory {
  public:
    explicit CountingCameras(std::string video) : real_({std::move(video)}) {}
    std::unique_ptr<Camera> open(int index) override {
        // Wraps a real camera and forwards every call, adding to the factory's counter after a
        // successful read. The counter is held by reference, so the factory must outlive the
        // cameras it opened.
        struct Counted : Camera {
            Counted(std::unique_ptr<Camera> c, std::atomic<long>& n)
                : cam(std::move(c)), reads(n) {}
            bool is_opened() const override { return cam->is_opened(); }
            bool read(cv::Mat& f) override {
                const bool ok = cam->read(f);
                if (ok) ++reads;
                return ok;
            }
            // Counted apart from read, since the call goes straight to the wrapped camera and
            // never passes through the counting read above.
            bool read_frame(Frame& f) override {
                const bool ok = cam->read_frame(f);
                if (ok) ++reads;
                return ok;
            }
            double frames_per_second() const override { return cam->frames_per_second(); }
            bool paced_by_source() const override { return cam->paced_by_source(); }
            void release() override { cam->release(); }
            std::unique_ptr<Camera> cam;
            std::atomic<long>& reads;
        };
        return std::make_unique<Counted>(real_.open(index), reads);
    }
    // Atomic so that the total can be read while another thread is still reading frames.
    std::atomic<long> reads{0};

  private:
    OpenCvCameraFactory real_;
};

// Good and bad frames stored for today's local date; a look-up that yields nothing and a day
// without a record both give 0.
long long stored_frames(const store::PostureStore& posture) {
    SystemClock clock;
    auto day = posture.look_up_day(clock.local_date());
    return day && day.value ? day.value->good_count + day.value->bad_count : 0;
}

// Builds the application's services by hand around a scratch folder, shows the monitor page and
// lets the event loop run for the given time. The objects that services points to are declared
// before the window, so they are destroyed after it; keep that order when adding one.
int bench_app(int argc, char** argv, int seconds, bool monitoring) {
    QApplication app(argc, argv);
    ui::install_application_font();
    const fs::path dir =
        fs::temp_directory_path() / ("stavora-app-bench-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    // The working directory is process-wide, so from here on relative paths, those of the settings
    // included, resolve inside the scratch folder.
    fs::current_path(dir);
    const auto video = write_inputs(dir, true);

    Settings settings = Settings::load_default();
    Services services;
    AccountClient account;  // no service: the page under test calls none
    services.account = &account;
    services.settings = &settings;
    services.paths.program_dir = Paths::executable_dir();
    services.paths.resource_dir = services.paths.program_dir;
    services.paths.working_dir = dir;
    store::PostureStore posture = store::PostureStore::in(dir);
    services.store = &posture;
    PictureCache pictures;  // as the application shares them
    services.pictures = &pictures;
    QtScheduler scheduler;
    SystemClock clock;
    RecordingDialogs dialogs;
    CountingCameras cameras(video);
    SdlSoundPlayer sound;
    services.scheduler = &scheduler;
    services.clock = &clock;
    services.dialogs = &dialogs;
    services.cameras = &cameras;
    services.sound = &sound;
    posture.create_tables();
    ApplicationWindow window(services);
    window.show();
    window.show_frame(PageKind::MonitorPage);
    auto* page = window.page_as<MonitorPage>(PageKind::MonitorPage);
    // The baselines are taken once the window is up, which leaves its construction out of the CPU
    // share; the start of monitoring just below is inside it.
    const long long stored_before = stored_frames(posture);
    const double cpu0 = cpu_seconds();
    const auto t0 = Clk::now();
    if (monitoring) page->toggle_monitoring();
    double rss_warm = 0;
    // The run settles in its first seconds; drift is what grows after that.
    const int warm_s = std::min(10, std::max(1, seconds / 6));
    QTimer::singleShot(warm_s * 1000, &app, [&] { rss_warm = rss_mb(); });
    // Measured inside the loop: closing the window ends the process at once.
    QTimer::singleShot(seconds * 1000, &app, [&] {
        const double wall = std::chrono::duration<double>(Clk::now() - t0).count();
        const double cpu = cpu_seconds() - cpu0;
        const auto c = page->posture_counters();
        const long ticks = c[0] + c[1] + c[2];
        // Read before the stop and the reports below, whose own allocations would otherwise show
        // up as drift.
        const double rss_end = rss_mb();
        // Must come before stored_frames is called in the print, or those last counts would be
        // missing from stored.
        page->end_run();  // the last second's counts are written at the stop
        std::printf(
            "mode=%s seconds=%.1f ticks=%ld reads=%ld stored=%lld ticks_per_s=%.1f "
            "cpu_pct=%.2f peak_rss_mb=%.1f rss_drift_mb=%.2f drift_window_s=%.0f\n",
            monitoring ? "monitoring" : "idle", wall, ticks, cameras.reads.load(),
            stored_frames(posture) - stored_before, ticks / wall, 100 * cpu / wall, peak_rss_mb(),
            rss_end - rss_warm, wall - warm_s);
        double decoded = 0;
        std::set<qint64> counted;  // files with the same picture share one pixmap
        for (const auto& [path, pm] : pictures)
            if (counted.insert(pm.cacheKey()).second)
                decoded += double(pm.width()) * pm.height() * pm.depth() / 8;
        std::printf("decoded_asset_pictures_mb=%.1f pictures=%zu\n", decoded / (1 << 20),
                    pictures.size());
        print_breakdown();
        // Output to a pipe or file is buffered, so the lines are pushed out before anything below
        // can end the process.
        std::fflush(stdout);
        if (monitoring) page->stop_monitoring();
        app.quit();
    });
    app.exec();
    // Step out of the folder before deleting it, so that the process is not left in a directory
    // that no longer exists.
    fs::current_path(fs::temp_directory_path());
    fs::remove_all(dir);
    return 0;
}

// As the run reads it: the decoder's planes; `bgr` also converts each frame to BGR (as the
// run did before it took its grey and preview from the planes).
int bench_decode(int seconds, bool bgr) {
    const fs::path dir =
        fs::temp_directory_path() / ("stavora-decode-bench-" + std::to_string(getpid()));
    fs::create_directories(dir);
    OpenCvCameraFactory cameras({write_inputs(dir, false)});
    auto cam = cameras.open(0);
    Frame frame;
    long frames = 0;
    const double cpu0 = cpu_seconds();
    const auto t0 = Clk::now();
    auto next = t0;
    while (Clk::now() - t0 < std::chrono::seconds(seconds)) {
        if (bgr ? cam->read(frame.bgr) : cam->read_frame(frame)) ++frames;
        // The next deadline is counted from the previous one, not from the present time. A slow
        // frame therefore does not shift the schedule: sleep_until returns at once for a deadline
        // already past, and the loop catches up to 30 frames a second.
        next += std::chrono::microseconds(33'333);
        std::this_thread::sleep_until(next);
    }
    const double wall = std::chrono::duration<double>(Clk::now() - t0).count();
    std::printf("mode=decode%s seconds=%.1f frames=%ld cpu_pct=%.2f\n", bgr ? "_bgr" : "", wall,
                frames, 100 * (cpu_seconds() - cpu0) / wall);
    fs::remove_all(dir);
    return 0;
}

// The program as a user starts it: a fresh working folder, to the first painted frame of the
// window (--quit-after-ms counts from it), then closed. Wall time and the process's CPU time.
int bench_startup(const char* program_arg, int runs) {
    // Made absolute before the loop changes the working directory, after which a relative path
    // would no longer lead to the program.
    const std::string program_path = fs::absolute(program_arg).string();
    const char* program = program_path.c_str();
    const fs::path dir =
        fs::temp_directory_path() / ("stavora-startup-" + std::to_string(getpid()));
    std::vector<double> ms, cpu_ms;
    // The last argument 0 keeps a value the caller has already set; the children get these through
    // environ.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("OPENCV_LOG_LEVEL", "ERROR", 0);
    for (int i = 0; i < runs; ++i) {
        fs::remove_all(dir);
        fs::create_directories(dir);
        // Needed in every round: the folder just removed was the current one since the round
        // before, and the new folder of the same name is a different directory.
        fs::current_path(dir);
        const char* args[] = {program, "--quit-after-ms", "0", nullptr};
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        // The child's standard output and error go to /dev/null, so they cannot mix with the
        // key=value lines.
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        const auto t0 = Clk::now();
        if (posix_spawn(&pid, program, &fa, nullptr, const_cast<char**>(args), environ) != 0) {
            std::perror("posix_spawn");
            return 1;
        }
        int status = 0;
        rusage used{};
        // wait4 gives the usage of this one child, where RUSAGE_CHILDREN would add up all the runs
        // so far. The clock is read after it returns, so the program's shutdown is part of the
        // wall time.
        wait4(pid, &status, 0, &used);
        ms.push_back(std::chrono::duration<double, std::milli>(Clk::now() - t0).count());
        const auto to_ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
        cpu_ms.push_back(to_ms(used.ru_utime) + to_ms(used.ru_stime));
        posix_spawn_file_actions_destroy(&fa);
    }
    fs::current_path(fs::temp_directory_path());
    fs::remove_all(dir);
    // Wall and CPU times are sorted separately, so the two medians may come from different runs.
    // With ten runs the median is index 5, the upper of the two middle values.
    std::sort(ms.begin(), ms.end());
    std::sort(cpu_ms.begin(), cpu_ms.end());
    std::printf("mode=startup runs=%d median_ms=%.1f min_ms=%.1f max_ms=%.1f median_cpu_ms=%.1f\n",
                runs, ms[ms.size() / 2], ms.front(), ms.back(), cpu_ms[cpu_ms.size() / 2]);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    setenv("OPENCV_LOG_LEVEL", "ERROR", 0);
    const std::string mode = argc > 1 ? argv[1] : "";
    // Looked for in every mode and at any position; the bound makes sure that a value follows the
    // option.
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--opencv-threads") cv::setNumThreads(std::atoi(argv[i + 1]));
    // Handled before the seconds are parsed, because here the second argument is a path. Without a
    // program the mode falls through to the usage text and exit code 2.
    if (mode == "startup" && argc > 2)
        return bench_startup(argv[2], argc > 3 ? std::atoi(argv[3]) : 10);
    // atoi gives 0 for text that is no number, which becomes 1 second; with no argument the run
    // takes 30.
    const int seconds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 30;
    if (mode == "decode") return bench_decode(seconds, argc > 3 && std::string(argv[3]) == "--bgr");
    if (mode == "run" || mode == "idle") {
        // Both must be set before bench_app creates the QApplication and the sound player; they
        // let the run do without a display or a sound device.
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        return bench_app(argc, argv, seconds, mode == "run");
    }
    std::fprintf(stderr, "usage: app_bench run|idle|decode SECONDS | startup PROGRAM RUNS\n");
    return 2;
}
