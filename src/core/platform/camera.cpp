#include "core/platform/camera.h"

#include <dlfcn.h>

#include <cctype>
#include <mutex>
#include <set>

#include "core/platform/console.h"
#include "core/platform/device_capture.h"
#include "core/platform/paths.h"

// The program binds OpenCV at its first call (src/app/opencv_on_demand.cpp); a module that
// links OpenCV must not be the first to load it, or it would run without the program's
// settings of it. Absent from tests, which link OpenCV.
extern "C" void stavora_opencv_load() __attribute__((weak));

namespace stavora {
namespace {

// Files, sequences, streams and devices over FFmpeg; OpenCV's video module, with its some 160
// libraries, only for a device FFmpeg cannot read.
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
using OpenDevice = Camera* (*)(int device, int* outcome);

// An adapter module beside the program, loaded at its first open and kept for the process.
void* load_module(const char* module) {
    if (stavora_opencv_load) stavora_opencv_load();
    const std::string beside = (Paths::executable_dir() / module).string();
    void* lib = dlopen(beside.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) lib = dlopen(module, RTLD_NOW | RTLD_LOCAL);
    if (!lib) console::error("Camera support could not be loaded: ", dlerror());
    return lib;
}

template <class F>
F symbol(void* lib, const char* name) {
    return lib ? reinterpret_cast<F>(dlsym(lib, name)) : nullptr;
}

void* file_module() {
    static void* const lib = load_module(kFileCameraModule);
    return lib;
}

OpenCamera fallback_device_opener() {
    static const OpenCamera opener =
        symbol<OpenCamera>(load_module(kDeviceCameraModule), "stavora_open_camera");
    return opener;
}

std::unique_ptr<Camera> owned(Camera* cam) {
    if (!cam) return std::make_unique<NoCamera>();
    return std::unique_ptr<Camera>(cam);
}

// Which reader opened a device, said once per device and process.
void say_reader(int device, const char* reader) {
    static std::mutex m;
    static std::set<int> said;
    std::lock_guard lock(m);
    if (said.insert(device).second)
        console::line("Camera ", device, " (", device_path(device), ") opened through ", reader);
}

std::unique_ptr<Camera> open_device(int device) {
    int outcome = static_cast<int>(DeviceOpen::Unsupported);
    if (auto open = symbol<OpenDevice>(file_module(), "stavora_open_device")) {
        if (Camera* cam = open(device, &outcome)) {
            say_reader(device, "FFmpeg's v4l2 input");
            return owned(cam);
        }
    }
    switch (static_cast<DeviceOpen>(outcome)) {
        case DeviceOpen::Missing:
            return std::make_unique<NoCamera>();  // nothing there: the switch probes past the end
        case DeviceOpen::Busy:
            console::error("Camera ", device, " is busy: another program is using it.");
            return std::make_unique<NoCamera>();
        case DeviceOpen::Refused:
            console::error("Camera ", device, " could not be opened: access to ",
                           device_path(device), " is refused.");
            return std::make_unique<NoCamera>();
        default:
            break;
    }
    OpenCamera open = fallback_device_opener();
    std::unique_ptr<Camera> cam = owned(open ? open("", device, 0) : nullptr);
    if (cam->is_opened()) say_reader(device, "OpenCV's video module (FFmpeg could not read it)");
    return cam;
}

std::unique_ptr<Camera> open_camera(const std::string& source, int device, bool loops) {
    if (device >= 0) return open_device(device);
    if (source.empty()) return std::make_unique<NoCamera>();
    OpenCamera open = symbol<OpenCamera>(file_module(), "stavora_open_camera");
    return owned(open ? open(source.c_str(), device, loops ? 1 : 0) : nullptr);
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
