#pragma once
#include <filesystem>
#include <functional>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "core/monitor/classifier.h"
#include "core/platform/camera.h"
#include "core/platform/clock.h"
#include "core/platform/scheduler.h"
#include "core/store/posture_store.h"

namespace stavora {

inline constexpr int kBadPostureFrameCount = 5;
inline constexpr int kGoodPostureFrameCount = 1;
inline constexpr int kCapturePauseMs = 500;

// Shown for each frame as it is captured (the page draws the preview).
using FrameCallback = std::function<void(const cv::Mat& frame)>;

// Reads up to n frames from camera `index` with the label "Bad Posture" or "Good Posture",
// pausing 500 ms after each; stops at the first failed read with an error line. Returns the
// frames read, each a picture of its own.
std::vector<cv::Mat> capture_frames(CameraFactory& cameras, int index, int n,
                                    const std::string& label, Scheduler& scheduler,
                                    const FrameCallback& on_frame = {});

struct SaveOutcome {
    int files_written = 0;
    bool ok = true;     // false when a file or a row could not be written
    std::string error;  // the first such failure
};

// Writes the frames of one capture to the store's captured_frames as bad_posture_frame_{i}.png /
// good_posture_frame_{i}.png with one posture_capture row each, then the output line. The
// PNG files hold the true colours (red-green-blue order in the file).
SaveOutcome save_bad_posture_frames(const store::PostureStore& store,
                                    const std::vector<cv::Mat>& frames, const Clock& clock);
SaveOutcome save_good_posture_frames(const store::PostureStore& store,
                                     const std::vector<cv::Mat>& frames, const Clock& clock);

struct CaptureOutcome {
    std::vector<cv::Mat> frames;  // as read, also appended to the references
    SaveOutcome saved;
};

// The capture buttons' work short of the box: capture, append to the references, save.
// The page tells the frames kept, or that no picture came.
CaptureOutcome capture_bad_posture(const store::PostureStore& store, CameraFactory& cameras,
                                   int index, Scheduler& scheduler, const Clock& clock,
                                   ReferenceSet& references, const FrameCallback& on_frame = {});
CaptureOutcome capture_good_posture(const store::PostureStore& store, CameraFactory& cameras,
                                    int index, Scheduler& scheduler, const Clock& clock,
                                    ReferenceSet& references, const FrameCallback& on_frame = {});

// Appends every readable good_posture_frame_* / bad_posture_frame_* file of the folder, in
// directory order, to the references; other files are ignored, an unreadable one is skipped
// with a line naming it. Writes the two "No ... frames found" lines for empty lists.
void load_frames(ReferenceSet& references, const std::filesystem::path& folder);

}  // namespace stavora
