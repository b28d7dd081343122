#include <gtest/gtest.h>

#include <cmath>
#include <opencv2/imgproc.hpp>

#include "monitor/preview_scaler.h"

using stavora::PreviewScaler;

namespace {
// Straight from the definition, in double precision: each output sample is the
// normalised Lanczos-3 weighted sum over the source, the kernel stretched by the
// reduction factor when shrinking.
cv::Mat reference_resize(const cv::Mat& bgr, int ow, int oh) {
    auto weights = [](int in, int out, int o) {
        const double s = double(in) / out, st = std::max(1.0, s);
        const double c = (o + 0.5) * s - 0.5;
        std::vector<double> w(in);
        double sum = 0;
        for (int i = 0; i < in; ++i) sum += w[i] = PreviewScaler::lanczos3((i - c) / st);
        for (double& x : w) x /= sum;
        return w;
    };
    cv::Mat out(oh, ow, CV_8UC3);
    for (int oy = 0; oy < oh; ++oy) {
        const auto wy = weights(bgr.rows, oh, oy);
        for (int ox = 0; ox < ow; ++ox) {
            const auto wx = weights(bgr.cols, ow, ox);
            for (int ch = 0; ch < 3; ++ch) {
                double acc = 0;
                for (int y = 0; y < bgr.rows; ++y)
                    for (int x = 0; x < bgr.cols; ++x)
                        acc += wy[y] * wx[x] * bgr.at<cv::Vec3b>(y, x)[ch];
                out.at<cv::Vec3b>(oy, ox)[2 - ch] =  // RGB out
                    static_cast<uchar>(std::clamp(std::lround(acc), 0L, 255L));
            }
        }
    }
    return out;
}
}  // namespace

TEST(PreviewScaler, MatchesTheDefinitionWhenShrinkingAndEnlarging) {
    cv::Mat src(30, 40, CV_8UC3);
    cv::RNG rng(3);
    rng.fill(src, cv::RNG::UNIFORM, 0, 256);
    cv::GaussianBlur(src, src, cv::Size(3, 3), 0);
    for (cv::Size out : {cv::Size(20, 15), cv::Size(13, 11), cv::Size(64, 48)}) {
        PreviewScaler s(out.width, out.height);
        cv::Mat got = s.scale(src), want = reference_resize(src, out.width, out.height);
        double maxdiff = cv::norm(got, want, cv::NORM_INF);
        EXPECT_LE(maxdiff, 1.0) << out;
    }
}

TEST(PreviewScaler, FineStripesShrinkToGreyInsteadOfAliasing) {
    // Stripes of period 3 px over a 640x480 frame are finer than the 320x240 output can
    // hold: a Lanczos filter widened to the reduction turns them into a flat mid grey.
    cv::Mat src(480, 640, CV_8UC3);
    for (int x = 0; x < 640; ++x) src.col(x).setTo(cv::Scalar::all(x % 3 == 0 ? 255 : 0));
    cv::Mat out = PreviewScaler().scale(src);
    cv::Mat inner = out(cv::Rect(8, 8, 304, 224));
    double lo, hi;
    cv::minMaxLoc(inner.reshape(1), &lo, &hi);
    EXPECT_LE(hi - lo, 12.0);
    // OpenCV's Lanczos-4 keeps its narrow kernel and shows the stripes as a beat pattern.
    cv::Mat cv_out;
    cv::resize(src, cv_out, cv::Size(320, 240), 0, 0, cv::INTER_LANCZOS4);
    cv::minMaxLoc(cv_out(cv::Rect(8, 8, 304, 224)).reshape(1), &lo, &hi);
    EXPECT_GT(hi - lo, 60.0);
}
