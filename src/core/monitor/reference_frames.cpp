#include "core/monitor/reference_frames.h"

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "core/platform/console.h"
#include "core/platform/local_file.h"
#include "core/store/posture_store.h"

namespace stavora {
namespace {

constexpr const char* kGoodPrefix = "good_posture_frame_";
constexpr const char* kBadPrefix = "bad_posture_frame_";

bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// PNG through libpng's simple interface: OpenCV's picture codecs would bring some forty
// libraries (GDAL among them) into the process for this one format.
// The picture written to `path`; on failure what went wrong, as the system says it.
// Failures name the file as `shown` (its place in the store's folder).
std::string write_png(const std::filesystem::path& path, const cv::Mat& frame,
                      const std::string& shown) {
    if (frame.empty() || frame.depth() != CV_8U) return "cannot encode " + shown;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(frame.cols);
    image.height = static_cast<png_uint_32>(frame.rows);
    switch (frame.channels()) {
        case 1:
            image.format = PNG_FORMAT_GRAY;
            break;
        case 3:
            image.format = PNG_FORMAT_BGR;
            break;  // stored red-green-blue: true colours
        case 4:
            image.format = PNG_FORMAT_BGRA;
            break;
        default:
            return "cannot encode " + shown;
    }
    // The user's webcam pictures: readable by the user alone, whatever the umask.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    std::FILE* f = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
    if (!f) {
        const int err = errno;
        if (fd >= 0) ::close(fd);
        return "cannot write " + shown + ": " + std::strerror(err);
    }
    ::fchmod(fd, 0600);
    const int written = png_image_write_to_stdio(&image, f, 0, frame.data,
                                                 static_cast<png_int_32>(frame.step), nullptr);
    const int write_errno = errno;
    const std::string message = image.message;
    png_image_free(&image);
    if (std::fclose(f) != 0 && written)
        return "cannot write " + shown + ": " + std::strerror(errno);
    if (!written)
        return "cannot write " + shown + ": " +
               (write_errno ? std::strerror(write_errno) : message.c_str());
    return {};
}

// A colour picture (BGR) from a PNG file; empty when it cannot be read as one.
cv::Mat read_png(const std::filesystem::path& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
    image.format = PNG_FORMAT_BGR;
    cv::Mat picture(static_cast<int>(image.height), static_cast<int>(image.width), CV_8UC3);
    const png_color black{0, 0, 0};  // under any transparency
    if (!png_image_finish_read(&image, &black, picture.data, static_cast<png_int_32>(picture.step),
                               nullptr)) {
        png_image_free(&image);
        return {};
    }
    return picture;
}

SaveOutcome save_frames(const store::PostureStore& store, const std::vector<cv::Mat>& frames,
                        const char* prefix, const char* kind, const Clock& clock) {
    SaveOutcome out;
    auto fail = [&](const std::string& msg) {
        if (out.ok) out.error = msg;
        out.ok = false;
    };
    const std::filesystem::path folder = store.frames_folder();
    if (frames.empty()) return out;
    if (std::string e = make_private_folder(folder); !e.empty())
        fail(std::string("cannot create ") + store::kFramesFolder + ": " + e);
    for (std::size_t i = 0; out.ok && i < frames.size(); ++i) {
        const std::string name = prefix + std::to_string(i) + ".png";
        if (std::string e =
                write_png(folder / name, frames[i], std::string(store::kFramesFolder) + "/" + name);
            !e.empty()) {
            fail(e);
            break;
        }
        ++out.files_written;
        if (store::Status s = store.record_reference_frame(kind, name, clock); !s) fail(s.error);
    }
    return out;
}

// The output line of a save: what was done, or what failed.
void say_saved(const SaveOutcome& out, const char* done, const char* what) {
    if (out.ok)
        console::line(done);
    else
        console::line(what, " captured but not saved: ", out.error);
}

}  // namespace

std::vector<cv::Mat> capture_frames(CameraFactory& cameras, int index, int n,
                                    const std::string& label, Scheduler& scheduler,
                                    const FrameCallback& on_frame) {
    // Not tested for opening: a camera that did not open just delivers no frame.
    std::unique_ptr<Camera> camera = cameras.open(index);
    console::line("Capturing ", label, " posture frames...");
    std::vector<cv::Mat> frames;
    for (int i = 0; i < n; ++i) {
        cv::Mat frame;  // a fresh picture each time: the camera may reuse its buffer
        if (!camera->read(frame) || frame.empty()) {
            console::line("Error capturing frame for ", label, " posture.");
            break;
        }
        frames.push_back(frame);
        if (on_frame) on_frame(frames.back());
        scheduler.pause(kCapturePauseMs);
    }
    camera->release();
    return frames;
}

namespace {

// What differs between the two kinds of reference: everything else is done alike.
struct ReferenceKind {
    const char* prefix;      // of the files in the frames folder
    const char* stored;      // the kind as the store records it
    const char* saved_line;  // printed when every frame is saved
    const char* what;        // names the frames when saving fails
    const char* label;       // names the capture
    int count;
    bool (ReferenceSet::*add)(const cv::Mat&);
};

constexpr ReferenceKind kBad{kBadPrefix,
                             "Bad",
                             "Bad posture frames captured and saved.",
                             "Bad posture frames",
                             "Bad Posture",
                             kBadPostureFrameCount,
                             &ReferenceSet::add_bad};
constexpr ReferenceKind kGood{kGoodPrefix,
                              "Good",
                              "Good posture frame captured and saved.",
                              "Good posture frame",
                              "Good Posture",
                              kGoodPostureFrameCount,
                              &ReferenceSet::add_good};

SaveOutcome save_reference_frames(const store::PostureStore& store,
                                  const std::vector<cv::Mat>& frames, const ReferenceKind& kind,
                                  const Clock& clock) {
    SaveOutcome out = save_frames(store, frames, kind.prefix, kind.stored, clock);
    // Nothing read is nothing saved: the capture's error line has said so.
    if (!frames.empty()) say_saved(out, kind.saved_line, kind.what);
    return out;
}

CaptureOutcome capture_reference(const store::PostureStore& store, CameraFactory& cameras,
                                 int index, Scheduler& scheduler, const Clock& clock,
                                 ReferenceSet& references, const FrameCallback& on_frame,
                                 const ReferenceKind& kind) {
    CaptureOutcome out;
    out.frames = capture_frames(cameras, index, kind.count, kind.label, scheduler, on_frame);
    for (const auto& f : out.frames) (references.*kind.add)(f);
    out.saved = save_reference_frames(store, out.frames, kind, clock);
    return out;
}

}  // namespace

SaveOutcome save_bad_posture_frames(const store::PostureStore& store,
                                    const std::vector<cv::Mat>& frames, const Clock& clock) {
    return save_reference_frames(store, frames, kBad, clock);
}

SaveOutcome save_good_posture_frames(const store::PostureStore& store,
                                     const std::vector<cv::Mat>& frames, const Clock& clock) {
    return save_reference_frames(store, frames, kGood, clock);
}

CaptureOutcome capture_bad_posture(const store::PostureStore& store, CameraFactory& cameras,
                                   int index, Scheduler& scheduler, const Clock& clock,
                                   ReferenceSet& references, const FrameCallback& on_frame) {
    return capture_reference(store, cameras, index, scheduler, clock, references, on_frame, kBad);
}

CaptureOutcome capture_good_posture(const store::PostureStore& store, CameraFactory& cameras,
                                    int index, Scheduler& scheduler, const Clock& clock,
                                    ReferenceSet& references, const FrameCallback& on_frame) {
    return capture_reference(store, cameras, index, scheduler, clock, references, on_frame, kGood);
}

void load_frames(ReferenceSet& references, const std::filesystem::path& folder) {
    std::error_code ec;
    if (std::filesystem::is_directory(folder, ec)) {
        for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
            const std::string name = entry.path().filename().string();
            const bool good = starts_with(name, kGoodPrefix);
            if (!good && !starts_with(name, kBadPrefix)) continue;
            const cv::Mat picture = read_png(entry.path());
            const bool added = good ? references.add_good(picture) : references.add_bad(picture);
            if (!added) console::line("Could not read reference frame ", name, "; skipped.");
        }
    }
    if (references.good_count() == 0)
        console::line("No good posture frames found. Please capture good posture frames.");
    if (references.bad_count() == 0)
        console::line("No bad posture frames found. Please capture bad posture frames.");
}

}  // namespace stavora
