#pragma once
#include <cstddef>
#include <exception>
#include <memory>
#include <mutex>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "core/platform/camera.h"

namespace stavora {

// The nearest method's view of a picture: the grey shrunk to this size.
inline constexpr int kShapeWidth = 80, kShapeHeight = 60;

enum class MatchMethod {
    // Equal sizes by the correlation coefficient from sums; smaller references by
    // cv::matchTemplate. The described method as the program runs it.
    Fast,
    // cv::matchTemplate for every reference (for comparison and benchmarks).
    TemplateMatching,
    // Holds while a person moves and under other light: each picture shrunk to 80x60, its
    // light flattened (log, less its blur), and compared by correlation after the middle of
    // the good and the bad references is taken away from both sides (the room they share
    // says nothing about posture). Besides the captured references the good ones count a
    // little to either side as good and tilted to either side as bad (a lean). The nearer
    // kind decides, with a margin; unknown when neither is near, as for the empty room.
    Nearest,
};

// A reference frame, prepared once when it enters a list: its pixel sums and, for the described
// methods, the grey picture, so a tick only has to prepare the live frame and take one dot
// product per reference. Never changed after construction, so lists of them can be handed
// between threads. Only what classification reads is kept: the colour frame is on disk and
// nothing reads it again, and the nearest method reads the shape alone.
struct Reference {
    cv::Mat grey;   // 8-bit, one channel, continuous; empty when made for the nearest method
    cv::Size size;  // of the picture
    long long pixels = 0;
    long long sum = 0;     // sum of grey values
    long long sum_sq = 0;  // sum of squared grey values
    // For the nearest method: the shrunk grey with its light flattened, zero mean and unit
    // length (all zero for a picture without detail).
    cv::Mat shape;  // CV_32FC1, kShapeHeight x kShapeWidth
    // pixels * sum_sq - sum^2: zero exactly when the picture is one flat brightness.
    bool is_flat() const;
    double mean() const { return pixels ? static_cast<double>(sum) / pixels : 0.0; }

    // Null for an empty frame or one that is not 8-bit grey, BGR or BGRA. The grey picture
    // is kept unless the reference is made for the nearest method.
    static std::shared_ptr<const Reference> make(const cv::Mat& frame,
                                                 MatchMethod method = MatchMethod::Fast);
};

using ReferencePtr = std::shared_ptr<const Reference>;
using ReferenceList = std::vector<ReferencePtr>;

// The good and the bad references of one monitor page. Lists only grow. Readers take a copy
// of the list (a few pointers), so a capture may append while a tick classifies.
class ReferenceSet {
  public:
    // References made for the method that will judge against them (see Reference::make).
    explicit ReferenceSet(MatchMethod method = MatchMethod::Fast) : method_(method) {}
    MatchMethod method() const { return method_; }
    // false (and nothing added) for a frame that cannot be a reference.
    bool add_good(const cv::Mat& frame);
    bool add_bad(const cv::Mat& frame);
    ReferenceList good() const;
    ReferenceList bad() const;
    std::size_t good_count() const;
    std::size_t bad_count() const;

  private:
    bool add(ReferenceList& list, const cv::Mat& frame);

    const MatchMethod method_;
    mutable std::mutex mutex_;
    ReferenceList good_;
    ReferenceList bad_;
};

inline constexpr double kDefaultThreshold = 0.7;

// A frame's verdict; its value indexes counts kept by posture.
enum class Posture { Good = 0, Bad = 1, Unknown = 2 };
inline constexpr int kPostureCount = 3;
inline constexpr int posture_index(Posture p) { return static_cast<int>(p); }

// The result texts.
inline constexpr const char* kGoodPostureResult = "Good Posture";
inline constexpr const char* kBadPostureResult = "Bad Posture";
inline constexpr const char* kUnknownPostureResult = "Unknown Posture";
// One of the three result texts.
const char* posture_text(Posture p);

struct Comparison {
    bool ok = false;
    Posture posture = Posture::Unknown;  // when ok
    std::string result;                  // its text
    std::string error;                   // why the frame could not be classified
    double good_score = 0.0;  // described: mean over the good references; nearest: the best
    // Best of the bad references; nearest: of those that could change the verdict (the
    // others are given up early), -1 when none could.
    double bad_score = 0.0;
    explicit operator bool() const { return ok; }
};

// The nearest method's rule on its scores (best good and best bad correlation): the better
// one above kNearestFloor and ahead by kNearestMargin decides, else unknown.
inline constexpr double kNearestFloor = 0.35;
inline constexpr double kNearestMargin = 0.1;
// The derived references: good ones moved this many pixels of the 80x60 picture sideways
// (16 at 640x480), and tilted about the frame's bottom centre by these angles to either side.
inline constexpr double kNearestShift = 2.0;
inline constexpr double kNearestLeanDegrees[] = {15.0, 25.0};
Posture judge_nearest(double good_score, double bad_score);
std::string classify_nearest(double good_score, double bad_score);

// The setting's values: "nearest" (the default) and "described" (MatchMethod::Fast), in any
// case and with blanks around; anything else is the default.
MatchMethod parse_posture_method(const std::string& text);
const char* posture_method_name(MatchMethod method);

// Good if the mean good score is above the threshold, else bad if the best bad score is,
// else unknown. Both comparisons strict.
Posture judge_scores(double good_score, double bad_score, double threshold = kDefaultThreshold);
std::string classify_scores(double good_score, double bad_score,
                            double threshold = kDefaultThreshold);

// Scores a camera frame (BGR) against each reference: the best TM_CCOEFF_NORMED value of the
// reference slid over the grey frame, which for equal sizes is the correlation coefficient of
// the two grey pictures. A flat picture (one brightness) on either side scores 0: it carries
// nothing to correlate. An empty frame, an empty list, a reference larger than the frame in
// either direction, or for the described methods one made for the nearest method (it holds no
// grey picture) gives an error value; nothing throws. The nearest method ignores `threshold`
// (it has its own rule) and fills the scores with its best good and best bad.
Comparison compare_frames(const cv::Mat& frame, const ReferenceList& good, const ReferenceList& bad,
                          double threshold = kDefaultThreshold,
                          MatchMethod method = MatchMethod::Fast);
// A camera frame as its reader gave it: BGR as above; the decoder's planes for the nearest
// method only, which takes its grey from the Y plane (the described ones keep their exact
// grey, from BGR).
Comparison compare_frames(const Frame& frame, const ReferenceList& good, const ReferenceList& bad,
                          double threshold = kDefaultThreshold,
                          MatchMethod method = MatchMethod::Fast);
Comparison compare_frames(const cv::Mat& frame, const ReferenceSet& references,
                          double threshold = kDefaultThreshold);
Comparison compare_frames(const cv::Mat& frame, const ReferenceSet& references, MatchMethod method);

// Picks OpenCV's grey conversion, sums and dot products (what a machine without AVX2 runs)
// instead of the vector kernels, which give the same results in one sweep; for tests, which
// otherwise only see the path of the machine they run on.
void use_vector_classifier(bool on);
// The nearest method gives up a reference once it can no longer change the verdict (on by
// default; the verdicts and the good score are the same either way). For tests, benchmarks.
void use_early_stopping(bool on);

// Whether `e` is what OpenCV throws (cv::Exception), told by its type's name: the program binds
// OpenCV at its first call, through its functions alone, so its code names none of OpenCV's
// type data, as a catch of cv::Exception would.
bool is_opencv_error(const std::exception& e);

}  // namespace stavora
