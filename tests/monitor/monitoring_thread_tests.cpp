#include <gtest/gtest.h>

#include <QCoreApplication>

#include "monitor_fixture.h"
#include "support/capture_stdout.h"

using namespace stavora;
using test::MonitorFixture;
using test::SceneCameras;

// Start, stop, switch and capture over and over, the window's loops running while each
// worker does its part: the ThreadSanitizer build runs this to find unguarded sharing.
TEST(MonitoringThreads, StartStopSwitchCaptureCyclesStayConsistent) {
    MonitorFixture m;
    m.use_scenes();
    auto page = m.make_page();
    test::CaptureStdout out;
    int runs = 0;
    for (int cycle = 0; cycle < 12; ++cycle) {
        m.scenes->scene = cycle % 3;
        page->toggle_monitoring();
        // Time and the toggles go on while the run's thread opens and ticks.
        for (int i = 0; i < 6; ++i) {
            m.f.scheduler.advance(MonitorPage::kTickMs);
            page->toggle_click(MonitorPage::AudioAlerts);
            QCoreApplication::processEvents();
        }
        page->wait_for_worker();
        ++runs;
        m.ticks(3);
        switch (cycle % 4) {
            case 0:
                page->stop_monitoring();
                break;
            case 1:
                page->switch_webcam();  // one camera: stays on 0
                m.f.scheduler.advance(MonitorPage::kSwitchPreviewMs);
                page->stop_monitoring();
                break;
            case 2:
                page->capture_good_posture();
                m.ticks(2);
                page->stop_monitoring();
                break;
            case 3:
                // Stopped while its worker may still be running.
                page->stop_monitoring();
                page->toggle_monitoring();
                page->stop_monitoring();
                page->wait_for_worker();
                break;
        }
        EXPECT_FALSE(page->has_camera());
        EXPECT_FALSE(page->run_active());
    }
    m.ticks(10);
    EXPECT_EQ(out.count_line("Monitoring stopped"), 15);
    const auto c = page->posture_counters();
    EXPECT_GT(c[0] + c[1] + c[2], runs);
}
