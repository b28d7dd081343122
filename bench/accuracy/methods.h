#pragma once
// Ways of telling a good posture from a bad one, each given the references as the monitor
// page captures them (BGR frames of the camera's size) and then one camera frame at a time.
// Each candidate is small and keeps its thresholds in one struct, so the one that wins can
// move into the classifier as a method of its own.
#include <memory>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

namespace accuracy {

enum class Verdict { Good, Bad, Unknown };

class Method {
  public:
    virtual ~Method() = default;
    virtual std::string name() const = 0;
    virtual void set_references(const std::vector<cv::Mat>& good,
                                const std::vector<cv::Mat>& bad) = 0;
    virtual Verdict classify(const cv::Mat& frame) = 0;
};

// The classifier as the program runs it (its own code, through its references): today's
// described method, and the nearest method the program uses by default.
std::unique_ptr<Method> described_method();
std::unique_ptr<Method> nearest_method();

// Frames shrunk and blurred, so a few pixels' shift or noise barely moves them, then the
// correlation coefficient with every reference; the nearest reference decides, unless it is
// too far (nothing like any reference) or good and bad are too close to tell.
struct BlurNearestParams {
    int width = 80, height = 60;  // the frame shrunk to this (area average)
    double blur_sigma = 1.0;      // at that size
    // Light flattened first: the log of the grey, less its blur of this sigma (at the small
    // size), so a shadow, a hot spot or a dimmer room barely count. 0: not flattened.
    double flatten_sigma = 0;
    double floor = 0.5;    // the best score must be above this, else unknown
    double margin = 0.03;  // best good and best bad must differ by this, else unknown
};
std::unique_ptr<Method> blur_nearest_method(BlurNearestParams p = {});

// The face's box from OpenCV's frontal-face cascade: its height and size against the
// references' boxes (sideways position does not matter). No face: unknown.
struct FaceBoxParams {
    std::string cascade;        // haarcascade_frontalface_default.xml
    double shrink = 0.3;        // detection runs on the frame scaled by this
    int min_face = 80;          // smallest face looked for, in frame pixels
    double size_weight = 3.0;   // a log-size difference against a height one (face widths)
    double max_distance = 0.8;  // farther than this from every reference: unknown
    double margin = 0.08;       // nearest good and nearest bad must differ by this
};
std::unique_ptr<Method> face_box_method(FaceBoxParams p);

}  // namespace accuracy
