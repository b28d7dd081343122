// The monitor page's comfort features on manual time: snooze, screen lock, away, the
// reference hint, the grace period, the raise and the notification.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <fstream>

#include "core/account/answers.h"
#include "core/store/posture_store.h"
#include "gui/ui/widgets.h"
#include "monitor/monitor_fixture.h"
#include "support/capture_stdout.h"

using namespace stavora;
using namespace stavora::test;

namespace {

// Counts the camera handles open now: a paused run must hold none.
class CountingCameras : public CameraFactory {
  public:
    explicit CountingCameras(CameraFactory& inner) : inner_(inner) {}
    std::unique_ptr<Camera> open(int index) override {
        auto cam = inner_.open(index);
        ++opens;
        if (cam->is_opened()) ++open_now;
        return std::make_unique<Counted>(std::move(cam), open_now);
    }
    std::atomic<int> open_now{0};
    std::atomic<int> opens{0};

  private:
    struct Counted : Camera {
        Counted(std::unique_ptr<Camera> c, std::atomic<int>& n) : inner(std::move(c)), n(n) {}
        ~Counted() override { release(); }
        bool is_opened() const override { return inner->is_opened(); }
        bool read(cv::Mat& f) override { return inner->read(f); }
        void release() override {
            if (inner->is_opened()) --n;
            inner->release();
        }
        std::unique_ptr<Camera> inner;
        std::atomic<int>& n;
    };
    CameraFactory& inner_;
};

struct RecordingNotifier : Notifier {
    std::vector<std::pair<std::string, std::string>> sent;
    void notify(const std::string& s, const std::string& b) override { sent.emplace_back(s, b); }
};

const QString kLocked = "Screen locked: the camera is off until it is unlocked.";
const QString kAway = "No one in view: counting paused until you are back.";
const QString kHint = "The references may not fit any more: capture good and bad posture again.";

struct Comfort {
    MonitorFixture m;
    std::unique_ptr<CountingCameras> cameras;
    std::unique_ptr<MonitorPage> page;
    RecordingNotifier notifier;
    UserRecord record = std::make_shared<Json>(Json::object());

    // Settings are read when the page is built.
    explicit Comfort(std::vector<std::pair<const char*, const char*>> settings = {}) {
        m.use_scenes();
        cameras = std::make_unique<CountingCameras>(*m.f.services.cameras);
        m.f.services.cameras = cameras.get();
        m.f.services.notifier = &notifier;
        for (auto& [k, v] : settings) m.f.settings.set(k, v);
        page = m.make_page();
        page->update_user_data(record);
    }
    ~Comfort() { page.reset(); }
    void scene(SceneCameras::Scene s) { m.scenes->scene = s; }
    // Seconds of wall clock and virtual time, a second at a time (one frame each while a
    // run is on).
    void pass(int seconds) {
        for (int i = 0; i < seconds; ++i) {
            m.f.clock.advance(std::chrono::seconds(1));
            m.f.scheduler.advance(1000);
            page->wait_for_worker();
        }
    }
    QString comfort_text() const { return page->canvas()->text(page->comfort_text_item()); }
    QString hint() const { return page->canvas()->text(page->reference_hint_item()); }
    int frames() const {
        auto c = page->posture_counters();
        return c[0] + c[1] + c[2];
    }
    double elapsed() const { return (*record)["elapsed_time"].get<double>(); }
    long long stored_good() const {
        auto day = m.f.store.read_day("2026-12-20");
        return day.ok && day.value ? day.value->good_count : -1;
    }
    // The camera the run's thread held is released once that thread is over.
    int cameras_open_after_join() {
        page->join_run();
        return cameras->open_now;
    }
};

}  // namespace

TEST(Snooze, PausesWithTheCameraReleasedShowsTimeLeftAndResumesByItself) {
    Comfort c;
    test::CaptureStdout out;
    c.m.start(*c.page);
    c.pass(10);
    EXPECT_EQ(c.frames(), 11);
    EXPECT_EQ(c.stored_good(), 11);

    ASSERT_TRUE(c.page->snooze(SnoozeChoice::Minutes15));
    EXPECT_TRUE(out.contains("Monitoring paused until 2026-12-20 12:15:10"));
    EXPECT_TRUE(c.page->paused());
    EXPECT_TRUE(c.page->monitoring());
    EXPECT_FALSE(c.page->has_camera());
    EXPECT_EQ(c.page->webcam_label(), nullptr);
    EXPECT_EQ(c.cameras_open_after_join(), 0);
    EXPECT_EQ(c.comfort_text(), "Paused: monitoring resumes in 15:00");
    EXPECT_EQ(c.page->pause_button()->text(), "Resume now");

    c.pass(60);
    EXPECT_EQ(c.comfort_text(), "Paused: monitoring resumes in 14:00");
    c.pass(839);
    EXPECT_EQ(c.comfort_text(), "Paused: monitoring resumes in 0:01");
    EXPECT_EQ(c.frames(), 11);  // nothing read or counted while paused
    EXPECT_EQ(c.stored_good(), 11);
    EXPECT_EQ(c.cameras->opens, 1);

    c.pass(1);  // 15 minutes after the pause
    EXPECT_FALSE(c.page->paused());
    EXPECT_TRUE(out.contains("Monitoring resumed"));
    EXPECT_TRUE(c.page->run_active());
    EXPECT_EQ(c.cameras->opens, 2);
    EXPECT_NE(c.page->webcam_label(), nullptr);
    EXPECT_EQ(c.comfort_text(), "");
    EXPECT_EQ(c.page->pause_button()->text(), "Pause monitoring");
    c.pass(5);
    EXPECT_EQ(c.frames(), 17);
    EXPECT_EQ(c.stored_good(), 17);

    // The start time stays that of the user's start; the pause is not monitored time.
    c.page->stop_monitoring();
    EXPECT_DOUBLE_EQ(c.elapsed(), 15.0);
}

TEST(Snooze, StopWhilePausedAddsOnlyTheMonitoredTimeAndNothingResumesLater) {
    Comfort c;
    c.m.start(*c.page);
    c.pass(10);
    ASSERT_TRUE(c.page->snooze(SnoozeChoice::Minutes30));
    c.pass(60);
    c.page->stop_monitoring();
    EXPECT_DOUBLE_EQ(c.elapsed(), 10.0);
    EXPECT_FALSE(c.page->monitoring());
    EXPECT_FALSE(c.page->snoozer().active());
    EXPECT_EQ(c.comfort_text(), "");
    c.pass(1800);
    EXPECT_EQ(c.cameras->opens, 1);
    EXPECT_FALSE(c.page->run_active());
}

// A sign-out ends a run as a stop does, whether it runs or is paused: the camera goes, the
// pause ends, its time is the signed-out user's, and nothing resumes for the next user.
TEST(SignOut, EndsARunRunningOrPausedAndNothingResumesLater) {
    for (const bool paused : {false, true}) {
        SCOPED_TRACE(paused ? "paused" : "running");
        Comfort c;
        test::CaptureStdout out;
        c.m.start(*c.page);
        c.pass(10);
        if (paused) {
            ASSERT_TRUE(c.page->snooze(SnoozeChoice::Minutes15));
            c.pass(60);
        }
        if (!paused) {
            ASSERT_EQ(c.cameras->open_now, 1);
        }
        const UserRecord signed_out = c.record;
        c.page->sign_out();
        EXPECT_TRUE(out.contains("Monitoring stopped"));
        EXPECT_FALSE(c.page->monitoring());
        EXPECT_FALSE(c.page->paused());
        EXPECT_FALSE(c.page->snoozer().active());
        EXPECT_EQ(c.page->webcam_label(), nullptr);
        EXPECT_EQ(c.cameras_open_after_join(), 0);
        EXPECT_EQ(c.comfort_text(), "");
        EXPECT_DOUBLE_EQ((*signed_out)["elapsed_time"].get<double>(), 10.0);
        EXPECT_NE(c.page->user_data(), signed_out);
        EXPECT_EQ(text_member(*c.page->user_data(), "email"), "");
        // Past the pause's end: no run starts by itself.
        c.pass(16 * 60);
        EXPECT_EQ(c.cameras->opens, 1);
        EXPECT_FALSE(c.page->run_active());
        EXPECT_FALSE(out.contains("Monitoring resumed"));
    }
}

TEST(Snooze, ChoicesFromTheMenuTheButtonResumesAndAStartWhilePausedResumes) {
    Comfort c;
    EXPECT_FALSE(c.page->snooze(SnoozeChoice::Minutes15));  // nothing to pause
    EXPECT_FALSE(c.page->paused());

    QStringList labels;
    for (QAction* a : c.page->pause_menu()->actions()) labels << a->text();
    EXPECT_EQ(labels,
              (QStringList{"Pause 15 min", "Pause 30 min", "Pause 1 h", "Pause until tomorrow"}));

    c.m.start(*c.page);
    struct Case {
        int action;
        long long seconds_left;
    };
    // The clock stands at 12:00 on 2026-12-20: tomorrow is 20 hours away at 08:00.
    for (const Case& k : {Case{0, 900}, Case{1, 1800}, Case{2, 3600}, Case{3, 20 * 3600}}) {
        c.page->pause_menu()->actions()[k.action]->trigger();
        EXPECT_TRUE(c.page->paused()) << k.action;
        EXPECT_EQ(c.page->snoozer().seconds_left(), k.seconds_left) << k.action;
        c.page->pause_button()->invoke();  // "Resume now"
        EXPECT_FALSE(c.page->paused()) << k.action;
        c.page->wait_for_worker();
    }
    c.page->snooze(SnoozeChoice::UntilTomorrow);
    EXPECT_EQ(c.comfort_text(), "Paused: monitoring resumes in 20:00:00");
    const auto start_time = c.page->start_time();
    c.pass(3);
    c.page->toggle_monitoring();  // the start control resumes a paused run
    EXPECT_FALSE(c.page->paused());
    EXPECT_EQ(c.page->start_time(), start_time);
    c.page->wait_for_worker();
    EXPECT_TRUE(c.page->run_active());
}

TEST(ScreenLock, PausesAndReleasesTheCameraUntilUnlockedAlsoAcrossASnooze) {
    Comfort c;
    test::CaptureStdout out;
    c.page->set_screen_locked(true);  // nothing runs: nothing to pause
    EXPECT_FALSE(c.page->paused());
    c.page->set_screen_locked(false);

    c.m.start(*c.page);
    c.pass(5);
    c.page->set_screen_locked(true);
    EXPECT_TRUE(out.contains("Screen locked: monitoring paused"));
    EXPECT_TRUE(c.page->paused());
    EXPECT_EQ(c.cameras_open_after_join(), 0);
    EXPECT_EQ(c.comfort_text(), kLocked);
    c.pass(100);
    EXPECT_EQ(c.frames(), 6);
    c.page->set_screen_locked(false);
    EXPECT_FALSE(c.page->paused());
    c.page->wait_for_worker();
    EXPECT_EQ(c.cameras->open_now, 1);

    // A snooze that runs out while the screen is locked waits for the unlock.
    c.page->snooze(SnoozeChoice::Minutes15);
    c.pass(60);
    c.page->set_screen_locked(true);
    c.pass(900);
    EXPECT_FALSE(c.page->snoozer().active());
    EXPECT_TRUE(c.page->paused());
    EXPECT_EQ(c.comfort_text(), kLocked);
    c.page->set_screen_locked(false);
    c.page->wait_for_worker();
    EXPECT_TRUE(c.page->run_active());
    c.pass(4);
    c.page->stop_monitoring();
    EXPECT_DOUBLE_EQ(c.elapsed(), 5.0 + 4);  // 100 s locked, 960 s paused: not monitored
}

TEST(ScreenLock, AStartWhileLockedWaitsForTheUnlockAndTimesFromThere) {
    Comfort c;
    c.page->set_screen_locked(true);
    c.page->toggle_monitoring();
    EXPECT_TRUE(c.page->paused());
    EXPECT_EQ(c.cameras_open_after_join(), 0);
    c.pass(50);
    c.page->set_screen_locked(false);
    c.page->wait_for_worker();
    ASSERT_TRUE(c.page->start_time());
    c.pass(7);
    c.page->stop_monitoring();
    EXPECT_DOUBLE_EQ(c.elapsed(), 7.0);
}

TEST(ScreenLock, SettingOffKeepsMonitoring) {
    Comfort c(
        std::vector<std::pair<const char*, const char*>>{{setting::pause_on_screen_lock, "off"}});
    c.m.start(*c.page);
    c.page->set_screen_locked(true);
    EXPECT_FALSE(c.page->paused());
    c.pass(3);
    EXPECT_EQ(c.frames(), 4);
}

TEST(Away, NobodyInViewPausesCountingAndTheTimeAwayIsNotMonitoredTime) {
    Comfort c;
    test::CaptureStdout out;
    c.m.start(*c.page);  // good at 0 s
    c.scene(SceneCameras::Other);
    c.pass(120);  // unrecognised since 1 s: not yet 120 s
    EXPECT_FALSE(c.page->away());
    EXPECT_EQ(c.page->posture_counters()[2], 120);
    c.pass(10);  // away from 121 s on
    EXPECT_TRUE(c.page->away());
    EXPECT_TRUE(out.contains("No one in view: counting paused"));
    EXPECT_EQ(c.comfort_text(), kAway);
    EXPECT_EQ(c.page->posture_counters()[2], 120);
    EXPECT_TRUE(c.page->has_camera());  // the camera tells when someone is back
    c.scene(SceneCameras::Good);
    c.pass(1);  // back at 131 s
    EXPECT_FALSE(c.page->away());
    EXPECT_EQ(c.comfort_text(), "");
    EXPECT_EQ(c.page->posture_counters()[0], 2);
    c.pass(4);
    c.page->stop_monitoring();
    EXPECT_DOUBLE_EQ(c.elapsed(), 135.0 - 10);
}

TEST(ReferenceCheck, AllUnknownOrAllBadAtTheStartSuggestsNewReferencesAsAText) {
    struct Case {
        SceneCameras::Scene scene;
        bool hint;
    };
    for (const Case& k : {Case{SceneCameras::Other, true}, Case{SceneCameras::Bad, true},
                          Case{SceneCameras::Good, false}}) {
        Comfort c;
        c.scene(k.scene);
        c.m.start(*c.page);
        c.pass(9);
        EXPECT_EQ(c.hint(), "") << k.scene;
        c.pass(1);
        EXPECT_EQ(c.hint(), k.hint ? kHint : "") << k.scene;
        EXPECT_TRUE(c.m.f.dialogs.boxes().empty()) << k.scene;  // no box
        c.page->stop_monitoring();
        EXPECT_EQ(c.hint(), "") << k.scene;
    }
}

TEST(BadPostureAlert, GraceRaiseAndNotificationFollowTheirSettings) {
    struct Case {
        std::vector<std::pair<const char*, const char*>> settings;
        int alert_at;  // seconds into the bad stretch; -1: none
        int raises;
        int notifications;
        bool audio_off = false;
        bool visual_off = false;
    };
    const std::vector<Case> cases = {
        {{}, 0, 1, 0},  // the plain coach: at once, raised, no notification
        {{{setting::alert_after_seconds, "3"}}, 3, 1, 0},
        {{{setting::raise_on_bad_posture, "off"}, {setting::notify_on_bad_posture, "on"}}, 0, 0, 1},
        {{{setting::notify_on_bad_posture, "on"}}, 0, 1, 1},
        // Audio alerts off: no sound, the visual part (raise, notification) still comes.
        {{{setting::notify_on_bad_posture, "on"}, {setting::alert_after_seconds, "2"}},
         -1,
         1,
         1,
         true},
        // Visual alerts off: the sound only, neither raise nor notification.
        {{{setting::notify_on_bad_posture, "on"}}, 0, 0, 0, false, true},
        {{{setting::notify_on_bad_posture, "on"}}, -1, 0, 0, true, true},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& k = cases[i];
        Comfort c(k.settings);
        if (k.audio_off) c.page->toggle_click(MonitorPage::AudioAlerts);
        if (k.visual_off) c.page->toggle_click(MonitorPage::VisualAlerts);
        c.m.start(*c.page);  // good
        c.scene(SceneCameras::Bad);
        for (int s = 0; s <= 5; ++s) {
            c.pass(1);
            const bool due = k.alert_at >= 0 && s >= k.alert_at;
            EXPECT_EQ(c.m.alerts(), due ? 1u : 0u) << i << " at " << s;
        }
        EXPECT_EQ(c.m.controller.raises, k.raises) << i;
        ASSERT_EQ(c.notifier.sent.size(), std::size_t(k.notifications)) << i;
        if (k.notifications) {
            EXPECT_EQ(c.notifier.sent[0],
                      (std::pair<std::string, std::string>{"Bad posture detected!",
                                                           "Please correct your posture."}));
        }
        // Counting does not wait for the grace period.
        EXPECT_EQ(c.page->posture_counters()[1], 6) << i;
    }
}
