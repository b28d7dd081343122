#include "core/monitor/nearest_shape.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "core/monitor/classifier.h"

using namespace stavora;

namespace {

// The picture as OpenCV's functions make it, one call a step: the yardstick.
cv::Mat opencv_flatten(const cv::Mat& grey) {
    cv::Mat shape = grey.clone(), light;
    cv::log(shape + 1.0, shape);
    cv::pyrDown(shape, light);
    cv::GaussianBlur(light, light, {11, 11}, 2.5);
    cv::resize(light, light, shape.size(), 0, 0, cv::INTER_LINEAR);
    shape -= light;
    cv::GaussianBlur(shape, shape, {5, 5}, 1.0);
    shape -= cv::mean(shape)[0];
    const double norm = cv::norm(shape);
    if (norm > 0.05)
        shape /= norm;
    else
        shape.setTo(0.0f);
    return shape;
}

cv::Mat flattened(const cv::Mat& grey, bool vector = true) {
    cv::Mat shape = grey.clone();
    flatten_shape(shape.ptr<float>(), vector);
    return shape;
}

cv::Mat picture(const std::function<float(int, int)>& f) {
    cv::Mat m(kShapeHeight, kShapeWidth, CV_32F);
    for (int y = 0; y < m.rows; ++y)
        for (int x = 0; x < m.cols; ++x) m.at<float>(y, x) = f(x, y);
    return m;
}

}  // namespace

// Every step at once gives OpenCV's picture to float rounding, over the values a shrunk grey
// takes: noise, smooth light, edges, a lone pixel, near black and near white; a picture with
// nothing but rounding left in it is all zero on both. Without AVX2 the bits are the same.
TEST(NearestShape, IsOpenCvsSequenceToRoundingOnGeneratedPictures) {
    cv::RNG rng(7);
    cv::Mat noise(kShapeHeight, kShapeWidth, CV_32F);
    rng.fill(noise, cv::RNG::UNIFORM, 0.0, 255.0);
    cv::Mat dim_noise(kShapeHeight, kShapeWidth, CV_32F);
    rng.fill(dim_noise, cv::RNG::UNIFORM, 0.0, 3.0);
    struct Case {
        std::string name;
        cv::Mat grey;
        bool flat;
    };
    const std::vector<Case> cases{
        {"uniform noise", noise, false},
        {"dim noise", dim_noise, false},
        {"light from one side with waves", picture([](int x, int y) {
             return static_cast<float>(40 + 2.0 * x + 60 * std::sin(x / 5.0) * std::cos(y / 7.0) +
                                       60);
         }),
         false},
        {"a bright disc on a dark room", picture([](int x, int y) {
             return (x - 40) * (x - 40) + (y - 25) * (y - 25) < 200 ? 250.0f : 12.0f;
         }),
         false},
        {"a checkerboard", picture([](int x, int y) { return (x + y) % 2 ? 255.0f : 0.0f; }),
         false},
        {"one lit pixel", picture([](int x, int y) { return x == 0 && y == 59 ? 255.0f : 0.0f; }),
         false},
        {"flat grey", picture([](int, int) { return 90.0f; }), true},
        {"a gradient the wide blur takes away",
         picture([](int x, int y) { return static_cast<float>(100 + 0.001 * x + 0.001 * y); }),
         true},
    };
    for (const Case& c : cases) {
        const cv::Mat want = opencv_flatten(c.grey), got = flattened(c.grey);
        EXPECT_EQ(cv::countNonZero(want) == 0, c.flat) << c.name;
        EXPECT_EQ(cv::countNonZero(got) == 0, c.flat) << c.name;
        EXPECT_LE(cv::norm(got, want, cv::NORM_INF), 1e-6) << c.name;
        EXPECT_EQ(cv::norm(got, flattened(c.grey, false), cv::NORM_INF), 0.0) << c.name;
        if (!c.flat) {
            EXPECT_NEAR(cv::norm(got), 1.0, 1e-5) << c.name;
            EXPECT_NEAR(cv::mean(got)[0], 0.0, 1e-7) << c.name;
        }
    }
}

// Grey under black (a studio-range Y plane below 16) is black, never a NaN.
TEST(NearestShape, BelowBlackCountsAsBlack) {
    const cv::Mat under = picture([](int x, int) { return x < 40 ? -18.0f : 200.0f; });
    const cv::Mat black = picture([](int x, int) { return x < 40 ? 0.0f : 200.0f; });
    const cv::Mat got = flattened(under);
    EXPECT_TRUE(cv::checkRange(got));
    EXPECT_EQ(cv::norm(got, flattened(black), cv::NORM_INF), 0.0);
}
