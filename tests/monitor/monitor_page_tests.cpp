#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <QApplication>
#include <QLabel>
#include <fstream>
#include <functional>

#include "gui/monitor/CorporateMonitorPage.h"
#include "monitor_fixture.h"
#include "support/capture_stdout.h"

using namespace stavora;
using test::MonitorFixture;
using test::SceneCameras;

namespace {

QImage asset(const char* file) {
    return QImage(
        QString::fromStdString((test::program_dir() / "posturemassets/frame0" / file).string()));
}

bool shows(const MonitorPage& p, const char* file) {
    return p.canvas()->image(p.status_item()).toImage().convertToFormat(QImage::Format_ARGB32) ==
           asset(file).convertToFormat(QImage::Format_ARGB32);
}

QString instruction(const MonitorPage& p) {
    return p.current_instruction_text_id() ? p.canvas()->text(p.current_instruction_text_id())
                                           : QString();
}

// typeof() of both counts and the counts of a day's row, straight from app.db.
std::string day_row(const std::string& date) {
    sqlite3* db = nullptr;
    sqlite3_open("app.db", &db);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT typeof(good_count), good_count, typeof(bad_count), bad_count "
                       "FROM posture_percent WHERE captured_date = ?",
                       -1, &st, nullptr);
    sqlite3_bind_text(st, 1, date.c_str(), -1, SQLITE_TRANSIENT);
    std::string out;
    while (sqlite3_step(st) == SQLITE_ROW) {
        if (!out.empty()) out += "|";
        for (int i = 0; i < 4; ++i) {
            out += reinterpret_cast<const char*>(sqlite3_column_text(st, i));
            if (i < 3) out += " ";
        }
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return out;
}

}  // namespace

TEST(MonitorPage, LayoutItemsAndStartControlOnTopAtTheShortcutPoint) {
    MonitorFixture m;
    auto page = m.make_page();
    ui::Canvas* c = page->canvas();
    EXPECT_EQ(c->canvas_width(), 1146);
    EXPECT_TRUE(shows(*page, "image_92.png"));
    const ui::ItemId start = c->find_text("Start Monitoring");
    ASSERT_NE(start, 0);
    EXPECT_EQ(c->position(start), QPointF(864, 566));
    EXPECT_EQ(c->topmost_at(864, 566), start);
    EXPECT_EQ(c->position(c->find_text("Stop Monitoring")), QPointF(863, 619));
    EXPECT_EQ(c->position(page->toggle_item(MonitorPage::BreakAlerts)), QPointF(607.62, 640.57));
    for (const char* b :
         {"Check Streak", "Switch Webcam", "Capture Bad Posture", "Capture Good Posture"})
        EXPECT_TRUE(page->findChild<QWidget*>(b)) << b;
    EXPECT_EQ(page->findChild<QWidget*>("Capture Bad Posture")->geometry(),
              QRect(850, 200, 250, 50));
    // The logout control calls whatever the navigation bar put there.
    int logouts = 0;
    page->logout = [&] { ++logouts; };
    c->press(118, 590);
    EXPECT_EQ(logouts, 1);
    if (const char* dir = std::getenv("STAVORA_SNAPSHOT_DIR"))
        page->grab().save(QString(dir) + "/monitor_page.png");
}

TEST(MonitorPage, BadStretchAlertsAndRaisesOncePerStretch) {
    MonitorFixture m;
    m.use_scenes();
    auto page = m.make_page();
    test::CaptureStdout out;
    m.start(*page);  // the worker's tick: good
    EXPECT_TRUE(out.contains("Starting real-time posture comparison..."));
    EXPECT_TRUE(shows(*page, "image_90.png"));
    EXPECT_EQ(instruction(*page), "Good job now maintain a healthy posture");
    EXPECT_TRUE(page->canvas()->find_text("Monitoring is on"));
    m.ticks(2);
    m.scenes->scene = SceneCameras::Bad;
    m.ticks(5);
    EXPECT_EQ(m.alerts(), 1u);
    EXPECT_EQ(m.controller.raises, 1);
    EXPECT_TRUE(shows(*page, "image_91.png"));
    // The status follows every verdict; the instruction stays its five seconds.
    EXPECT_EQ(instruction(*page), "Good job now maintain a healthy posture");
    if (const char* dir = std::getenv("STAVORA_SNAPSHOT_DIR"))
        page->grab().save(QString(dir) + "/monitor_page_bad.png");
    m.scenes->scene = SceneCameras::Other;  // an unrecognised frame ends the stretch too
    m.ticks(1);
    EXPECT_TRUE(shows(*page, "image_92.png"));
    m.scenes->scene = SceneCameras::Bad;
    m.ticks(3);
    EXPECT_EQ(m.alerts(), 2u);
    EXPECT_EQ(m.controller.raises, 2);
    const auto counts = page->posture_counters();
    EXPECT_EQ(counts[0], 3);
    EXPECT_EQ(counts[1], 8);
    EXPECT_EQ(counts[2], 1);
    // "Monitoring is on" goes after nine seconds. The run reads on meanwhile: the frame due
    // then (bad) is read once the window took the last, so one more is counted.
    m.f.scheduler.advance(MonitorPage::kMonitoringOnMs);
    page->wait_for_worker();
    EXPECT_FALSE(page->canvas()->find_text("Monitoring is on"));
    EXPECT_EQ(page->posture_counters()[1], 9);
    page->stop_monitoring();  // writes what the run counted since its last write
    EXPECT_EQ(day_row("2026-12-20"), "integer 3 integer 9");
}

// The audio alerts toggle governs the sound, the visual alerts toggle the raise; each switched
// on again in the middle of a bad stretch gives its part at the next bad tick. Both pages.
TEST(MonitorPage, AudioTogglesTheSoundVisualTheRaiseEachOnItsOwn) {
    struct Case {
        bool audio, visual;  // the toggles during the first bad ticks
    };
    for (const Case k :
         {Case{true, true}, Case{false, true}, Case{true, false}, Case{false, false}})
        for (bool corporate : {false, true}) {
            SCOPED_TRACE(testing::Message()
                         << "audio " << k.audio << " visual " << k.visual
                         << (corporate ? " CorporateMonitorPage" : " MonitorPage"));
            MonitorFixture m;
            m.use_scenes();
            auto page = corporate
                            ? std::unique_ptr<MonitorPage>(m.make_page<CorporateMonitorPage>())
                            : m.make_page();
            if (!k.audio) page->toggle_click(MonitorPage::AudioAlerts);  // off: no click sound
            if (!k.visual) page->toggle_click(MonitorPage::VisualAlerts);
            EXPECT_EQ(page->audio_alerts_enabled(), k.audio);
            EXPECT_EQ(page->toggle_on(MonitorPage::VisualAlerts), k.visual);
            EXPECT_TRUE(m.f.sound.played.empty());
            m.scenes->scene = SceneCameras::Bad;
            m.start(*page);
            m.ticks(4);
            EXPECT_EQ(m.alerts(), k.audio ? 1u : 0u);
            EXPECT_EQ(m.controller.raises, k.visual ? 1 : 0);
            test::CaptureStdout out;
            if (!k.audio) page->toggle_click(MonitorPage::AudioAlerts);  // on: the click
            if (!k.visual) page->toggle_click(MonitorPage::VisualAlerts);
            if (!k.audio || !k.visual) {
                EXPECT_TRUE(m.f.sound.played.back().ends_with("posturemassets/frame0/toggle.wav"));
                EXPECT_TRUE(out.contains("Attempting to play sound from: "));
            }
            m.ticks(1);  // what was off comes now, what was on is not given twice
            EXPECT_EQ(m.alerts(), 1u);
            EXPECT_EQ(m.controller.raises, 1);
            page->stop_monitoring();
        }
}

// Each instruction stays at least five seconds whatever the next verdicts are; then the
// posture of the moment brings its own text, which stays while the posture stays and goes
// fifteen seconds after it was drawn.
TEST(MonitorPage, EachInstructionStaysAtLeastFiveSecondsAndGoesAfterFifteen) {
    const QString good = "Good job now maintain a healthy posture";
    const QString bad = "Bad posture detected! Please correct your\nposture.";
    const QString unknown = "Posture not recognized. Please adjust your\nposition.";
    const int hold_ticks = MonitorPage::kInstructionMinMs / MonitorPage::kTickMs;  // 166
    MonitorFixture m;
    m.use_scenes();
    auto page = m.make_page();
    m.start(*page);  // a good tick draws the good text
    const ui::ItemId first = page->current_instruction_text_id();
    EXPECT_EQ(instruction(*page), good);
    m.scenes->scene = SceneCameras::Bad;
    m.ticks(hold_ticks);  // 4980 ms of bad ticks: the good text is held
    EXPECT_EQ(page->current_instruction_text_id(), first);
    EXPECT_EQ(instruction(*page), good);
    m.ticks(1);  // 5010 ms: held no longer, the bad posture of the moment is told
    EXPECT_EQ(instruction(*page), bad);
    const ui::ItemId told = page->current_instruction_text_id();
    m.scenes->scene = SceneCameras::Other;
    m.ticks(hold_ticks);
    EXPECT_EQ(page->current_instruction_text_id(), told);
    m.scenes->scene = SceneCameras::Bad;  // the posture it tells again: it stays
    m.ticks(300);
    EXPECT_EQ(page->current_instruction_text_id(), told);
    // Fifteen seconds after it was drawn it goes, and the same posture does not redraw it.
    m.ticks(MonitorPage::kInstructionMs / MonitorPage::kTickMs - hold_ticks - 300);
    EXPECT_EQ(page->current_instruction_text_id(), 0);
    m.ticks(10);
    EXPECT_EQ(page->current_instruction_text_id(), 0);
    m.scenes->scene = SceneCameras::Other;  // a new posture is told at once
    m.ticks(1);
    EXPECT_EQ(instruction(*page), unknown);
    // The run's end takes its instruction with it; the counters count every tick.
    page->stop_monitoring();
    EXPECT_EQ(page->current_instruction_text_id(), 0);
    EXPECT_EQ(page->posture_counters()[0], 1);
    EXPECT_EQ(m.f.scheduler.pending(), 0u);
}

// A kind's text is drawn at most twenty times in the page's life, over runs.
TEST(MonitorPage, EachInstructionKindIsDrawnAtMostTwentyTimes) {
    MonitorFixture m;
    m.use_scenes();
    auto page = m.make_page();
    int good_texts = 0;
    for (int run = 0; run < 22; ++run) {
        m.scenes->scene = SceneCameras::Good;
        m.start(*page);
        good_texts += instruction(*page) == "Good job now maintain a healthy posture";
        page->stop_monitoring();
    }
    EXPECT_EQ(good_texts, MonitorPage::kInstructionLimit);
    m.scenes->scene = SceneCameras::Bad;
    m.start(*page);
    EXPECT_EQ(instruction(*page), "Bad posture detected! Please correct your\nposture.");
    page->stop_monitoring();
}

TEST(MonitorPage, MidnightStartsTheNewDaysRowAndUnknownTicksOpenItWithTextZeros) {
    MonitorFixture m;
    m.use_scenes();
    auto page = m.make_page();
    m.f.clock.set_local(2026, 12, 20, 23, 59, 59);
    m.scenes->scene = SceneCameras::Other;
    m.start(*page);
    EXPECT_EQ(day_row("2026-12-20"), "text 0 text 0");
    m.scenes->scene = SceneCameras::Good;
    m.ticks(2);
    m.f.clock.set_local(2026, 12, 21, 0, 0, 0);
    m.scenes->scene = SceneCameras::Bad;
    m.ticks(3);
    EXPECT_EQ(day_row("2026-12-20"), "integer 2 integer 0");  // written at the day change
    page->stop_monitoring();
    EXPECT_EQ(day_row("2026-12-21"), "integer 0 integer 3");
}

// The run writes its counts once a second: what it counted since is written when the screen
// locks (the run pauses), as when it stops.
TEST(MonitorPage, ScreenLockWritesWhatTheRunCounted) {
    MonitorFixture m;
    m.use_scenes();
    auto page = m.make_page();
    m.scenes->scene = SceneCameras::Good;
    m.start(*page);
    m.ticks(3);
    page->set_screen_locked(true);
    EXPECT_TRUE(page->paused());
    EXPECT_EQ(page->posture_counters()[0], 4);
    EXPECT_EQ(day_row("2026-12-20"), "integer 4 integer 0");
    page->set_screen_locked(false);
    page->stop_monitoring();
}

TEST(MonitorPage, StopAddsTheRunsSecondsOnceAndRefreshesTheFamilysDashboard) {
    struct Case {
        const char* record;
        double expected;
    };
    for (const Case& c :
         {Case{R"({"email":"a@b.c"})", 12.5}, Case{R"({"elapsed_time":null})", 12.5},
          Case{R"({"elapsed_time":100.25})", 112.75}}) {
        MonitorFixture m;
        m.use_scenes(160, 120, /*with_references=*/false);  // the preview alone still times
        auto page = m.make_page();
        auto record = std::make_shared<Json>(Json::parse(c.record));
        page->update_user_data(record);
        test::CaptureStdout out;
        m.start(*page);
        EXPECT_TRUE(
            out.contains("Please capture good and bad posture frames before starting monitoring."));
        m.ticks(3);
        // The part of the 320x240 picture that the 280x190 area shows.
        EXPECT_EQ(page->webcam_label()->picture().size(), QSize(280, 190));
        EXPECT_EQ(page->posture_counters()[0] + page->posture_counters()[1], 0);
        m.f.clock.advance(std::chrono::milliseconds(12'500));
        page->stop_monitoring();
        EXPECT_DOUBLE_EQ((*record)["elapsed_time"].get<double>(), c.expected) << c.record;
        EXPECT_TRUE(out.contains("Monitoring stopped"));
        std::ifstream file(".user_data.json");
        const Json written = Json::parse(file);
        EXPECT_DOUBLE_EQ(written["elapsed_time"].get<double>(), c.expected);
        ASSERT_EQ(m.dashboard.records.size(), 1u);
        EXPECT_EQ(m.dashboard.records[0], record);  // the shared record, not a copy
        EXPECT_FALSE(page->has_camera());
        EXPECT_FALSE(page->webcam_label());
        // A second stop without a new start adds nothing.
        m.f.clock.advance(std::chrono::milliseconds(5'000));
        page->stop_monitoring();
        EXPECT_DOUBLE_EQ((*record)["elapsed_time"].get<double>(), c.expected);
        EXPECT_EQ(m.dashboard.records.size(), 1u);
        EXPECT_EQ(m.f.scheduler.pending(), 0u);
    }
}

TEST(MonitorPage, CorporateStopRefreshesTheCorporateDashboardAndStreakOpensTheRewardPage) {
    MonitorFixture m;
    m.use_scenes();
    auto page = m.make_page<CorporateMonitorPage>();
    m.start(*page);
    page->stop_monitoring();
    EXPECT_EQ(m.dashboard.records.size(), 0u);
    EXPECT_EQ(m.dashboard_cor.records.size(), 1u);
    test::CaptureStdout out;
    page->findChild<ui::RoundedButton*>("Check Streak")->invoke();
    EXPECT_TRUE(out.contains("Opening reward page..."));
    EXPECT_EQ(m.controller.shown, std::vector<PageKind>{PageKind::RewardPage});
}

TEST(MonitorPage, BothPagesJudgeByThePostureMethodSetting) {
    struct Case {
        const char* value;  // nullptr: not set
        MatchMethod method;
    };
    const Case cases[] = {{nullptr, MatchMethod::Nearest},    {"nearest", MatchMethod::Nearest},
                          {"described", MatchMethod::Fast},   {" Described ", MatchMethod::Fast},
                          {"template", MatchMethod::Nearest},  // not a value: the default
                          {"", MatchMethod::Nearest}};
    for (const Case& c : cases) {
        MonitorFixture m;
        if (c.value) m.f.settings.set(setting::posture_method, c.value);
        auto individual = m.make_page();
        auto corporate = m.make_page<CorporateMonitorPage>();
        const char* shown = c.value ? c.value : "(unset)";
        EXPECT_EQ(individual->run().method(), c.method) << shown;
        EXPECT_EQ(corporate->run().method(), c.method) << shown;
        // The shared references are made for that method (the nearest one keeps no grey).
        EXPECT_EQ(individual->shared_references(), corporate->shared_references()) << shown;
        EXPECT_EQ(individual->references().method(), c.method) << shown;
    }
}

TEST(MonitorPage, StopBeforeAnyStartAddsNothingAndWritesNoFile) {
    MonitorFixture m;
    auto page = m.make_page();
    page->stop_monitoring();
    EXPECT_FALSE(std::filesystem::exists(".user_data.json"));
    EXPECT_TRUE(m.dashboard.records.empty());
}

TEST(MonitorPage, StartWhileRunningOpensNoSecondCameraAndRestartsNothing) {
    MonitorFixture m;
    m.use_scenes();
    auto page = m.make_page();
    test::CaptureStdout out;
    m.start(*page);
    m.ticks(2);
    const int opens = m.scenes->opens;
    const auto started = page->start_time();
    m.f.clock.advance(std::chrono::seconds(3));
    page->canvas()->press(864, 566);  // the dashboards' shortcut
    page->wait_for_worker();
    EXPECT_EQ(m.scenes->opens, opens);
    EXPECT_EQ(page->start_time(), started);
    EXPECT_EQ(out.count_line("Starting real-time posture comparison..."), 1);
    m.ticks(2);
    EXPECT_EQ(page->posture_counters()[0], 5);
    page->stop_monitoring();
    // After a stop, the next press starts a new run.
    page->canvas()->press(864, 566);
    page->wait_for_worker();
    EXPECT_EQ(out.count_line("Starting real-time posture comparison..."), 2);
    page->stop_monitoring();
}

TEST(MonitorPage, CameraThatDoesNotOpenLeavesTheEmptyPreviewAndNoStartTime) {
    MonitorFixture m;  // camera 0 opens nothing
    auto page = m.make_page();
    test::CaptureStdout out;
    m.start(*page);
    EXPECT_TRUE(out.contains("Error: Could not open webcam with index 0"));
    EXPECT_FALSE(page->start_time());
    EXPECT_TRUE(page->webcam_label());
    EXPECT_FALSE(page->run_active());
}

TEST(MonitorPage, CaptureDuringMonitoringEndsBothLoopsAndTheNextStopStillAddsTheTime) {
    MonitorFixture m;
    m.use_scenes();
    m.scenes->exclusive = true;  // the capture gets the camera only once the run let it go
    auto page = m.make_page();
    m.start(*page);
    m.ticks(3);
    test::CaptureStdout out;
    page->findChild<ui::RoundedButton*>("Capture Good Posture")->invoke();
    EXPECT_TRUE(out.contains("Capturing Good Posture posture frames..."));
    EXPECT_EQ(m.f.dialogs.last().title, "Success");
    EXPECT_EQ(m.f.dialogs.last().text, "Good Posture Captured");
    EXPECT_EQ(m.f.scheduler.paused_ms(), 500);
    EXPECT_EQ(page->references().good_count(), 2u);
    EXPECT_FALSE(page->webcam_label());
    const auto counts = page->posture_counters();
    m.ticks(5);
    EXPECT_EQ(page->posture_counters(), counts);
    EXPECT_FALSE(page->run_active());
    EXPECT_FALSE(page->has_camera());  // the run gave its camera to the capture
    m.f.clock.advance(std::chrono::seconds(4));
    page->stop_monitoring();
    EXPECT_GT((*page->user_data())["elapsed_time"].get<double>(), 3.9);
}

TEST(MonitorPage, CaptureBadPostureStoresFiveFramesAndWithoutACameraSaysNoPictureCame) {
    {
        MonitorFixture m;
        m.use_scenes(160, 120, false);
        auto page = m.make_page();
        page->capture_bad_posture();
        EXPECT_EQ(page->references().bad_count(), 5u);
        EXPECT_TRUE(std::filesystem::exists("captured_frames/bad_posture_frame_4.png"));
        EXPECT_EQ(m.f.scheduler.paused_ms(), 2500);
        EXPECT_EQ(m.f.dialogs.last().title, "Success");
        EXPECT_EQ(m.f.dialogs.last().text, "Bad Posture Captured");  // a full capture: as ever
    }
    // No camera: an error box, not success.
    {
        const int camera = 0;
        MonitorFixture m;
        auto page = m.make_page();
        test::CaptureStdout out;
        page->capture_bad_posture();
        page->capture_good_posture();
        EXPECT_TRUE(out.contains("Error capturing frame for Bad Posture posture."));
        EXPECT_FALSE(out.contains("captured and saved"));
        ASSERT_EQ(m.f.dialogs.count(), 2u);
        for (const auto& box : m.f.dialogs.boxes()) {
            EXPECT_EQ(box.title, "Error");
            EXPECT_EQ(box.text, "No picture came from camera " + std::to_string(camera + 1) +
                                    ". Check that it is connected and not used by another "
                                    "program, or choose another with Switch Webcam.");
        }
        EXPECT_EQ(page->references().bad_count(), 0u);
        EXPECT_FALSE(std::filesystem::exists("captured_frames/bad_posture_frame_0.png"));
        EXPECT_FALSE(page->webcam_label());
    }
}

namespace {
// A camera that delivers three pictures and then none.
struct ThreePictures : CameraFactory {
    struct Feed : Camera {
        int left = 3;
        bool is_opened() const override { return true; }
        bool read(cv::Mat& out) override {
            if (left-- <= 0) return false;
            out = test::bad_scene();
            return true;
        }
        void release() override {}
    };
    std::unique_ptr<Camera> open(int) override { return std::make_unique<Feed>(); }
};
}  // namespace

// A camera that stops delivering within a capture: the success box says how many were kept.
TEST(MonitorPage, ACaptureCutShortSaysHowManyPicturesWereKept) {
    MonitorFixture m;
    ThreePictures cameras;
    m.f.services.cameras = &cameras;
    auto page = m.make_page();
    page->capture_bad_posture();
    EXPECT_EQ(page->references().bad_count(), 3u);
    EXPECT_EQ(m.f.dialogs.last().title, "Success");
    EXPECT_EQ(m.f.dialogs.last().text, "Bad Posture Captured\n3 of 5 pictures kept");
}

TEST(MonitorPage, TickThatCannotClassifyEndsTheLoopWithALine) {
    MonitorFixture m;
    m.use_scenes(80, 60, false);
    test::write_references(test::good_scene(160, 120), test::bad_scene(160, 120));  // too large
    auto page = m.make_page();
    test::CaptureStdout out;
    m.start(*page);
    EXPECT_TRUE(out.contains("Error classifying frame during monitoring: "));
    m.ticks(3);
    EXPECT_EQ(page->posture_counters(), (std::array<int, 3>{0, 0, 0}));
    page->stop_monitoring();
}

TEST(MonitorPage, WithoutAudioOutputMonitoringRunsSilentlyAndSaysSoOnce) {
    MonitorFixture m;
    m.use_scenes();
    m.f.sound.available = false;
    m.scenes->scene = SceneCameras::Bad;
    auto page = m.make_page();
    test::CaptureStdout out;
    for (int run = 0; run < 2; ++run) {
        m.start(*page);
        m.ticks(2);
        page->stop_monitoring();
    }
    EXPECT_EQ(out.count_line("No audio output: monitoring runs without sound."), 1);
    EXPECT_TRUE(m.f.sound.played.empty());
    EXPECT_EQ(page->posture_counters()[1], 6);
    EXPECT_EQ(m.controller.raises, 2);  // the window still comes to the front
}

TEST(MonitorPage, TogglesSwitchPicturesAndTheBreakReminderAndClickOnlyOnTheWayOn) {
    MonitorFixture m;
    auto page = m.make_page();
    const QImage off = asset("image_25.png").convertToFormat(QImage::Format_ARGB32);
    auto picture = [&](int t) {
        return page->canvas()
            ->image(page->toggle_item(t))
            .toImage()
            .convertToFormat(QImage::Format_ARGB32);
    };
    for (int t : {0, 1, 2, 3}) {
        EXPECT_TRUE(page->toggle_on(t));
        page->canvas()->press(607.62, page->canvas()->position(page->toggle_item(t)).y());
        EXPECT_FALSE(page->toggle_on(t));
        EXPECT_EQ(picture(t), off);
    }
    EXPECT_EQ(m.breaks.stops, 1);
    EXPECT_TRUE(m.f.sound.played.empty());
    for (int t : {0, 1, 2, 3}) page->toggle_click(t);
    EXPECT_EQ(m.breaks.starts, 1);
    EXPECT_EQ(m.f.sound.played.size(), 4u);
    EXPECT_EQ(picture(MonitorPage::VisualAlerts),
              asset("image_17.png").convertToFormat(QImage::Format_ARGB32));
    EXPECT_TRUE(page->audio_alerts_enabled());
}

TEST(MonitorPage, RealWindowBreakTogglesOfBothPagesDriveTheOneReminder) {
    test::AppFixture f;
    ApplicationWindow w(f.services);
    auto* individual = w.page_as<MonitorPage>(PageKind::MonitorPage);
    auto* corporate = w.page_as<CorporateMonitorPage>(PageKind::CorporateMonitorPage);
    ASSERT_TRUE(individual && corporate);
    individual->toggle_click(MonitorPage::BreakAlerts);
    EXPECT_FALSE(w.ba_timer().timer_flag());
    corporate->toggle_click(MonitorPage::BreakAlerts);  // still shows on: stops again
    EXPECT_FALSE(corporate->toggle_on(MonitorPage::BreakAlerts));
    EXPECT_FALSE(w.ba_timer().timer_flag());
    EXPECT_EQ(f.scheduler.due_in(w.ba_timer().pending()), -1);
    corporate->toggle_click(MonitorPage::BreakAlerts);
    EXPECT_TRUE(w.ba_timer().timer_flag());
    EXPECT_EQ(f.scheduler.due_in(w.ba_timer().pending()), BreakAlarm::interval);
}

// Pixels of the verdict's caption colour (good #008000, bad #ff7f0e, unknown white) near
// the top-left corner of what the preview area shows.
int caption_pixels(const MonitorPage& page, const std::string& verdict) {
    const QImage shown =
        page.webcam_label()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QColor want = verdict == "Good Posture"  ? QColor("#008000")
                        : verdict == "Bad Posture" ? QColor("#ff7f0e")
                                                   : QColor("#ffffff");
    int n = 0;
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 120; ++x) {
            const QColor c = shown.pixelColor(x, y);
            n += std::abs(c.red() - want.red()) < 24 && std::abs(c.green() - want.green()) < 24 &&
                 std::abs(c.blue() - want.blue()) < 24;
        }
    return n;
}

TEST(MonitorPage, WhileARunIsActiveEveryFrameShownCarriesItsCaptionAndOnlyTheRunReads) {
    MonitorFixture m;
    m.use_scenes(640, 480);
    auto page = m.make_page();
    test::CaptureStdout out;
    m.start(*page);
    EXPECT_EQ(m.scenes->opens, 1);  // one handle, the run's
    const SceneCameras::Scene scenes[] = {SceneCameras::Good, SceneCameras::Bad,
                                          SceneCameras::Other};
    for (int i = 0; i < 30; ++i) {
        m.scenes->scene = scenes[i / 10];
        m.ticks(1);
        ASSERT_TRUE(page->webcam_label());
        EXPECT_GT(caption_pixels(*page, page->last_verdict()), 30) << "frame " << i;
        EXPECT_EQ(page->update_frame_id(), 0u) << "no second painter";
    }
    EXPECT_EQ(m.scenes->opens, 1);
    page->stop_monitoring();
}

// A capture whose files cannot be written: an error box says what failed, the output line
// says it too, and the frame still serves as a reference until the application closes.
TEST(MonitorPage, ACaptureThatCannotBeSavedSaysWhatFailedAndKeepsTheFramesForThisRun) {
    struct Case {
        const char* name;
        std::function<void()> block;  // makes captured_frames unwritable
        const char* reason;
    };
    const bool root = ::geteuid() == 0;  // permissions do not stop root
    std::vector<Case> cases = {
        {"a file where the folder should be", [] { std::ofstream(store::kFramesFolder) << "x"; },
         "cannot create captured_frames"},
        {"a folder where the picture should be",
         [] { std::filesystem::create_directories("captured_frames/good_posture_frame_0.png"); },
         "cannot write captured_frames/good_posture_frame_0.png: Is a directory"},
    };
    if (!root)
        cases.push_back(
            {"a read-only folder",
             [] {
                 std::filesystem::create_directories(store::kFramesFolder);
                 std::filesystem::permissions(
                     store::kFramesFolder,
                     std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
             },
             "cannot write captured_frames/good_posture_frame_0.png: Permission denied"});
    for (const Case& c : cases) {
        MonitorFixture m;
        m.use_scenes(160, 120, /*with_references=*/false);
        c.block();
        auto page = m.make_page();
        test::CaptureStdout out;
        page->findChild<ui::RoundedButton*>("Capture Good Posture")->invoke();
        ASSERT_EQ(m.f.dialogs.count(), 1u) << c.name;
        EXPECT_EQ(m.f.dialogs.last().kind, "error") << c.name;
        EXPECT_EQ(m.f.dialogs.last().title, "Error") << c.name;
        EXPECT_NE(m.f.dialogs.last().text.find(c.reason), std::string::npos)
            << c.name << ": " << m.f.dialogs.last().text;
        EXPECT_TRUE(
            out.contains(std::string("Good posture frame captured but not saved: ") + c.reason))
            << c.name << ": " << out.text();
        EXPECT_FALSE(out.contains("Good posture frame captured and saved.")) << c.name;
        for (const auto& box : m.f.dialogs.boxes()) EXPECT_NE(box.title, "Success") << c.name;
        EXPECT_EQ(page->references().good_count(), 1u) << c.name;
        EXPECT_FALSE(std::filesystem::is_regular_file("captured_frames/good_posture_frame_0.png"));
        EXPECT_FALSE(page->webcam_label());
        std::filesystem::permissions(store::kFramesFolder, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add);
    }
}

TEST(MonitorPage, BothMonitorPagesClassifyAgainstOneReferenceSet) {
    test::AppFixture f;
    ApplicationWindow w(f.services);
    auto* individual = w.page_as<MonitorPage>(PageKind::MonitorPage);
    auto* corporate = w.page_as<CorporateMonitorPage>(PageKind::CorporateMonitorPage);
    ASSERT_TRUE(individual && corporate);
    EXPECT_EQ(individual->shared_references(), corporate->shared_references());
}

TEST(MonitorPage, TheLivePictureShowsItsCaption) {
    MonitorFixture m;
    m.use_scenes(640, 480);
    auto page = m.make_page();
    test::CaptureStdout out;
    m.start(*page);  // the worker's tick shows the captioned frame last
    ASSERT_TRUE(page->webcam_label());
    const QImage shown =
        page->webcam_label()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shown.size(), QSize(280, 190));
    // The green caption sits near the frame's top-left corner and must survive the cut.
    EXPECT_GT(caption_pixels(*page, "Good Posture"), 30);
    page->stop_monitoring();
}
