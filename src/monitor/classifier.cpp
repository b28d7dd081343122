#include "monitor/classifier.h"

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>

namespace stavora {
namespace {

using Wide = __int128;  // N * sum(x*y) overflows 64 bits beyond 4K frames

// Grey as the camera's BGR converts; false for anything that is not 8-bit 1, 3 or 4 channels.
bool to_grey(const cv::Mat& in, cv::Mat& grey) {
    if (in.empty() || in.depth() != CV_8U) return false;
    switch (in.channels()) {
        case 1:
            grey = in.isContinuous() ? in : in.clone();
            return true;
        case 3:
            cv::cvtColor(in, grey, cv::COLOR_BGR2GRAY);
            return true;
        case 4:
            cv::cvtColor(in, grey, cv::COLOR_BGRA2GRAY);
            return true;
        default:
            return false;
    }
}

long long pixel_sum(const cv::Mat& grey) { return static_cast<long long>(cv::sum(grey)[0]); }
// Exact: OpenCV accumulates 8-bit products in integers before adding them up in a double.
long long dot(const cv::Mat& a, const cv::Mat& b) { return static_cast<long long>(a.dot(b)); }

Wide centred_sq(long long n, long long sum, long long sum_sq) {
    return Wide(n) * sum_sq - Wide(sum) * sum;
}

// The live frame, prepared once per tick.
struct Live {
    cv::Mat grey;
    long long sum = 0;
    long long sum_sq = 0;
    bool sums_ready = false;
    void prepare_sums() {
        if (sums_ready) return;
        sum = pixel_sum(grey);
        sum_sq = dot(grey, grey);
        sums_ready = true;
    }
};

// Pearson correlation of two equal-sized grey pictures from integer sums.
double correlation_from_sums(Live& live, const Reference& ref) {
    live.prepare_sums();
    const long long n = ref.pixels;
    const Wide vx = centred_sq(n, live.sum, live.sum_sq);
    const Wide vy = centred_sq(n, ref.sum, ref.sum_sq);
    if (vx == 0 || vy == 0) return 0.0;
    const Wide num = Wide(n) * dot(live.grey, ref.grey) - Wide(live.sum) * ref.sum;
    const double r =
        static_cast<double>(num) / std::sqrt(static_cast<double>(vx) * static_cast<double>(vy));
    return std::clamp(r, -1.0, 1.0);
}

double template_score(Live& live, const Reference& ref) {
    // cv::matchTemplate calls a flat template a perfect match everywhere; no evidence here.
    if (ref.is_flat()) return 0.0;
    cv::Mat map;
    cv::matchTemplate(live.grey, ref.grey, map, cv::TM_CCOEFF_NORMED);
    double best = 0.0;
    cv::minMaxLoc(map, nullptr, &best);
    return best;
}

std::string size_text(const cv::Mat& m) {
    return std::to_string(m.cols) + "x" + std::to_string(m.rows);
}

}  // namespace

bool Reference::is_flat() const { return centred_sq(pixels, sum, sum_sq) == 0; }

std::shared_ptr<const Reference> Reference::make(const cv::Mat& frame) {
    auto ref = std::make_shared<Reference>();
    try {
        if (!to_grey(frame, ref->grey)) return nullptr;
        if (ref->grey.data == frame.data) ref->grey = ref->grey.clone();
        ref->pixels = static_cast<long long>(ref->grey.total());
        ref->sum = pixel_sum(ref->grey);
        ref->sum_sq = dot(ref->grey, ref->grey);
    } catch (const cv::Exception&) {
        return nullptr;
    }
    return ref;
}

bool ReferenceSet::add(ReferenceList& list, const cv::Mat& frame) {
    auto ref = Reference::make(frame);
    if (!ref) return false;
    std::lock_guard lock(mutex_);
    list.push_back(std::move(ref));
    return true;
}

bool ReferenceSet::add_good(const cv::Mat& frame) { return add(good_, frame); }

bool ReferenceSet::add_bad(const cv::Mat& frame) { return add(bad_, frame); }

ReferenceList ReferenceSet::good() const {
    std::lock_guard lock(mutex_);
    return good_;
}

ReferenceList ReferenceSet::bad() const {
    std::lock_guard lock(mutex_);
    return bad_;
}

std::size_t ReferenceSet::good_count() const {
    std::lock_guard lock(mutex_);
    return good_.size();
}

std::size_t ReferenceSet::bad_count() const {
    std::lock_guard lock(mutex_);
    return bad_.size();
}

std::string classify_scores(double good_score, double bad_score, double threshold) {
    if (good_score > threshold) return kGoodPostureResult;
    if (bad_score > threshold) return kBadPostureResult;
    return kUnknownPostureResult;
}

Comparison compare_frames(const cv::Mat& frame, const ReferenceList& good, const ReferenceList& bad,
                          double threshold, MatchMethod method) {
    Comparison out;
    if (good.empty() || bad.empty()) {
        out.error = "good and bad reference frames are both needed";
        return out;
    }
    try {
        // The grey frame's buffer is kept per thread: a fresh megabyte at every tick costs
        // page faults that take longer than the whole correlation.
        thread_local cv::Mat grey_buffer;
        Live live;
        live.grey = grey_buffer;
        const bool converted = to_grey(frame, live.grey);
        if (converted && frame.channels() != 1) grey_buffer = live.grey;
        if (!converted) {
            out.error =
                frame.empty() ? "empty camera frame" : "camera frame is not an 8-bit picture";
            return out;
        }
        auto score = [&](const ReferencePtr& ref, double& s) {
            if (!ref || ref->grey.empty()) {
                out.error = "empty reference frame";
                return false;
            }
            if (ref->grey.cols > live.grey.cols || ref->grey.rows > live.grey.rows) {
                out.error = "reference frame " + size_text(ref->grey) +
                            " is larger than the camera frame " + size_text(live.grey);
                return false;
            }
            const bool same = ref->grey.size() == live.grey.size();
            s = (same && method == MatchMethod::Fast) ? correlation_from_sums(live, *ref)
                                                      : template_score(live, *ref);
            return true;
        };
        double total = 0.0;
        for (const auto& ref : good) {
            double s;
            if (!score(ref, s)) return out;
            total += s;
        }
        out.good_score = total / static_cast<double>(good.size());
        out.bad_score = -1.0;
        for (const auto& ref : bad) {
            double s;
            if (!score(ref, s)) return out;
            out.bad_score = std::max(out.bad_score, s);
        }
    } catch (const cv::Exception& e) {
        out.error = std::string("OpenCV: ") + e.what();
        return out;
    }
    out.result = classify_scores(out.good_score, out.bad_score, threshold);
    out.ok = true;
    return out;
}

Comparison compare_frames(const cv::Mat& frame, const ReferenceSet& references, double threshold) {
    return compare_frames(frame, references.good(), references.bad(), threshold);
}

}  // namespace stavora
