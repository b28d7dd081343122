/*
 * Opens video sources through OpenCV, selected by index from a list of texts. parse_sources()
 * turns one semicolon-separated text into such a list, and open() treats each entry as a device
 * number, a stream URL or a file. An index beyond the list is used as the device number itself.
 * open() returns a Camera object even when the source did not open, so callers have to ask
 * is_opened().
 */
#include "platform/camera.h"

#include <cctype>
#include <opencv2/videoio.hpp>

namespace stavora {
namespace {

// Digits only: "0" is a device, while "-1" or "cam0" is handled as a path.
bool is_device_number(const std::string& s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

bool is_stream(const std::string& s) { return s.find("://") != std::string::npos; }

class OpenCvCamera : public Camera {
public:
    OpenCvCamera(const std::string& source, int device) {
        if (device >= 0) {
            cap_.open(device);
        } else if (source.empty()) {
            // An empty entry stands for a gap in the numbering: nothing to open.
        } else {
            loops_ = !is_stream(source);
            cap_.open(source, cv::CAP_ANY);
        }
    }
    bool is_opened() const override { return cap_.isOpened(); }
    bool read(cv::Mat& frame) override {
        if (!cap_.isOpened()) return false;
        if (cap_.read(frame) && !frame.empty()) return true;
        // Only file sources rewind; a stream that delivers no frame reports failure at once.
        if (!loops_) return false;
        // A file that ended starts again from its first frame.
        cap_.set(cv::CAP_PROP_POS_FRAMES, 0);
        // One retry only, so a file that yields no frame even from its start returns false instead
        // of looping forever.
        return cap_.read(frame) && !frame.empty();
    }
    void release() override { cap_.release(); }

private:
    cv::VideoCapture cap_;
    bool loops_ = false;
};

}  // namespace

OpenCvCameraFactory::OpenCvCameraFactory(std::vector<std::string> sources)
    : sources_(std::move(sources)) {}

std::unique_ptr<Camera> OpenCvCameraFactory::open(int index) {
    if (index >= 0 && static_cast<std::size_t>(index) < sources_.size()) {
        const std::string& s = sources_[index];
        if (is_device_number(s)) return std::make_unique<OpenCvCamera>("", std::stoi(s));
        return std::make_unique<OpenCvCamera>(s, -1);
    }
    // A negative index arrives in the constructor as a negative device with an empty source, so
    // nothing is opened.
    return std::make_unique<OpenCvCamera>("", index);
}

std::vector<std::string> OpenCvCameraFactory::parse_sources(const std::string& value) {
    std::vector<std::string> out;
    std::size_t start = 0;
    // The <= gives a separator at the very end its own empty entry. "0; ;a.mp4" becomes "0", "",
    // "a.mp4", so a.mp4 keeps index 2; "0;" becomes "0", "" and the trailing empty entry is
    // dropped after the loop.
    while (start <= value.size()) {
        std::size_t end = value.find(';', start);
        if (end == std::string::npos) end = value.size();
        std::string entry = value.substr(start, end - start);
        // Trim blanks around an entry; an empty entry keeps its place (it opens nothing).
        auto b = entry.find_first_not_of(" \t");
        auto e = entry.find_last_not_of(" \t");
        out.push_back(b == std::string::npos ? std::string() : entry.substr(b, e - b + 1));
        start = end + 1;
    }
    while (!out.empty() && out.back().empty()) out.pop_back();
    return out;
}

}  // namespace stavora
