#include <gtest/gtest.h>

#include <QLabel>

#include "monitor_fixture.h"
#include "support/capture_stdout.h"

using namespace stavora;
using test::MonitorFixture;

namespace {
// Ten camera slots: the given sources first, the rest open nothing.
std::vector<std::string> camera_slots(std::vector<std::string> s) {
    s.resize(MonitorPage::kMaxCameraIndex);
    return s;
}
}  // namespace

TEST(CameraSwitch, StepsThroughTheCamerasAndNamesTheOnesThatDoNotOpen) {
    struct Case {
        const char* name;
        std::vector<int> present;    // which of slots 0..2 hold a video
        std::vector<int> indices;    // current_webcam after each press
        std::vector<int> errors;     // the index named by the error line of each press, or -1
        std::vector<QString> names;  // what the page says about the camera after each press
        int missing = -1;            // a slot naming a video file that is not there
    };
    const std::vector<Case> cases = {
        {"two cameras",
         {0, 1},
         {1, 0, 1},
         {-1, -1, -1},
         {"Now using camera 2 of 2", "Now using camera 1 of 2", "Now using camera 2 of 2"}},
        {"one camera",
         {0},
         {0, 0},
         {-1, -1},
         {"Now using camera 1 of 1", "Now using camera 1 of 1"}},
        // A camera that does not open among several is named, and the ones after it stay
        // within reach.
        {"gap at 1",
         {0, 2},
         {2, 0, 2},
         {1, -1, 1},
         {"Camera 2 did not open: now using camera 3 of 3", "Now using camera 1 of 3",
          "Camera 2 did not open: now using camera 3 of 3"}},
        {"none", {}, {0, 0}, {0, 0}, {"No camera found", "No camera found"}},
        {"a source missing last",
         {0, 1},
         {1, 0, 1},
         {-1, 2, -1},
         {"Now using camera 2 of 3", "Camera 3 did not open: now using camera 1 of 3",
          "Now using camera 2 of 3"},
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MonitorFixture m;
        std::vector<std::string> s(3);
        for (int i : c.present)
            s[i] = test::write_video(m.f.workdir.path() / ("cam" + std::to_string(i) + ".avi"),
                                     i == 1 ? test::bad_scene() : test::good_scene());
        if (c.missing >= 0) s[c.missing] = (m.f.workdir.path() / "missing.avi").string();
        m.f.set_camera_sources(camera_slots(s));
        auto page = m.make_page();
        for (std::size_t k = 0; k < c.indices.size(); ++k) {
            test::CaptureStdout out;
            page->findChild<ui::RoundedButton*>("Switch Webcam")->invoke();
            EXPECT_EQ(page->current_webcam(), c.indices[k]) << "press " << k;
            if (c.errors[k] >= 0)
                EXPECT_TRUE(out.contains("Error: Could not open webcam with index " +
                                         std::to_string(c.errors[k])));
            else
                EXPECT_FALSE(out.contains("Error: Could not open webcam"));
            ASSERT_TRUE(page->webcam_label());
            const bool picture = !c.present.empty();
            EXPECT_EQ(!page->webcam_label()->picture().isNull(), picture);
            m.f.scheduler.advance(MonitorPage::kSwitchPreviewMs);
            EXPECT_FALSE(page->webcam_label());
            // The preview has gone; the camera's name stays, its removal the only timer.
            EXPECT_EQ(page->canvas()->text(page->camera_text_item()), c.names[k]);
            EXPECT_EQ(m.f.scheduler.pending(), 1u);
            m.f.scheduler.advance(1'000);  // a press before it goes replaces it
        }
        m.f.scheduler.advance(MonitorPage::kCameraNameMs - 1'000 - MonitorPage::kSwitchPreviewMs -
                              1);
        EXPECT_EQ(page->canvas()->text(page->camera_text_item()), c.names.back());
        m.f.scheduler.advance(1);
        EXPECT_EQ(page->canvas()->text(page->camera_text_item()), "");
        EXPECT_EQ(m.f.scheduler.pending(), 0u);
    }
}

// One reader at a time: a switch ends the run and only then flashes the new camera.
TEST(CameraSwitch, DuringMonitoringTheSwitchEndsTheRunAndFlashesTheNewCamera) {
    MonitorFixture m;
    const auto dir = m.f.workdir.path();
    m.f.set_camera_sources(camera_slots({test::write_video(dir / "a.avi", test::good_scene()),
                                         test::write_video(dir / "b.avi", test::bad_scene())}));
    test::write_references(test::good_scene(), test::bad_scene());
    auto page = m.make_page();
    m.start(*page);
    EXPECT_EQ(page->posture_counters()[0], 1);
    page->switch_webcam();  // camera 1 looks at the bad scene
    EXPECT_EQ(page->current_webcam(), 1);
    EXPECT_FALSE(page->run().active());
    ASSERT_TRUE(page->webcam_label());
    EXPECT_FALSE(page->webcam_label()->picture().isNull());
    m.f.scheduler.advance(MonitorPage::kSwitchPreviewMs);
    EXPECT_FALSE(page->run_active());
    EXPECT_TRUE(page->has_camera());  // the switch's handle stays open until the next stop
    const auto counts = page->posture_counters();
    m.ticks(4);
    EXPECT_EQ(page->posture_counters(), counts);
    EXPECT_EQ(page->references().good_count(), 1u);
    m.f.clock.advance(std::chrono::seconds(2));
    page->stop_monitoring();  // the run's time still counts
    EXPECT_GE((*page->user_data())["elapsed_time"].get<double>(), 2.0);
}
