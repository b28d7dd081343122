/*
 * Builds the pictures, video files and cameras that the monitor tests run on. Synthetic scenes are
 * written out as short videos and, if asked for, as reference images; a camera factory then plays
 * those videos behind a single camera index. A shared scene number picks which video the next read
 * comes from, so a test can change what the camera sees while it stays open. The fixture wires
 * these into the services and starts a page's run.
 */
#include "monitor_fixture.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

namespace stavora::test {

// Brightness rises from left to right: at w = 640 it goes from 30 to 30 + 190 * 639 / 640 = 219.
cv::Mat good_scene(int w, int h) {
    cv::Mat m(h, w, CV_8UC3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) m.at<cv::Vec3b>(y, x) = cv::Vec3b::all(30 + 190 * x / w);
    return m;
}

cv::Mat bad_scene(int w, int h) {
    cv::Mat m(h, w, CV_8UC3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) m.at<cv::Vec3b>(y, x) = cv::Vec3b::all(30 + 190 * y / h);
    return m;
}

cv::Mat other_scene(int w, int h) {
    cv::Mat m(h, w, CV_8UC3);
    // At least 4, so a width below 8 can't make the divisor zero.
    const int s = std::max(4, w / 8);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            m.at<cv::Vec3b>(y, x) = cv::Vec3b::all(((x / s + y / s) % 2) ? 200 : 50);
    return m;
}

std::string write_video(const std::filesystem::path& file, const cv::Mat& scene, int frames) {
    cv::VideoWriter w(file.string(), cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 30, scene.size());
    // The fixed seed gives every call the same noise sequence, while frames within one video still
    // differ.
    cv::RNG rng(7);
    for (int i = 0; i < frames; ++i) {
        cv::Mat f = scene.clone();
        cv::Mat noise(f.size(), f.type());
        // The upper bound is exclusive, so noise adds 0 to 5 per channel.
        rng.fill(noise, cv::RNG::UNIFORM, 0, 6);
        f += noise;
        w.write(f);
    }
    return file.string();
}

void write_references(const cv::Mat& good, const cv::Mat& bad, int bad_count) {
    std::filesystem::create_directories("captured_frames");
    cv::imwrite("captured_frames/good_posture_frame_0.png", good);
    for (int i = 0; i < bad_count; ++i)
        cv::imwrite("captured_frames/bad_posture_frame_" + std::to_string(i) + ".png", bad);
}

namespace {
// Holds references to the factory's counters, so the factory must outlive it. Each read advances
// just the selected video; the others keep their place.
class SceneCamera : public Camera {
  public:
    SceneCamera(std::vector<std::unique_ptr<Camera>> cams, std::atomic<int>& scene,
                std::atomic<int>& open_now)
        : cams_(std::move(cams)), scene_(scene), open_now_(open_now) {
        ++open_now_;
    }
    ~SceneCamera() override { release(); }
    bool is_opened() const override { return open_; }
    bool read(cv::Mat& frame) override { return open_ && cams_[scene_.load()]->read(frame); }
    void release() override {
        // Guarded by open_, so a release followed by the destructor lowers the count once.
        if (open_) --open_now_;
        open_ = false;
        for (auto& c : cams_) c->release();
    }

  private:
    std::vector<std::unique_ptr<Camera>> cams_;
    std::atomic<int>& scene_;
    std::atomic<int>& open_now_;
    bool open_ = true;
};

class ClosedCamera : public Camera {
  public:
    bool is_opened() const override { return false; }
    bool read(cv::Mat&) override { return false; }
    void release() override {}
};
}  // namespace

std::unique_ptr<Camera> SceneCameras::open(int index) {
    // Refused attempts count too.
    ++opens;
    if (index != 0 || (exclusive && open_now > 0)) return std::make_unique<ClosedCamera>();
    OpenCvCameraFactory real(files_);
    std::vector<std::unique_ptr<Camera>> cams;
    for (std::size_t i = 0; i < files_.size(); ++i) cams.push_back(real.open(static_cast<int>(i)));
    return std::make_unique<SceneCamera>(std::move(cams), scene, open_now);
}

MonitorFixture::MonitorFixture() {
    f.services.sound = &sound;
    controller.pages[PageKind::Dashboard] = &dashboard;
    controller.pages[PageKind::CorporateDashboard] = &dashboard_cor;
    f.store.create_tables();
}

void MonitorFixture::use_scenes(int w, int h, bool with_references) {
    const auto dir = f.workdir.path();
    // The list order fixes the scene numbers: 0 good, 1 bad, 2 other.
    scenes = std::make_unique<SceneCameras>(
        std::vector<std::string>{write_video(dir / "good.avi", good_scene(w, h)),
                                 write_video(dir / "bad.avi", bad_scene(w, h)),
                                 write_video(dir / "other.avi", other_scene(w, h))});
    f.services.cameras = scenes.get();
    if (with_references) write_references(good_scene(w, h), bad_scene(w, h));
}

void MonitorFixture::start(MonitorPage& page) {
    page.toggle_monitoring();
    page.wait_for_worker();
}

std::size_t MonitorFixture::alerts() const {
    std::size_t n = 0;
    for (const auto& p : f.sound.played) n += p.ends_with("bad_posture_alert.wav");
    return n;
}

}  // namespace stavora::test
