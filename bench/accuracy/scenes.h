#pragma once
// Webcam-like 640x480 scenes composed from photographs: a person's head and shoulders, cut
// out once with GrabCut, placed over a background in a given pose and light. Everything
// drawn comes from a seed, so two runs see the same frames.
#include <opencv2/core.hpp>
#include <string>
#include <vector>

namespace accuracy {

inline constexpr int kWidth = 640, kHeight = 480;

// A photograph of a person and the fixed facts the cut-out needs, in the photo's pixels.
struct PersonPhoto {
    std::string name;            // short label for the table
    std::string file;            // relative to the photo folder
    cv::Rect grabcut;            // GrabCut's seed: everything outside is background
    std::vector<cv::Rect> sure;  // certainly the person (face, chest)
    cv::Point2f face;            // centre of the face
    float face_width;            // width of the face box
};

struct BackgroundPhoto {
    std::string name;
    std::string file;
};

// The person cut out: colour and alpha (0..1), rows below the photo's bottom edge repeated
// so a torso reaches the frame's bottom however the person is placed.
struct Cutout {
    PersonPhoto photo;
    cv::Mat bgr;    // CV_8UC3
    cv::Mat alpha;  // CV_32FC1
};

// Where the person sits relative to the reference pose. `from_base` turns the body about
// the bottom of the frame (a lean) instead of about the face.
struct Pose {
    float dx = 0, dy = 0;  // face moved, in frame pixels
    float scale = 1;       // against the reference size
    float angle = 0;       // degrees, positive anticlockwise
    bool from_base = false;
};

enum class Light { Plain, Dim, Bright, Gamma, Warm, Cold, Shadow, Lamp, Noise };
const char* light_name(Light light);

// The photographs the bench uses, relative to the folder the packages are unpacked into.
std::vector<PersonPhoto> people();
PersonPhoto passer_by();
std::vector<BackgroundPhoto> backgrounds();

// Reads the photo and its mask from `mask_dir` (made with GrabCut and written there when
// missing). Throws std::runtime_error when the photo cannot be read.
Cutout load_cutout(const std::string& photo_dir, const PersonPhoto& photo,
                   const std::string& mask_dir);
// The background scaled and cropped to cover the frame, as BGR.
cv::Mat load_background(const std::string& photo_dir, const BackgroundPhoto& photo);

// The person in `pose` over `background`; `face_width` is the face's width in the reference
// pose, `face_at` where its centre is then.
cv::Mat compose(const cv::Mat& background, const Cutout& person, const Pose& pose,
                float face_width = 150, cv::Point2f face_at = {320, 200});
// A second, smaller person somewhere behind, on the left or the right third.
cv::Mat add_passer_by(const cv::Mat& background, const Cutout& passer, cv::RNG& rng);
// The frame under `light`, then the camera's own faint noise (every frame has that).
cv::Mat apply_light(const cv::Mat& frame, Light light, cv::RNG& rng);

}  // namespace accuracy
