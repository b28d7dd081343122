#include "core/platform/camera.h"

#include <dlfcn.h>

#include <cctype>

#include "core/platform/console.h"
#include "core/platform/paths.h"

namespace stavora {
namespace {

// Files, sequences and streams over FFmpeg alone; devices over OpenCV's video module, whose
// libraries only a session that opens a device then pays for.
constexpr const char* kFileCameraModule = "libstavora_camera.so";
constexpr const char* kDeviceCameraModule = "libstavora_camera_device.so";

bool is_device_number(const std::string& s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

bool is_stream(const std::string& s) { return s.find("://") != std::string::npos; }

// What a camera is when the adapter cannot be loaded: one that does not open.
class NoCamera : public Camera {
  public:
    bool is_opened() const override { return false; }
    bool read(cv::Mat&) override { return false; }
    void release() override {}
};

using OpenCamera = Camera* (*)(const char* source, int device, int loops);

// An adapter module beside the program, loaded at its first open and kept for the process.
OpenCamera load_opener(const char* module) {
    const std::string beside = (Paths::executable_dir() / module).string();
    void* lib = dlopen(beside.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) lib = dlopen(module, RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        console::error("Camera support could not be loaded: ", dlerror());
        return nullptr;
    }
    return reinterpret_cast<OpenCamera>(dlsym(lib, "stavora_open_camera"));
}

OpenCamera camera_opener(bool device) {
    if (device) {
        static const OpenCamera opener = load_opener(kDeviceCameraModule);
        return opener;
    }
    static const OpenCamera opener = load_opener(kFileCameraModule);
    return opener;
}

std::unique_ptr<Camera> open_camera(const std::string& source, int device, bool loops) {
    if (device < 0 && source.empty()) return std::make_unique<NoCamera>();
    OpenCamera open = camera_opener(device >= 0);
    Camera* cam = open ? open(source.c_str(), device, loops ? 1 : 0) : nullptr;
    if (!cam) return std::make_unique<NoCamera>();
    return std::unique_ptr<Camera>(cam);
}

}  // namespace

OpenCvCameraFactory::OpenCvCameraFactory(std::vector<std::string> sources)
    : sources_(std::move(sources)) {}

std::unique_ptr<Camera> OpenCvCameraFactory::open(int index) {
    if (index >= 0 && static_cast<std::size_t>(index) < sources_.size()) {
        const std::string& s = sources_[index];
        if (is_device_number(s)) return open_camera("", std::stoi(s), false);
        return open_camera(s, -1, !is_stream(s));
    }
    // With a list, only what it names opens: probing past it would load the device module.
    if (!sources_.empty()) return std::make_unique<NoCamera>();
    return open_camera("", index, false);
}

int OpenCvCameraFactory::configured_cameras() const {
    int n = static_cast<int>(sources_.size());
    while (n > 0 && sources_[n - 1].empty()) --n;
    return n;
}

std::vector<std::string> OpenCvCameraFactory::parse_sources(const std::string& value) {
    std::vector<std::string> out;
    std::size_t start = 0;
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
