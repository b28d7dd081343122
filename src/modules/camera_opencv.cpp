// The camera adapter over cv::VideoCapture, built as a module that the application loads at
// its first camera open: OpenCV's video and picture modules bring some 160 libraries, which
// the window's start-up and a session that never opens a camera then do without.
#include <algorithm>
#include <cstring>
#include <opencv2/videoio.hpp>

#include "core/platform/camera.h"

namespace stavora {
namespace {

class OpenCvCamera : public Camera {
  public:
    OpenCvCamera(const char* source, int device, bool loops)
        : loops_(loops), live_(device >= 0 || (source && std::strstr(source, "://"))) {
        if (device >= 0)
            cap_.open(device);
        else if (source && *source)
            cap_.open(source, cv::CAP_ANY);
        // Otherwise a gap in the numbering: nothing to open.
    }
    bool is_opened() const override { return cap_.isOpened(); }
    bool read(cv::Mat& frame) override {
        if (!cap_.isOpened()) return false;
        if (cap_.read(frame) && !frame.empty()) return true;
        if (!loops_) return false;
        // A file that ended starts again from its first frame.
        cap_.set(cv::CAP_PROP_POS_FRAMES, 0);
        return cap_.read(frame) && !frame.empty();
    }
    double frames_per_second() const override {
        return cap_.isOpened() && !live_ ? std::max(0.0, cap_.get(cv::CAP_PROP_FPS)) : 0.0;
    }
    bool paced_by_source() const override { return live_; }
    void release() override { cap_.release(); }

  private:
    cv::VideoCapture cap_;
    bool loops_ = false;
    bool live_ = false;
};

}  // namespace
}  // namespace stavora

extern "C" __attribute__((visibility("default"))) stavora::Camera* stavora_open_camera(
    const char* source, int device, int loops) {
    try {
        return new stavora::OpenCvCamera(source, device, loops != 0);
    } catch (...) {
        return nullptr;
    }
}
