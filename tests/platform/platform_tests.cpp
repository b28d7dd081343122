#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "platform/camera.h"
#include "platform/clock.h"
#include "testing/settable_clock.h"
#include "testing/manual_scheduler.h"
#include "platform/settings.h"
#include "support/temp_dir.h"

using namespace stavora;

TEST(ManualScheduler, RunsDueTasksInOrderAndHonoursCancel) {
    ManualScheduler s;
    std::vector<int> ran;
    s.after(30, [&] { ran.push_back(30); });
    TimerId gone = s.after(10, [&] { ran.push_back(10); });
    s.after(20, [&] {
        ran.push_back(20);
        // A task scheduled by a task runs when its own time comes, within the same advance.
        s.after(5, [&] { ran.push_back(25); });
    });
    s.cancel(gone);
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
    s.pause(500);
    EXPECT_EQ(ran, 0);
    EXPECT_EQ(s.now_ms(), 500);
    s.run_due();
    EXPECT_EQ(ran, 1);
}

TEST(Clock, LocalDatesAcrossMonthAndYearEnds) {
    SettableClock c;
    c.set_local(2026, 3, 1, 0, 0, 1);
    EXPECT_EQ(c.local_date(), "2026-03-01");
    EXPECT_EQ(c.local_date_days_before(1), "2026-02-28");
    c.set_local(2027, 1, 1, 23, 59, 59);
    EXPECT_EQ(c.local_datetime(), "2027-01-01 23:59:59");
    EXPECT_EQ(c.local_date_days_before(1), "2026-12-31");
    EXPECT_EQ(c.local_date_days_before(366), "2025-12-31");
}

TEST(Settings, EnvironmentWinsOverFileAndFileOverDefault) {
    test::TempWorkdir dir;
    std::ofstream("settings.json") << R"({"api_url": "http://file:1", "smtp_port": 2525,
                                          "web_name": "from-file"})";
    setenv("STAVORA_API_URL", "http://env:2", 1);
    unsetenv("STAVORA_WEB_NAME");
    unsetenv("STAVORA_SMTP_PORT");
    Settings s = Settings::load("settings.json");
    unsetenv("STAVORA_API_URL");
    EXPECT_EQ(s.get(setting::api_url), "http://env:2");
    EXPECT_EQ(s.get(setting::smtp_port), "2525");
    EXPECT_EQ(s.get(setting::web_name), "from-file");
    EXPECT_EQ(s.get(setting::smtp_host), "");
}

TEST(Settings, BrokenOrMissingFileGivesDefaults) {
    test::TempWorkdir dir;
    std::ofstream("broken.json") << "[1, 2";
    unsetenv("STAVORA_API_URL");
    EXPECT_EQ(Settings::load("broken.json").get(setting::api_url), "http://127.0.0.1:5000");
    EXPECT_EQ(Settings::load("absent.json").get(setting::smtp_port), "465");
}

TEST(CameraSources, ParseKeepsGapsAndTrims) {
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
        cv::VideoWriter w("clip.avi", cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 10,
                          cv::Size(64, 48));
        ASSERT_TRUE(w.isOpened());
        for (int i = 0; i < 3; ++i) w.write(cv::Mat(48, 64, CV_8UC3, cv::Scalar(i * 80, 0, 0)));
    }
    OpenCvCameraFactory f({"clip.avi", "", "missing.avi"});
    auto cam = f.open(0);
    ASSERT_TRUE(cam->is_opened());
    cv::Mat frame;
    for (int i = 0; i < 7; ++i) {
        ASSERT_TRUE(cam->read(frame)) << "read " << i;
        EXPECT_EQ(frame.size(), cv::Size(64, 48));
    }
    cam->release();
    EXPECT_FALSE(cam->read(frame));
    EXPECT_FALSE(f.open(1)->is_opened());
    EXPECT_FALSE(f.open(2)->is_opened());
}
