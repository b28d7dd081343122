#pragma once
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "gui/monitor/MonitorPage.h"
#include "gui/monitor/break_alarm.h"
#include "gui/shell/controller.h"
#include "gui/shell/page.h"
#include "gui/ui/widgets.h"
#include "support/app_fixture.h"
#include "testing/recording_sound_player.h"

namespace stavora::test {

// Three grey scenes whose correlation with one another is about zero: the user sitting
// well, slumped, and out of the picture.
cv::Mat good_scene(int w = 160, int h = 120);
cv::Mat bad_scene(int w = 160, int h = 120);
cv::Mat other_scene(int w = 160, int h = 120);
// An MJPG .avi of `frames` copies of the scene (noise added so frames differ a little).
std::string write_video(const std::filesystem::path& file, const cv::Mat& scene, int frames = 6);
// captured_frames/ with one good and `bad` bad references of the given scenes.
void write_references(const cv::Mat& good, const cv::Mat& bad, int bad_count = 5);

// The main window as a page sees it, with a record of what was asked of it.
struct FakeController : Controller {
    QWidget window;
    std::map<PageKind, Page*> pages;
    std::vector<PageKind> shown;
    int raises = 0;
    void show_frame(PageKind k) override { shown.push_back(k); }
    Page* page(PageKind k) const override {
        auto it = pages.find(k);
        return it == pages.end() ? nullptr : it->second;
    }
    PageKind current_page() const override { return PageKind::StartPage; }
    QWidget* root() override { return &window; }
    void bring_to_front() override { ++raises; }
};

struct FakeBreaks : BreakSwitch {
    int starts = 0, stops = 0;
    void start_timer() override { ++starts; }
    void stop_timer() override { ++stops; }
};

// A page that keeps the records it is given (stands for the dashboards).
class RecordPage : public Page {
  public:
    RecordPage(Controller& c, Services& s) : Page(nullptr, c, s, QString()) {}
    void update_user_data(const UserRecord& r) override { records.push_back(r); }
    std::vector<UserRecord> records;
};

// Camera 0 looks at whichever scene the test puts in front of it, decoded from generated
// videos by the real OpenCV adapter; other indices open nothing.
class SceneCameras : public CameraFactory {
  public:
    enum Scene { Good = 0, Bad = 1, Other = 2 };
    SceneCameras(std::vector<std::string> videos) : files_(std::move(videos)) {}
    std::unique_ptr<Camera> open(int index) override;
    std::atomic<int> scene{Good};
    std::atomic<int> opens{0};
    std::atomic<int> open_now{0};        // handles opened and not yet released
    std::atomic<bool> exclusive{false};  // as a device: no second handle while one is open

  private:
    std::vector<std::string> files_;
};

// The recording player behind a lock: the worker initialises and plays while the window's
// thread clicks toggles.
struct LockedSound : SoundPlayer {
    explicit LockedSound(RecordingSoundPlayer& r) : inner(r) {}
    bool init() override {
        std::lock_guard l(mu);
        return inner.init();
    }
    bool load(const std::string& p) override {
        std::lock_guard l(mu);
        return inner.load(p);
    }
    void play() override {
        std::lock_guard l(mu);
        inner.play();
    }
    RecordingSoundPlayer& inner;
    std::mutex mu;
};

// A monitor page on manual time with fake surroundings.
struct MonitorFixture {
    AppFixture f;
    FakeController controller;
    FakeBreaks breaks;
    LockedSound sound{f.sound};
    RecordPage dashboard{controller, f.services};
    RecordPage dashboard_cor{controller, f.services};
    std::unique_ptr<SceneCameras> scenes;
    MonitorPage* page = nullptr;  // the page last made

    MonitorFixture();
    // Good, bad and other videos at the given size; references at `ref_w` x `ref_h`.
    void use_scenes(int w = 160, int h = 120, bool with_references = true);
    template <class P = MonitorPage>
    std::unique_ptr<P> make_page() {
        auto p = std::make_unique<P>(nullptr, controller, f.services, make_record(),
                                     &controller.window, &breaks);
        page = p.get();
        return p;
    }
    // Starts a run and serves the window's thread until its worker has finished.
    void start(MonitorPage& page);
    // Runs `n` ticks of 30 ms, each served until the run's thread has handed its frame over.
    void ticks(int n) {
        for (int i = 0; i < n; ++i) {
            f.scheduler.advance(MonitorPage::kTickMs);
            if (page) page->wait_for_worker();
        }
    }
    std::size_t alerts() const;
};

}  // namespace stavora::test
