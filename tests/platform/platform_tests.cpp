/*
 * Checks the platform layer without a window: manual timers, local dates, settings, camera
 * sources, local file writes, console lines and the choice of a camera format. Tests that need
 * files create a temporary folder first, and tests of printed lines either swap the buffers of
 * std::cout and std::cerr or collect the lines with a recorder. Some state belongs to the whole
 * process: environment variables, the standard streams and the loaded modules. A test that changes
 * the streams puts them back, and the two dlopen checks hold only while nothing run earlier in the
 * process has loaded the camera device module.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>
#include <sstream>
#include <thread>

#include "core/dashboard/monitored_time.h"
#include "core/platform/camera.h"
#include "core/platform/clock.h"
#include "core/platform/console.h"
#include "core/platform/device_capture.h"
#include "core/platform/local_file.h"
#include "core/platform/paths.h"
#include "core/platform/settings.h"
#include "core/store/data_cli.h"
#include "core/store/posture_store.h"
#include "support/console_recorder.h"
#include "support/files.h"
#include "support/temp_dir.h"
#include "testing/manual_scheduler.h"
#include "testing/settable_clock.h"

using namespace stavora;

TEST(ManualScheduler, RunsDueTasksInOrderAndHonoursCancel) {
    ManualScheduler s;
    std::vector<int> ran;
    s.after(30, [&] { ran.push_back(30); });
    TimerId gone = s.after(10, [&] { ran.push_back(10); });
    // Cancelled and live tasks are added out of time order (30, 10, 20), so the order of the
    // results comes from the due times and not from the order of the calls.
    s.after(20, [&] {
        ran.push_back(20);
        // A task scheduled by a task runs when its own time comes, within the same advance.
        s.after(5, [&] { ran.push_back(25); });
    });
    s.cancel(gone);
    // Stops one short of the task at 30. The nested task falls due at 20 + 5 = 25 only if the
    // clock reads 20 while its parent runs; if it already read 29, the nested task would be due at
    // 34 and be missing here.
    s.advance(29);
    EXPECT_EQ(ran, (std::vector<int>{20, 25}));
    s.advance(1);
    EXPECT_EQ(ran, (std::vector<int>{20, 25, 30}));
    EXPECT_EQ(s.pending(), 0u);
    s.cancel(12345);  // unknown ids are harmless
}

TEST(ManualScheduler, PauseMovesTimeWithoutRunningTimers) {
    ManualScheduler s;
    int ran = 0;
    s.after(100, [&] { ++ran; });
    // Moves the clock past the due time of 100 and leaves the task waiting; it stays due until
    // run_due is called, and then runs once.
    s.pause(500);
    EXPECT_EQ(ran, 0);
    EXPECT_EQ(s.now_ms(), 500);
    s.run_due();
    EXPECT_EQ(ran, 1);
}

TEST(Clock, LocalDatesAcrossMonthAndYearEnds) {
    SettableClock c;
    // The times lie at the two ends of a day, one second after midnight here and one second before
    // it below, where a slip of an hour in the arithmetic would give another date.
    c.set_local(2026, 3, 1, 0, 0, 1);
    EXPECT_EQ(c.local_date(), "2026-03-01");
    EXPECT_EQ(c.local_date_days_before(1), "2026-02-28");
    c.set_local(2027, 1, 1, 23, 59, 59);
    EXPECT_EQ(c.local_datetime(), "2027-01-01 23:59:59");
    EXPECT_EQ(c.local_date_days_before(1), "2026-12-31");
    // 365 days before 1 January 2027 is 1 January 2026, and one more day crosses a second year
    // end.
    EXPECT_EQ(c.local_date_days_before(366), "2025-12-31");
}

TEST(Settings, EnvironmentWinsOverFileAndFileOverDefault) {
    test::TempWorkdir dir;
    std::ofstream("settings.json") << R"({"api_url": "http://file:1", "smtp_port": 2525,
                                          "web_name": "from-file"})";
    setenv("STAVORA_API_URL", "http://env:2", 1);
    // A value left in the shell would win over the file and upset the checks below.
    unsetenv("STAVORA_WEB_NAME");
    unsetenv("STAVORA_SMTP_PORT");
    Settings s = Settings::load("settings.json");
    // Removed before the first get, so the value has to be taken in by load and not looked up
    // later.
    unsetenv("STAVORA_API_URL");
    EXPECT_EQ(s.get(setting::api_url), "http://env:2");
    // A number in the file is handed out as text.
    EXPECT_EQ(s.get(setting::smtp_port), "2525");
    EXPECT_EQ(s.get(setting::web_name), "from-file");
    EXPECT_EQ(s.get(setting::smtp_host), "");
}

TEST(Settings, BrokenOrMissingFileGivesDefaults) {
    test::TempWorkdir dir;
    // An array that is cut short: neither complete JSON nor the object that settings are read
    // from.
    std::ofstream("broken.json") << "[1, 2";
    unsetenv("STAVORA_API_URL");
    EXPECT_EQ(Settings::load("broken.json").get(setting::api_url), "http://127.0.0.1:5000");
    EXPECT_EQ(Settings::load("absent.json").get(setting::smtp_port), "465");
}

TEST(CameraSources, ParseKeepsGapsAndTrims) {
    // An empty place in the middle is kept so that later sources keep their index: in
    // "a.avi;;c.avi" the last clip stays number 2. A separator at the very end adds no entry.
    struct Case {
        std::string in;
        std::vector<std::string> out;
    } cases[] = {
        {"", {}},
        {"0", {"0"}},
        {" clip.avi ; 1", {"clip.avi", "1"}},
        {"a.avi;;c.avi", {"a.avi", "", "c.avi"}},
        {"rtsp://cam/stream;", {"rtsp://cam/stream"}},
    };
    for (const auto& c : cases) EXPECT_EQ(OpenCvCameraFactory::parse_sources(c.in), c.out) << c.in;
}

TEST(CameraSources, VideoFileLoopsAndMissingSourceDoesNotOpen) {
    test::TempWorkdir dir;
    {
        // The writer lives in its own block because its destructor finishes the file, which has to
        // happen before the factory opens it.
        cv::VideoWriter w("clip.avi", cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 10,
                          cv::Size(64, 48));
        ASSERT_TRUE(w.isOpened());
        for (int i = 0; i < 3; ++i) w.write(cv::Mat(48, 64, CV_8UC3, cv::Scalar(i * 80, 0, 0)));
    }
    OpenCvCameraFactory f({"clip.avi", "", "missing.avi"});
    auto cam = f.open(0);
    ASSERT_TRUE(cam->is_opened());
    cv::Mat frame;
    // Seven reads of a clip with three frames go through it twice and begin a third round, so the
    // camera must start over at the end of the file.
    for (int i = 0; i < 7; ++i) {
        ASSERT_TRUE(cam->read(frame)) << "read " << i;
        EXPECT_EQ(frame.size(), cv::Size(64, 48));
    }
    cam->release();
    // A released camera must not start the clip again.
    EXPECT_FALSE(cam->read(frame));
    EXPECT_FALSE(f.open(1)->is_opened());
    EXPECT_FALSE(f.open(2)->is_opened());
    // Past the list nothing opens, and the device adapter (OpenCV's video stack) stays unloaded.
    for (int index : {3, 4, 9}) EXPECT_FALSE(f.open(index)->is_opened()) << index;
    const std::string device_module =
        (Paths::executable_dir() / "libstavora_camera_device.so").string();
    // With RTLD_NOLOAD dlopen loads nothing: it returns a handle if the module is already in the
    // process and null if it is not.
    EXPECT_EQ(dlopen(device_module.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
}

namespace {

namespace fs = std::filesystem;
using Lines = test::ConsoleRecorder::Lines;
constexpr auto kOut = console::Stream::out;
constexpr auto kErr = console::Stream::err;

// Counts direct entries only. With one target file in the folder, a part file left behind would
// make the count 2.
std::size_t entries_in(const fs::path& dir) {
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

}  // namespace

TEST(LocalFileWriter, ReplacesTheWholeFileWithExactlyTheTextAndLeavesNothingBeside) {
    test::TempFolder dir;
    const fs::path file = dir.path() / "session.json";
    // Bytes as given: no line break added, non-ASCII and control bytes untouched.
    for (const std::string& text : {std::string(R"({"email": "a@b.c"})"), std::string("x"),
                                    std::string("K\xc3\xb6ln\r\n\0tail", 12), std::string()}) {
        // The length 12 given with the third text takes in its zero byte: five bytes of name, two
        // of line break, the zero and four of "tail". Without a length the string would end at the
        // zero. The last text is empty, and the file must still exist.
        ASSERT_TRUE(write_local_file(file, text));
        EXPECT_EQ(test::read_file(file), text);
        EXPECT_EQ(entries_in(dir.path()), 1u);
    }
    // An empty folder in the file's place gives way.
    fs::remove(file);
    fs::create_directory(file);
    ASSERT_TRUE(write_local_file(file, "{}"));
    EXPECT_EQ(test::read_file(file), "{}");
}

TEST(LocalFileWriter, AFailedWriteLeavesTheOldFileAsItWas) {
    test::TempFolder dir;
    const fs::path file = dir.path() / ".user_data.json";
    ASSERT_TRUE(write_local_file(file, "old"));
    // The part cannot be made: nothing is renamed over the old file.
    fs::create_directories(part_file(file) / "occupied");
    // A folder that is not empty now stands at the part's path, so the write fails before the
    // target is touched.
    FileWrite w = write_local_file(file, "new");
    EXPECT_EQ(w.outcome, FileWrite::not_written);
    EXPECT_EQ(test::read_file(file), "old");
    fs::remove_all(part_file(file));

    // The target cannot be replaced (a folder with something in it): the part goes again.
    const fs::path held = dir.path() / "monitored_time.json";
    fs::create_directories(held / "occupied");
    w = write_local_file(held, "new");
    // The outcome tells the two failures apart: here the part was written, but it could not take
    // the place of the target.
    EXPECT_EQ(w.outcome, FileWrite::not_replaced);
    EXPECT_FALSE(w.reason.empty());
    EXPECT_TRUE(fs::is_directory(held / "occupied"));
    EXPECT_FALSE(fs::exists(part_file(held)));
}

TEST(LocalFileWriter, MonitoredTimeKeepsItsCompactFormAndEachAccount) {
    test::TempFolder dir;
    ASSERT_TRUE(save_monitored_seconds(dir.path(), "ada@example.org", 90.0));
    ASSERT_TRUE(save_monitored_seconds(dir.path(), "j\u00fcrgen@example.org", 12.5));
    // The second save for the same account replaces 90 with 120.25 and must carry the other
    // account's 12.5 over, although the file is written anew as a whole.
    ASSERT_TRUE(save_monitored_seconds(dir.path(), "ada@example.org", 120.25));
    EXPECT_EQ(test::read_file(dir.path() / kMonitoredTimeFile),
              "{\"ada@example.org\":120.25,\"j\u00fcrgen@example.org\":12.5}");
    EXPECT_EQ(load_monitored_seconds(dir.path(), "ada@example.org"), 120.25);
    EXPECT_EQ(load_monitored_seconds(dir.path(), "nobody@example.org"), 0);
    EXPECT_EQ(entries_in(dir.path()), 1u);
}

TEST(ConsoleSeam, LinesGoToTheirStandardStreamWithOneLineBreakEach) {
    std::stringstream out, err;
    // The old buffers have to be put back before out and err are destroyed, or the standard
    // streams would be left pointing at dead objects.
    std::streambuf* old_out = std::cout.rdbuf(out.rdbuf());
    std::streambuf* old_err = std::cerr.rdbuf(err.rdbuf());
    console::line("Logged in as: ", "Ada", " ", "Lovelace");
    console::error("Posture store error: ", "app.db: cannot open");
    // Parts are joined with nothing between them, and a line break passed as a part splits the
    // output of one call. The call without arguments gives an empty line.
    console::line("Response status code: ", 200, '\n', "Response text: ", "{}");
    console::line();
    std::cout.rdbuf(old_out);
    std::cerr.rdbuf(old_err);
    EXPECT_EQ(out.str(),
              "Logged in as: Ada Lovelace\nResponse status code: 200\nResponse text: {}\n\n");
    EXPECT_EQ(err.str(), "Posture store error: app.db: cannot open\n");
}

TEST(ConsoleSeam, CallersPrintTheirLinesOnTheirStreamsInOrder) {
    test::TempFolder dir;
    const store::PostureStore store = store::PostureStore::in(dir.path());
    const auto run = [&](std::vector<const char*> args) {
        // The command reads its arguments as main gets them, with the program name first.
        args.insert(args.begin(), "stavora");
        return run_data_command(static_cast<int>(args.size()), args.data(), store);
    };
    const std::string csv = (dir.path() / "days.csv").string();
    test::ConsoleRecorder rec;
    // The exit codes differ: 2 for a command line that is incomplete, 1 for a command that failed,
    // 0 for success.
    EXPECT_EQ(run({"--backup"}), 2);
    // With no database the export succeeds with 0 days and creates none, as the backup on the next
    // line still finds no app.db.
    EXPECT_EQ(run({"--export-csv", csv.c_str()}), 0);
    EXPECT_EQ(run({"--backup", csv.c_str()}), 1);  // no app.db yet
    fs::create_directories(dir.path() / kMonitoredTimeFile / "occupied");
    EXPECT_FALSE(save_monitored_seconds(dir.path(), "ada@example.org", 1));
    const std::string no_db = store.database().string() + " does not exist";
    EXPECT_EQ(rec.lines(),
              (Lines{{kErr, "stavora: --backup needs a FILE"},
                     {kOut, "Exported 0 days to " + csv},
                     {kErr, "Posture store error: no database to back up: " + no_db},
                     {kErr, "stavora: backup failed: no database to back up: " + no_db},
                     {kErr, "Could not replace monitored_time.json"}}));
}

TEST(ConsoleSeam, LinesFromTwoThreadsStayWholeOnTheStream) {
    std::stringstream out;
    std::streambuf* old_out = std::cout.rdbuf(out.rdbuf());
    auto write = [](char c) {
        // Each line is 50 equal letters followed by the writing thread's own counter, so a line
        // broken up by the other thread no longer matches the text rebuilt below.
        for (int i = 0; i < 200; ++i) console::line(std::string(50, c), i);
    };
    std::thread a(write, 'a'), b(write, 'b');
    a.join();
    b.join();
    std::cout.rdbuf(old_out);
    // The threads may take turns in whatever way, but each thread's own lines must come in order,
    // so every letter has its own counter.
    int next_a = 0, next_b = 0, lines = 0;
    for (std::string text; std::getline(out, text); ++lines) {
        ASSERT_FALSE(text.empty());
        int& next = text[0] == 'a' ? next_a : next_b;
        EXPECT_EQ(text, std::string(50, text[0]) + std::to_string(next++));
    }
    EXPECT_EQ(lines, 400);
}

// Offer lists as webcams' drivers report them.
TEST(DeviceCapture, ChoosesMjpegBeforeYuyvAtTheAskedSize) {
    const std::vector<DeviceOffer> typical = {
        {"yuyv422", 640, 480}, {"yuyv422", 1280, 720}, {"mjpeg", 640, 480}, {"mjpeg", 1920, 1080}};
    const std::vector<DeviceOffer> yuyv_only = {{"yuyv422", 320, 240}, {"yuyv422", 640, 480}};
    // MJPEG goes before size here: 800x600 is the smallest offer, but it is YUYV, so the smaller
    // of the two MJPEG sizes is wanted.
    const std::vector<DeviceOffer> large_only = {
        {"yuyv422", 800, 600}, {"mjpeg", 1920, 1080}, {"mjpeg", 1280, 720}};
    const std::vector<DeviceOffer> small_only = {{"mjpeg", 320, 240}, {"yuyv422", 160, 120}};
    const std::vector<DeviceOffer> other = {{"h264", 640, 480}};
    const std::vector<DeviceOffer> mjpeg_large_yuyv_exact = {{"mjpeg", 1280, 720},
                                                             {"yuyv422", 640, 480}};
    struct Case {
        const char* what;
        // A reference, which also works for the empty list in the last row: brace initialisation
        // of an aggregate extends the life of that temporary to the life of the array.
        const std::vector<DeviceOffer>& offers;
        DeviceChoice want;
    } cases[] = {
        {"typical webcam", typical, {"mjpeg", 640, 480}},
        {"YUYV only", yuyv_only, {"yuyv422", 640, 480}},
        {"the asked size in YUYV beats a larger MJPEG",
         mjpeg_large_yuyv_exact,
         {"yuyv422", 640, 480}},
        {"only larger sizes: the smallest, MJPEG first", large_only, {"mjpeg", 1280, 720}},
        {"only smaller sizes: the driver chooses", small_only, {}},
        {"formats FFmpeg is not asked for", other, {}},
        {"nothing listed", {}, {}},
    };
    for (const Case& c : cases) {
        const DeviceChoice got = choose_device_capture(c.offers, 640, 480);
        EXPECT_EQ(got, c.want) << c.what << ": " << got.format << " " << got.width << "x"
                               << got.height;
    }
}

TEST(DeviceCapture, OpenErrorsSayWhetherAnotherReaderMayTry) {
    // Pairs an errno value with the outcome wanted, where 0 stands for success. EBUSY and EACCES
    // stay apart from the missing device codes because the device is there in those cases.
    struct Case {
        int error;
        DeviceOpen want;
    } cases[] = {
        {0, DeviceOpen::Opened},           {ENOENT, DeviceOpen::Missing},
        {ENODEV, DeviceOpen::Missing},     {ENXIO, DeviceOpen::Missing},
        {EBUSY, DeviceOpen::Busy},         {EACCES, DeviceOpen::Refused},
        {EPERM, DeviceOpen::Refused},      {EINVAL, DeviceOpen::Unsupported},
        {ENOTTY, DeviceOpen::Unsupported},
    };
    for (const Case& c : cases)
        EXPECT_EQ(device_open_outcome(c.error), c.want) << std::strerror(c.error);
    EXPECT_EQ(device_path(3), "/dev/video3");
}

// A device that is not there opens nothing, says nothing, and does not bring in OpenCV's video
// stack: the switch probes past the last camera on every press.
TEST(DeviceCapture, MissingDeviceLoadsNoFallback) {
    // On a machine that has this device the checks below would prove nothing, so the test stops
    // here.
    ASSERT_FALSE(std::filesystem::exists("/dev/video63"));
    test::ConsoleRecorder out;
    OpenCvCameraFactory devices;
    EXPECT_FALSE(devices.open(63)->is_opened());
    EXPECT_TRUE(out.lines().empty());
    const std::string fallback = (Paths::executable_dir() / "libstavora_camera_device.so").string();
    EXPECT_EQ(dlopen(fallback.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
}
