/*
 * Turns a camera frame into a verdict in three ways behind one interface: the program's own
 * comparison, correlation of small blurred images, and the place and size of the face.
 * set_references replaces the earlier references and must come before classify, since Product
 * dereferences a pointer that is null until then. The two candidates reduce a frame to one score
 * for the good set and one for the bad, refuse when neither is near enough, and leave the choice
 * to nearest(). The classes are local to this file, so callers get them from the factory functions
 * at the end.
 */
#include "methods.h"

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>
#include <stdexcept>

#include "core/monitor/classifier.h"

namespace accuracy {
namespace {

Verdict from_result(const std::string& text) {
    if (text == stavora::kGoodPostureResult) return Verdict::Good;
    if (text == stavora::kBadPostureResult) return Verdict::Bad;
    return Verdict::Unknown;
}

class Product : public Method {
  public:
    Product(stavora::MatchMethod method, std::string name)
        : method_(method), name_(std::move(name)) {}
    std::string name() const override { return name_; }
    void set_references(const std::vector<cv::Mat>& good,
                        const std::vector<cv::Mat>& bad) override {
        refs_ = std::make_unique<stavora::ReferenceSet>();
        for (const auto& f : good) refs_->add_good(f);
        for (const auto& f : bad) refs_->add_bad(f);
    }
    Verdict classify(const cv::Mat& frame) override {
        const stavora::Comparison c = stavora::compare_frames(frame, *refs_, method_);
        return c ? from_result(c.result) : Verdict::Unknown;
    }

  private:
    stavora::MatchMethod method_;
    std::string name_;
    std::unique_ptr<stavora::ReferenceSet> refs_;
};

// Nearest of two sets of scores with a margin: the rule the candidates share.
Verdict nearest(double good, double bad, double margin) {
    // Expects scores where higher is better. With a margin of 0.03, 0.90 against 0.88 is unknown,
    // while 0.90 against 0.80 is good.
    if (std::abs(good - bad) < margin) return Verdict::Unknown;
    return good > bad ? Verdict::Good : Verdict::Bad;
}

class BlurNearest : public Method {
  public:
    explicit BlurNearest(BlurNearestParams p) : p_(p) {}
    std::string name() const override {
        return p_.flatten_sigma > 0 ? "flat-nearest" : "blur-nearest";
    }
    void set_references(const std::vector<cv::Mat>& good,
                        const std::vector<cv::Mat>& bad) override {
        good_.clear(), bad_.clear();
        for (const auto& f : good) good_.push_back(prepare(f));
        for (const auto& f : bad) bad_.push_back(prepare(f));
    }
    Verdict classify(const cv::Mat& frame) override {
        const cv::Mat x = prepare(frame);
        const double g = best(x, good_), b = best(x, bad_);
        // An empty reference set scores -1 in best, so without any references this returns Unknown
        // under the default floor.
        if (std::max(g, b) <= p_.floor) return Verdict::Unknown;
        return nearest(g, b, p_.margin);
    }

  private:
    // Small, blurred, zero mean and unit length: a dot product is then the correlation.
    cv::Mat prepare(const cv::Mat& bgr) const {
        cv::Mat grey, small;
        cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
        cv::resize(grey, small, {p_.width, p_.height}, 0, 0, cv::INTER_AREA);
        small.convertTo(small, CV_32F);
        if (p_.flatten_sigma > 0) {
            // In the log, a light that halves the grey becomes a nearly constant offset (about
            // -0.69), which subtracting the wide blur takes away again. Adding 1 keeps the log of
            // a black pixel finite.
            cv::log(small + 1.0, small);
            cv::Mat light;
            cv::GaussianBlur(small, light, {0, 0}, p_.flatten_sigma);
            small -= light;
        }
        cv::GaussianBlur(small, small, {0, 0}, p_.blur_sigma);
        small -= cv::mean(small)[0];
        const double n = cv::norm(small);
        // A featureless frame can have length 0. It then stays all zeros and scores 0 against each
        // reference, below the default floor.
        if (n > 0) small /= n;
        return small;
    }
    static double best(const cv::Mat& x, const std::vector<cv::Mat>& refs) {
        double s = -1;
        for (const auto& r : refs) s = std::max(s, x.dot(r));
        return s;
    }

    BlurNearestParams p_;
    std::vector<cv::Mat> good_, bad_;
};

class FaceBox : public Method {
  public:
    explicit FaceBox(FaceBoxParams p) : p_(std::move(p)) {
        if (!cascade_.load(p_.cascade)) throw std::runtime_error("cannot load " + p_.cascade);
    }
    std::string name() const override { return "face-box"; }
    void set_references(const std::vector<cv::Mat>& good,
                        const std::vector<cv::Mat>& bad) override {
        good_.clear(), bad_.clear();
        // References in which no face is found are skipped, so a set can end up empty; classify
        // then answers Unknown.
        cv::Rect r;
        for (const auto& f : good)
            if (face(f, r)) good_.push_back(r);
        for (const auto& f : bad)
            if (face(f, r)) bad_.push_back(r);
    }
    Verdict classify(const cv::Mat& frame) override {
        cv::Rect r;
        if (good_.empty() || bad_.empty() || !face(frame, r)) return Verdict::Unknown;
        const double g = closest(r, good_), b = closest(r, bad_);
        if (std::min(g, b) > p_.max_distance) return Verdict::Unknown;
        // Distances are better when smaller, so they are negated: 0.1 from good and 0.5 from bad
        // becomes -0.1 against -0.5, which is good.
        return nearest(-g, -b, p_.margin);
    }

  private:
    // The largest face, in frame pixels.
    bool face(const cv::Mat& bgr, cv::Rect& out) {
        cv::Mat grey, small;
        cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
        cv::resize(grey, small, {}, p_.shrink, p_.shrink, cv::INTER_AREA);
        std::vector<cv::Rect> found;
        // The limit is given in frame pixels but detection runs on the shrunk image: 80 * 0.3 = 24
        // px.
        const int min = static_cast<int>(p_.min_face * p_.shrink);
        cascade_.detectMultiScale(small, found, 1.1, 4, 0, {min, min});
        if (found.empty()) return false;
        const auto big = std::max_element(found.begin(), found.end(),
                                          [](auto& a, auto& b) { return a.area() < b.area(); });
        const double k = 1.0 / p_.shrink;
        out = cv::Rect(cv::Point(int(big->x * k), int(big->y * k)),
                       cv::Size(int(big->width * k), int(big->height * k)));
        return true;
    }
    // Distance in face widths of the reference: height of the centre and log of the size.
    double closest(const cv::Rect& f, const std::vector<cv::Rect>& refs) const {
        double d = 1e9;
        for (const auto& r : refs) {
            // Dividing by the reference's width makes the measure independent of the image scale.
            // For a reference 100 px wide, a face 110 px wide with its centre 30 px lower gives dy
            // 0.3 and ds ln(1.1) * 3 = 0.29, together 0.41. hypot drops the signs, so higher and
            // lower count alike.
            const double dy = (f.y + f.height / 2.0 - r.y - r.height / 2.0) / r.width;
            const double ds = std::log(double(f.width) / r.width) * p_.size_weight;
            d = std::min(d, std::hypot(dy, ds));
        }
        return d;
    }

    FaceBoxParams p_;
    cv::CascadeClassifier cascade_;
    std::vector<cv::Rect> good_, bad_;
};

}  // namespace

std::unique_ptr<Method> described_method() {
    return std::make_unique<Product>(stavora::MatchMethod::Fast, "described");
}

std::unique_ptr<Method> nearest_method() {
    return std::make_unique<Product>(stavora::MatchMethod::Nearest, "nearest");
}

std::unique_ptr<Method> blur_nearest_method(BlurNearestParams p) {
    return std::make_unique<BlurNearest>(p);
}

std::unique_ptr<Method> face_box_method(FaceBoxParams p) {
    return std::make_unique<FaceBox>(std::move(p));
}

}  // namespace accuracy
