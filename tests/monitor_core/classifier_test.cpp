#include "core/monitor/classifier.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>
#include <thread>

#include "support/temp_dir.h"

using namespace stavora;

namespace {

cv::Mat to_bgr(const cv::Mat& grey) {
    cv::Mat bgr;
    cv::cvtColor(grey, bgr, cv::COLOR_GRAY2BGR);  // equal channels: grey converts back exactly
    return bgr;
}

// Zero-mean patterns that are orthogonal to each other: P alternates by column, Q by row.
// 128 + a*P + b*Q then correlates with 128 + s*P (s > 0) by exactly a / sqrt(a^2 + b^2).
cv::Mat mix(int a, int b, int width = 96, int height = 64) {
    cv::Mat g(height, width, CV_8UC1);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            int p = (x % 2) ? -1 : 1;
            int q = (y % 2) ? -1 : 1;
            g.at<uchar>(y, x) = cv::saturate_cast<uchar>(128 + a * p + b * q);
        }
    return to_bgr(g);
}

double expected_corr(int a, int b) { return a / std::sqrt(double(a) * a + double(b) * b); }

// Correlation coefficient in plain double precision, mean-centred, as a yardstick.
double exact_corr(const cv::Mat& frame, const cv::Mat& ref) {
    cv::Mat x, y;
    cv::cvtColor(frame, x, cv::COLOR_BGR2GRAY);
    cv::cvtColor(ref, y, cv::COLOR_BGR2GRAY);
    double mx = cv::mean(x)[0], my = cv::mean(y)[0];
    double sxy = 0, sxx = 0, syy = 0;
    for (int r = 0; r < x.rows; ++r)
        for (int c = 0; c < x.cols; ++c) {
            double dx = x.at<uchar>(r, c) - mx, dy = y.at<uchar>(r, c) - my;
            sxy += dx * dy;
            sxx += dx * dx;
            syy += dy * dy;
        }
    return sxy / std::sqrt(sxx * syy);
}

ReferenceList refs(std::initializer_list<cv::Mat> frames) {
    ReferenceList out;
    for (const auto& f : frames) out.push_back(Reference::make(f));
    return out;
}

// A picture with structure at several scales, seeded so every run sees the same one.
cv::Mat scene(int width, int height, int seed) {
    cv::Mat g(height, width, CV_8UC1);
    cv::RNG rng(seed);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            g.at<uchar>(y, x) = cv::saturate_cast<uchar>(
                60 + 0.15 * x + 0.1 * y + 30 * std::sin(x / 17.0 + seed) * std::cos(y / 23.0) +
                rng.gaussian(12));
    cv::circle(g, {width / 2 + seed * 7, height / 2}, height / 4, cv::Scalar(220), -1);
    cv::Mat bgr;
    cv::cvtColor(g, bgr, cv::COLOR_GRAY2BGR);
    // Unequal channels, so the grey conversion really weighs them.
    cv::Mat tint(bgr.size(), CV_8UC3);
    rng.fill(tint, cv::RNG::UNIFORM, cv::Scalar(0, 0, 0), cv::Scalar(25, 10, 40));
    return bgr + tint;
}

const char* method_name(MatchMethod m) { return m == MatchMethod::Fast ? "Fast" : "Template"; }

}  // namespace

TEST(ClassifyScores, GoodFirstThenBadBothStrict) {
    struct Case {
        double good, bad;
        const char* result;
    };
    for (const Case& c : std::vector<Case>{{1.0, 1.0, "Good Posture"},
                                           {0.71, 0.99, "Good Posture"},
                                           {0.7, 0.9, "Bad Posture"},
                                           {0.65, 0.7, "Unknown Posture"},
                                           {0.7, 0.7, "Unknown Posture"},
                                           {-1.0, 0.7000001, "Bad Posture"}})
        EXPECT_EQ(classify_scores(c.good, c.bad), c.result) << c.good << " / " << c.bad;
}

class ThresholdTable : public ::testing::TestWithParam<MatchMethod> {};

// Each reference is given by (a, b) of mix(): its correlation with the live frame is known.
TEST_P(ThresholdTable, ConstructedFramesClassifyAsTheirScoresSay) {
    const cv::Mat live = mix(40, 0);
    struct AB {
        int a, b;
    };
    struct Case {
        const char* name;
        std::vector<AB> good, bad;
        const char* result;
    };
    const std::vector<Case> cases{
        {"identical good wins over identical bad", {{40, 0}}, {{40, 0}, {64, 31}}, "Good Posture"},
        {"good 0.71 beats bad 0.99", {{64, 63}}, {{7, 1}}, "Good Posture"},
        {"good 0.69 falls to bad 0.90", {{62, 65}}, {{64, 31}}, "Bad Posture"},
        {"mean of 0.90 and 0.40 is 0.65",
         {{64, 31}, {24, 55}},
         {{62, 65}, {1, 3}},
         "Unknown Posture"},
        {"bad side takes its best", {{0, 50}}, {{1, 3}, {7, 1}, {-40, 0}}, "Bad Posture"},
        {"anti-correlated is no match", {{-40, 0}}, {{-40, 5}}, "Unknown Posture"},
    };
    const double tol = GetParam() == MatchMethod::Fast ? 1e-9 : 2e-4;
    for (const Case& c : cases) {
        ReferenceList good, bad;
        double good_sum = 0, bad_best = -1;
        for (AB r : c.good) {
            good.push_back(Reference::make(mix(r.a, r.b)));
            good_sum += expected_corr(r.a, r.b);
        }
        for (AB r : c.bad) {
            bad.push_back(Reference::make(mix(r.a, r.b)));
            bad_best = std::max(bad_best, expected_corr(r.a, r.b));
        }
        Comparison cmp = compare_frames(live, good, bad, 0.7, GetParam());
        ASSERT_TRUE(cmp.ok) << c.name << ": " << cmp.error;
        EXPECT_EQ(cmp.result, c.result) << c.name;
        EXPECT_NEAR(cmp.good_score, good_sum / c.good.size(), tol) << c.name;
        EXPECT_NEAR(cmp.bad_score, bad_best, tol) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(BothPaths, ThresholdTable,
                         ::testing::Values(MatchMethod::Fast, MatchMethod::TemplateMatching),
                         [](const auto& info) { return std::string(method_name(info.param)); });

// On the fast path a correlation of exactly 0.7 comes out as the double 0.7 and does not pass.
// Live 128 + 10P; reference 128 + 7P + 8Q' where Q' (rows only, +1/-1 on 102 of 128 rows,
// zero mean) has 51/64 of P's energy: covariance 70, variances 100 and 100 -> 0.7.
TEST(ExactThreshold, GoodOfExactlyPointSevenIsNotGood) {
    const int w = 64, h = 128;
    cv::Mat live(h, w, CV_8UC1), ref(h, w, CV_8UC1);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int p = (x % 2) ? -1 : 1;
            int q = y < 102 ? ((y % 2) ? -1 : 1) : 0;
            live.at<uchar>(y, x) = static_cast<uchar>(128 + 10 * p);
            ref.at<uchar>(y, x) = static_cast<uchar>(128 + 7 * p + 8 * q);
        }
    cv::Mat live_bgr = to_bgr(live);
    // bad: 128 + 64P + 31Q (Q alternating by row), correlation 0.90
    cv::Mat bad(h, w, CV_8UC1);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            bad.at<uchar>(y, x) =
                static_cast<uchar>(128 + 64 * ((x % 2) ? -1 : 1) + 31 * ((y % 2) ? -1 : 1));
    Comparison cmp = compare_frames(live_bgr, refs({to_bgr(ref)}), refs({to_bgr(bad)}));
    ASSERT_TRUE(cmp.ok) << cmp.error;
    EXPECT_EQ(cmp.good_score, 0.7);
    EXPECT_NEAR(cmp.bad_score, 0.9, 1e-3);
    EXPECT_EQ(cmp.result, "Bad Posture");
}

TEST(FastPath, AgreesWithExactCorrelationAndMatchTemplate) {
    struct Pair {
        cv::Mat frame, ref;
        const char* name;
    };
    cv::Mat shifted;
    cv::Mat base = scene(640, 480, 1);
    cv::warpAffine(base, shifted, cv::Mat_<double>({2, 3}, {1, 0, 9, 0, 1, 4}), base.size(),
                   cv::INTER_LINEAR, cv::BORDER_REFLECT);
    cv::Mat blurred;
    cv::GaussianBlur(base, blurred, {0, 0}, 3);
    std::vector<Pair> pairs{
        {base, scene(640, 480, 2), "different scene"},
        {base, shifted, "shifted"},
        {base, blurred, "blurred"},
        {base, 255 - base, "inverted"},
        {scene(1280, 720, 3), scene(1280, 720, 4), "720p"},
    };
    for (const Pair& p : pairs) {
        auto ref = refs({p.ref});
        Comparison fast = compare_frames(p.frame, ref, ref, 0.7, MatchMethod::Fast);
        Comparison tm = compare_frames(p.frame, ref, ref, 0.7, MatchMethod::TemplateMatching);
        ASSERT_TRUE(fast.ok && tm.ok) << p.name;
        const double exact = exact_corr(p.frame, p.ref);
        EXPECT_NEAR(fast.good_score, exact, 1e-9) << p.name;
        EXPECT_NEAR(fast.good_score, tm.good_score, 2e-4) << p.name;
        EXPECT_EQ(fast.good_score, fast.bad_score) << p.name;
    }
}

TEST(SmallerReference, IsSlidOverTheFrameAndItsBestPlacementCounts) {
    cv::Mat frame = scene(320, 240, 5);
    cv::Mat patch = frame(cv::Rect(70, 40, 160, 120)).clone();
    cv::Mat strip = frame(cv::Rect(0, 100, 320, 60)).clone();  // narrower in one direction only
    for (MatchMethod m : {MatchMethod::Fast, MatchMethod::TemplateMatching}) {
        Comparison cmp =
            compare_frames(frame, refs({patch, strip}), refs({scene(160, 120, 9)}), 0.7, m);
        ASSERT_TRUE(cmp.ok) << cmp.error;
        EXPECT_NEAR(cmp.good_score, 1.0, 1e-4) << method_name(m);
        EXPECT_EQ(cmp.result, "Good Posture");
    }
}

TEST(FlatPictures, ScoreZeroOnBothPathsAndNeverNaN) {
    cv::Mat flat(64, 96, CV_8UC3, cv::Scalar(90, 90, 90));
    cv::Mat textured = mix(40, 0);
    cv::Mat small_flat(32, 48, CV_8UC3, cv::Scalar(200, 10, 10));
    struct Case {
        cv::Mat frame, ref;
        const char* name;
    };
    for (const Case& c : std::vector<Case>{{textured, flat, "flat reference"},
                                           {flat, textured, "flat frame"},
                                           {flat, flat, "both flat"},
                                           {textured, small_flat, "smaller flat reference"}})
        for (MatchMethod m : {MatchMethod::Fast, MatchMethod::TemplateMatching}) {
            auto ref = refs({c.ref});
            Comparison cmp = compare_frames(c.frame, ref, ref, 0.7, m);
            ASSERT_TRUE(cmp.ok) << c.name;
            EXPECT_NEAR(cmp.good_score, 0.0, 1e-6) << c.name << " " << method_name(m);
            EXPECT_NEAR(cmp.bad_score, 0.0, 1e-6) << c.name << " " << method_name(m);
            EXPECT_EQ(cmp.result, "Unknown Posture") << c.name;
        }
}

TEST(CompareFrames, UnfitInputIsAnErrorValue) {
    cv::Mat frame = mix(40, 0, 96, 64);
    auto fits = refs({mix(40, 0, 96, 64)});
    struct Case {
        const char* name;
        cv::Mat frame;
        ReferenceList good, bad;
        const char* error_part;
    };
    const std::vector<Case> cases{
        {"wider good reference", frame, refs({mix(40, 0, 98, 64)}), fits,
         "larger than the camera frame"},
        {"taller bad reference", frame, fits, refs({mix(40, 0, 96, 66)}), "96x66"},
        {"empty frame", cv::Mat(), fits, fits, "empty camera frame"},
        {"float frame", cv::Mat(64, 96, CV_32FC3, cv::Scalar(0.5)), fits, fits, "8-bit"},
        {"no good references", frame, {}, fits, "both needed"},
        {"no bad references", frame, fits, {}, "both needed"},
    };
    for (const Case& c : cases)
        for (MatchMethod m :
             {MatchMethod::Fast, MatchMethod::TemplateMatching, MatchMethod::Nearest}) {
            Comparison cmp = compare_frames(c.frame, c.good, c.bad, 0.7, m);
            EXPECT_FALSE(cmp.ok) << c.name;
            EXPECT_TRUE(cmp.result.empty()) << c.name;
            EXPECT_NE(cmp.error.find(c.error_part), std::string::npos)
                << c.name << ": " << cmp.error;
        }
    // The message names both sizes, so the page can tell the user what does not fit.
    Comparison cmp = compare_frames(frame, fits, refs({mix(40, 0, 96, 66)}));
    EXPECT_EQ(cmp.error, "reference frame 96x66 is larger than the camera frame 96x64");
}

TEST(ReferenceSet, KeepsItsOwnPreparedCopies) {
    ReferenceSet set;
    cv::Mat frame = mix(64, 31);
    ASSERT_TRUE(set.add_good(frame));
    ASSERT_TRUE(set.add_bad(frame));
    EXPECT_FALSE(set.add_bad(cv::Mat()));
    ReferenceList before = set.good();
    frame.setTo(cv::Scalar(0, 0, 0));  // the caller's frame changes; the reference does not
    ASSERT_TRUE(set.add_good(mix(40, 0)));
    EXPECT_EQ(before.size(), 1u);  // a copy taken earlier is not disturbed by later appends
    EXPECT_EQ(set.good_count(), 2u);
    EXPECT_EQ(set.bad_count(), 1u);

    const Reference& r = *set.good()[0];
    EXPECT_EQ(r.grey.type(), CV_8UC1);
    EXPECT_EQ(r.pixels, 96 * 64);
    EXPECT_EQ(r.sum, static_cast<long long>(cv::sum(r.grey)[0]));
    EXPECT_DOUBLE_EQ(r.mean(), 128.0);
    EXPECT_FALSE(r.is_flat());
    Comparison cmp = compare_frames(mix(64, 31), set);
    EXPECT_NEAR(cmp.good_score, (1.0 + expected_corr(64, 31)) / 2, 1e-12);
}

TEST(ReferenceSet, CaptureMayAppendWhileATickClassifies) {
    ReferenceSet set;
    set.add_good(mix(40, 0));
    set.add_bad(mix(7, 1));
    std::thread capture([&] {
        for (int i = 0; i < 50; ++i) set.add_bad(mix(1, 3));
    });
    for (int i = 0; i < 50; ++i) {
        Comparison cmp = compare_frames(mix(40, 0), set);
        ASSERT_TRUE(cmp.ok) << cmp.error;
        EXPECT_EQ(cmp.result, "Good Posture");
    }
    capture.join();
    EXPECT_EQ(set.bad_count(), 51u);
}

namespace {

// The vector kernels and OpenCV's functions in turn; the vector ones again afterwards.
template <class F>
void on_both_kernels(F&& f) {
    for (bool vector : {true, false}) {
        use_vector_classifier(vector);
        f(vector ? "vector" : "OpenCV");
    }
    use_vector_classifier(true);
}

cv::Mat noise(int width, int height, int type, int seed) {
    cv::Mat m(height, width, type);
    cv::RNG rng(seed);
    rng.fill(m, cv::RNG::UNIFORM, 0, 256);
    return m;
}

// The scores as OpenCV's grey conversion, sums and dot products give them.
struct OpenCvScores {
    double good = 0, bad = -1;
};
OpenCvScores opencv_scores(const cv::Mat& frame, const std::vector<cv::Mat>& good,
                           const std::vector<cv::Mat>& bad) {
    using Wide = __int128;
    auto grey = [](const cv::Mat& m) {
        cv::Mat g;
        cv::cvtColor(m, g, m.channels() == 4 ? cv::COLOR_BGRA2GRAY : cv::COLOR_BGR2GRAY);
        return g;
    };
    const cv::Mat x = grey(frame);
    const long long n = static_cast<long long>(x.total());
    const auto sx = static_cast<long long>(cv::sum(x)[0]);
    const auto sxx = static_cast<long long>(x.dot(x));
    auto corr = [&](const cv::Mat& ref) {
        const cv::Mat y = grey(ref);
        const auto sy = static_cast<long long>(cv::sum(y)[0]);
        const auto syy = static_cast<long long>(y.dot(y));
        const Wide vx = Wide(n) * sxx - Wide(sx) * sx, vy = Wide(n) * syy - Wide(sy) * sy;
        if (vx == 0 || vy == 0) return 0.0;
        const Wide num = Wide(n) * static_cast<long long>(x.dot(y)) - Wide(sx) * sy;
        return std::clamp(
            static_cast<double>(num) / std::sqrt(static_cast<double>(vx) * static_cast<double>(vy)),
            -1.0, 1.0);
    };
    OpenCvScores s;
    for (const auto& g : good) s.good += corr(g);
    s.good /= static_cast<double>(good.size());
    for (const auto& b : bad) s.bad = std::max(s.bad, corr(b));
    return s;
}

}  // namespace

// Every colour the camera can deliver becomes the grey byte OpenCV gives it, in whole vectors
// and in the plain code that finishes rows (rows of 16 BGR pixels are all finished there).
TEST(GreyConversion, EveryColourGivesOpenCvsGreyOnBothKernels) {
    on_both_kernels([](const char* kernel) {
        cv::Mat bgr(256, 256, CV_8UC3), want;
        cv::Mat rows_of_16(4096, 17, CV_8UC3);
        const cv::Mat short_rows = rows_of_16(cv::Rect(0, 0, 16, 4096));
        int wrong = 0;
        for (int b = 0; b < 256 && wrong == 0; ++b) {
            for (int g = 0; g < 256; ++g)
                for (int r = 0; r < 256; ++r) bgr.at<cv::Vec3b>(g, r) = cv::Vec3b(b, g, r);
            bgr.reshape(3, 4096).copyTo(short_rows);
            for (const cv::Mat& frame : {bgr, short_rows}) {
                const auto ref = Reference::make(frame);
                ASSERT_TRUE(ref) << kernel;
                cv::cvtColor(frame, want, cv::COLOR_BGR2GRAY);
                wrong += cv::countNonZero(ref->grey != want);
            }
            EXPECT_EQ(wrong, 0) << kernel << ": blue " << b;
        }
    });
}

TEST(GreyConversion, OddShapesChannelsAndViewsMatchOpenCv) {
    const cv::Mat big = noise(700, 500, CV_8UC3, 7);
    // Values at the top of the range: the sums of squares come closest to overflowing there.
    cv::Mat bright(1080, 1920, CV_8UC3, cv::Scalar(255, 255, 255));
    bright.at<cv::Vec3b>(5, 7) = cv::Vec3b(0, 0, 0);
    struct Case {
        const char* name;
        cv::Mat frame;
    };
    const std::vector<Case> cases{
        {"one pixel", noise(1, 1, CV_8UC3, 1)},
        {"shorter than a vector", noise(15, 1, CV_8UC3, 2)},
        {"odd width", noise(641, 37, CV_8UC3, 3)},
        {"view into a wider frame", big(cv::Rect(13, 9, 333, 211))},
        {"BGRA", noise(97, 53, CV_8UC4, 4)},
        {"BGRA view", noise(300, 40, CV_8UC4, 5)(cv::Rect(3, 2, 255, 31))},
        {"grey", noise(99, 33, CV_8UC1, 6)},
        {"grey view", noise(99, 33, CV_8UC1, 6)(cv::Rect(1, 1, 50, 20))},
        {"bright 1080p", bright},
    };
    on_both_kernels([&](const char* kernel) {
        for (const Case& c : cases) {
            const auto ref = Reference::make(c.frame);
            ASSERT_TRUE(ref) << kernel << ", " << c.name;
            cv::Mat want;
            if (c.frame.channels() == 1)
                want = c.frame.clone();
            else
                cv::cvtColor(c.frame, want,
                             c.frame.channels() == 4 ? cv::COLOR_BGRA2GRAY : cv::COLOR_BGR2GRAY);
            ASSERT_EQ(ref->grey.size(), want.size()) << c.name;
            EXPECT_TRUE(ref->grey.isContinuous()) << c.name;
            EXPECT_EQ(cv::countNonZero(ref->grey != want), 0) << kernel << ", " << c.name;
            EXPECT_EQ(ref->sum, static_cast<long long>(cv::sum(want)[0]))
                << kernel << ", " << c.name;
            EXPECT_EQ(ref->sum_sq, static_cast<long long>(want.dot(want)))
                << kernel << ", " << c.name;
        }
    });
}

// The one-sweep grey and sums give the very scores, and so the verdicts, that OpenCV's grey
// conversion, sums and dot products give.
TEST(FastPath, ScoresAreExactlyThoseOfOpenCvsGreyAndSums) {
    struct Case {
        const char* name;
        cv::Mat frame;
        std::vector<cv::Mat> good, bad;
    };
    std::vector<Case> cases;
    for (cv::Size sz : {cv::Size(640, 480), cv::Size(1280, 720), cv::Size(321, 243)}) {
        Case c{"scenes", scene(sz.width, sz.height, 0), {scene(sz.width, sz.height, 1)}, {}};
        for (int i = 2; i < 7; ++i) c.bad.push_back(scene(sz.width, sz.height, i));
        cases.push_back(c);
        // The live frame is one of the references: a perfect good or bad match.
        cases.push_back({"frame among the good", c.frame, {c.frame, c.good[0]}, c.bad});
        cases.push_back({"frame among the bad", c.bad[2], c.good, c.bad});
    }
    const cv::Mat bgra = noise(200, 120, CV_8UC4, 9);
    cv::Mat bgra_bgr;
    cv::cvtColor(bgra, bgra_bgr, cv::COLOR_BGRA2BGR);
    cases.push_back({"BGRA frame", bgra, {noise(200, 120, CV_8UC3, 10)}, {bgra_bgr}});
    on_both_kernels([&](const char* kernel) {
        for (const Case& c : cases) {
            ReferenceList good, bad;
            for (const auto& g : c.good) good.push_back(Reference::make(g));
            for (const auto& b : c.bad) bad.push_back(Reference::make(b));
            const Comparison cmp = compare_frames(c.frame, good, bad);
            ASSERT_TRUE(cmp.ok) << c.name << ": " << cmp.error;
            const OpenCvScores want = opencv_scores(c.frame, c.good, c.bad);
            EXPECT_EQ(cmp.good_score, want.good) << kernel << ", " << c.name << " " << c.frame.size;
            EXPECT_EQ(cmp.bad_score, want.bad) << kernel << ", " << c.name << " " << c.frame.size;
            EXPECT_EQ(cmp.result, classify_scores(want.good, want.bad)) << c.name;
        }
    });
}

namespace {

// Where the person at the desk is, against the reference pose: moved by dx, dy, `scale` times
// its size, and `lean` degrees tilted about the bottom of the frame below the head (the upper
// body leaning to one side).
struct Pose {
    int dx = 0, dy = 0;
    double scale = 1.0, lean = 0.0;
};

// A 640x480 room with a person at the desk: a head and a striped shirt down to the frame's
// bottom, in `pose`; `person` false leaves the room empty. `gain` and `cast` change the light
// (a dimmer room, a colour cast).
cv::Mat desk(int room_seed, bool person, Pose pose = {}, double gain = 1.0, cv::Scalar cast = {}) {
    cv::Mat f = scene(640, 480, room_seed);
    if (person) {
        cv::Mat body(480, 640, CV_8UC3, cv::Scalar::all(0));
        cv::Mat mask = cv::Mat::zeros(480, 640, CV_8U);
        const cv::Point head(320 + pose.dx, 190 + pose.dy);
        const int r = static_cast<int>(70 * pose.scale), half = static_cast<int>(150 * pose.scale);
        const cv::Rect torso(head.x - half, head.y + r, 2 * half, 480);
        cv::rectangle(body, torso, {150, 90, 40}, -1);
        for (int y = 0; y < 480; y += 24)
            cv::rectangle(body, cv::Rect(0, y, 640, 9) & torso, {235, 225, 215}, -1);
        cv::rectangle(mask, torso, 255, -1);
        cv::ellipse(body, head, {r, r * 6 / 5}, 0, 0, 360, {110, 150, 205}, -1);
        cv::ellipse(mask, head, {r, r * 6 / 5}, 0, 0, 360, 255, -1);
        cv::circle(body, head + cv::Point(-r / 3, -r / 5), r / 8, {40, 40, 40}, -1);
        cv::circle(body, head + cv::Point(r / 3, -r / 5), r / 8, {40, 40, 40}, -1);
        cv::ellipse(body, head + cv::Point(0, r / 2), {r / 3, r / 8}, 0, 0, 360, {60, 60, 150}, -1);
        if (pose.lean != 0.0) {
            const cv::Mat turn = cv::getRotationMatrix2D(cv::Point2f(head.x, 480), pose.lean, 1.0);
            cv::warpAffine(body, body, turn, body.size());
            cv::warpAffine(mask, mask, turn, mask.size());
        }
        body.copyTo(f, mask);
    }
    f.convertTo(f, -1, gain);
    return f + cast;
}

// Somewhere else altogether: blotches of light and shade and a dark door.
cv::Mat other_room() {
    cv::Mat f(480, 640, CV_8UC3);
    cv::RNG rng(29);
    rng.fill(f, cv::RNG::UNIFORM, cv::Scalar::all(40), cv::Scalar::all(210));
    cv::GaussianBlur(f, f, {0, 0}, 9);
    cv::rectangle(f, {60, 120, 110, 360}, {30, 35, 45}, -1);
    return f;
}

ReferenceList desk_good() { return refs({desk(3, true)}); }
ReferenceList desk_bad() {
    return refs(
        {desk(3, true, {0, 50, 1.1}), desk(3, true, {0, 65, 1.15}), desk(3, true, {0, 80, 1.2})});
}

Comparison nearest(const cv::Mat& frame, const ReferenceList& good, const ReferenceList& bad) {
    return compare_frames(frame, good, bad, kDefaultThreshold, MatchMethod::Nearest);
}

}  // namespace

TEST(NearestMethod, HoldsWhileThePersonMovesAndTheLightChanges) {
    const ReferenceList good = desk_good(), bad = desk_bad();
    const cv::Scalar warm(0, 10, 40);
    struct Case {
        const char* name;
        cv::Mat frame;
        const char* expected;
    };
    const std::vector<Case> cases{
        {"the good pose itself", desk(3, true), kGoodPostureResult},
        {"good, shifted sideways and up", desk(3, true, {16, -6}), kGoodPostureResult},
        {"good, a little nearer", desk(3, true, {-10, 4, 1.05}), kGoodPostureResult},
        {"good, the head a little aside", desk(3, true, {0, 0, 1.0, 4}), kGoodPostureResult},
        {"good in a dimmer room", desk(3, true, {12, 0}, 0.55), kGoodPostureResult},
        {"good under a warm cast", desk(3, true, {}, 0.9, warm), kGoodPostureResult},
        {"slouched", desk(3, true, {-15, 70, 1.16}), kBadPostureResult},
        {"slouched in a dimmer room", desk(3, true, {10, 60, 1.12}, 0.6), kBadPostureResult},
        {"leaning to the left", desk(3, true, {0, 0, 1.0, 15}), kBadPostureResult},
        {"leaning to the right", desk(3, true, {0, 0, 1.0, -15}), kBadPostureResult},
        {"leaning in a dimmer room", desk(3, true, {0, 0, 1.0, -12}, 0.55), kBadPostureResult},
        {"the room empty", desk(3, false), kUnknownPostureResult},
        {"the empty room in a dimmer light", desk(3, false, {}, 0.6), kUnknownPostureResult},
        {"another room, nobody there", other_room(), kUnknownPostureResult},
        {"a flat grey picture", cv::Mat(480, 640, CV_8UC3, cv::Scalar::all(90)),
         kUnknownPostureResult},
    };
    for (const Case& c : cases) {
        const Comparison cmp = nearest(c.frame, good, bad);
        ASSERT_TRUE(cmp.ok) << c.name << ": " << cmp.error;
        EXPECT_EQ(cmp.result, c.expected)
            << c.name << " (good " << cmp.good_score << ", bad " << cmp.bad_score << ")";
    }
}

TEST(NearestMethod, RuleTakesTheNearerKindWithAMargin) {
    struct Case {
        double good, bad;
        const char* expected;
    };
    const std::vector<Case> cases{
        {0.8, 0.3, kGoodPostureResult},
        {0.3, 0.8, kBadPostureResult},
        {0.75, 0.7, kUnknownPostureResult},  // too close to tell
        {kNearestFloor + 0.05, kNearestFloor + 0.05 - kNearestMargin, kGoodPostureResult},
        {kNearestFloor, -0.5, kUnknownPostureResult},  // the floor itself is not above it
        {0.2, 0.05, kUnknownPostureResult},            // like neither: nobody there
        {0.0, 0.0, kUnknownPostureResult},
    };
    for (const Case& c : cases)
        EXPECT_EQ(classify_nearest(c.good, c.bad), c.expected) << c.good << " " << c.bad;
}

TEST(NearestMethod, FollowsTheListsAsCapturesAddToThem) {
    // The prepared references are kept between frames: a capture must reach the next one.
    ReferenceSet set;
    set.add_good(desk(3, true));
    set.add_bad(desk(3, true, {0, 65, 1.15}));
    const cv::Mat far_aside = desk(3, true, {150, 0});
    const Comparison before = compare_frames(far_aside, set, MatchMethod::Nearest);
    ASSERT_TRUE(before.ok) << before.error;
    EXPECT_NE(before.result, kGoodPostureResult);
    set.add_good(desk(3, true, {150, 0}));
    const Comparison after = compare_frames(far_aside, set, MatchMethod::Nearest);
    EXPECT_EQ(after.result, kGoodPostureResult) << after.good_score << " " << after.bad_score;
    // Good and bad alike: nothing tells them apart.
    const ReferenceList same = refs({desk(3, true)});
    EXPECT_EQ(nearest(desk(3, true), same, same).result, kUnknownPostureResult);
}

TEST(NearestMethod, SameVerdictOnBothKernelsAndForEveryFrameSize) {
    // 640x480 is shrunk by the vector kernel's block sums, other sizes by OpenCV's resize.
    for (const cv::Size size : {cv::Size(640, 480), cv::Size(648, 484), cv::Size(320, 240)}) {
        auto at = [&](const cv::Mat& m) {
            cv::Mat out;
            cv::resize(m, out, size, 0, 0, cv::INTER_AREA);
            return out;
        };
        const ReferenceList good = refs({at(desk(3, true))});
        const ReferenceList bad = refs({at(desk(3, true, {0, 65, 1.15}))});
        for (bool vector : {true, false}) {
            use_vector_classifier(vector);
            EXPECT_EQ(nearest(at(desk(3, true, {16, 0})), good, bad).result, kGoodPostureResult)
                << size << " vector " << vector;
            EXPECT_EQ(nearest(at(desk(3, true, {0, 70, 1.16})), good, bad).result,
                      kBadPostureResult)
                << size << " vector " << vector;
        }
        use_vector_classifier(true);
    }
}

// A person moving through good, slouched, leaning and away, in changing light, as an MJPG
// clip read back through the camera adapter (the decoder's planes, and BGR): the nearest
// method gives the same verdict and good score whether it gives references up early or not,
// and the same verdict from the planes as from the BGR picture of the same frame.
TEST(NearestMethod, EarlyStoppingKeepsEveryVerdictOnAGeneratedClip) {
    const ReferenceList good = desk_good(), bad = desk_bad();
    test::TempFolder dir;
    const std::string file = (dir.path() / "desk.avi").string();
    std::vector<cv::Mat> frames;
    for (int i = 0; i < 24; ++i) frames.push_back(desk(3, true, {i - 12, i * 4, 1.0 + i * 0.008}));
    for (int i = 0; i < 12; ++i) frames.push_back(desk(3, true, {0, 0, 1.0, i * 2.0 - 12}, 0.7));
    for (int i = 0; i < 6; ++i) frames.push_back(desk(3, i % 2 == 0, {4 * i, 0}, 0.6 + 0.1 * i));
    frames.push_back(other_room());
    {
        cv::VideoWriter w(file, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 30, {640, 480});
        ASSERT_TRUE(w.isOpened());
        for (const cv::Mat& f : frames) w.write(f);
    }
    OpenCvCameraFactory cameras({file, file});
    auto planar = cameras.open(0), bgr = cameras.open(1);
    std::array<int, kPostureCount> seen{};
    int from_planes_differ = 0;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        Frame frame;
        cv::Mat picture;
        ASSERT_TRUE(planar->read_frame(frame) && frame.planar()) << i;
        ASSERT_TRUE(bgr->read(picture)) << i;
        use_early_stopping(false);
        const Comparison full =
            compare_frames(frame, good, bad, kDefaultThreshold, MatchMethod::Nearest);
        use_early_stopping(true);
        const Comparison early =
            compare_frames(frame, good, bad, kDefaultThreshold, MatchMethod::Nearest);
        const Comparison from_bgr = nearest(picture, good, bad);
        ASSERT_TRUE(full.ok && early.ok && from_bgr.ok) << i;
        EXPECT_EQ(early.posture, full.posture) << "frame " << i;
        EXPECT_EQ(early.good_score, full.good_score) << "frame " << i;
        EXPECT_LE(early.bad_score, full.bad_score) << "frame " << i;
        ++seen[posture_index(full.posture)];
        from_planes_differ += from_bgr.posture != full.posture;
    }
    for (int p = 0; p < kPostureCount; ++p) EXPECT_GT(seen[p], 2) << posture_text(Posture(p));
    EXPECT_EQ(from_planes_differ, 0);
}

// The classifier reports what OpenCV throws as an error value and lets anything else through;
// it tells the two apart by the thrown type's name alone.
TEST(OpenCVErrors, AreToldApartFromOtherExceptionsByTheThrownType) {
    try {
        cv::Mat two_channels(4, 4, CV_8UC2), grey;
        cv::cvtColor(two_channels, grey, cv::COLOR_BGR2GRAY);
        FAIL() << "OpenCV accepted a two-channel picture";
    } catch (const std::exception& e) {
        EXPECT_TRUE(stavora::is_opencv_error(e)) << typeid(e).name();
    }
    const std::runtime_error other("cv::Exception");
    EXPECT_FALSE(stavora::is_opencv_error(other));
    EXPECT_FALSE(stavora::is_opencv_error(std::bad_alloc()));
}

namespace {

ReferenceList refs_for(MatchMethod method, std::initializer_list<cv::Mat> frames) {
    ReferenceList out;
    for (const auto& f : frames) out.push_back(Reference::make(f, method));
    return out;
}

}  // namespace

// A reference made for the nearest method keeps no grey picture, only what that method reads
// (shape, sums, size), and those are the bytes a reference made for the described method
// holds: on the vector kernel's path (640x480 BGR), OpenCV's resize (other sizes, grey in,
// BGRA in) and on a machine without the vector kernels.
TEST(ReferenceMaking, TheNearestMethodsReferencesHoldNoGreyAndTheSameShapeSumsAndSize) {
    auto at = [](cv::Size size, int code = -1) {
        cv::Mat out;
        cv::resize(desk(3, true), out, size, 0, 0, cv::INTER_AREA);
        if (code >= 0) cv::cvtColor(out, out, code);
        return out;
    };
    const std::vector<std::pair<const char*, cv::Mat>> cases{
        {"640x480 BGR", desk(3, true)},
        {"648x484 BGR", at({648, 484})},
        {"320x240 grey", at({320, 240}, cv::COLOR_BGR2GRAY)},
        {"640x480 BGRA", at({640, 480}, cv::COLOR_BGR2BGRA)},
    };
    for (bool vector : {true, false}) {
        use_vector_classifier(vector);
        for (const auto& [name, frame] : cases) {
            SCOPED_TRACE(std::string(name) + (vector ? ", vector" : ", plain"));
            const ReferencePtr nearest_ref = Reference::make(frame, MatchMethod::Nearest);
            const ReferencePtr described = Reference::make(frame, MatchMethod::Fast);
            ASSERT_TRUE(nearest_ref && described);
            EXPECT_TRUE(nearest_ref->grey.empty());
            EXPECT_EQ(described->grey.size(), frame.size());
            EXPECT_EQ(nearest_ref->size, frame.size());
            EXPECT_EQ(described->size, frame.size());
            EXPECT_EQ(nearest_ref->pixels, described->pixels);
            EXPECT_EQ(nearest_ref->sum, described->sum);
            EXPECT_EQ(nearest_ref->sum_sq, described->sum_sq);
            ASSERT_EQ(nearest_ref->shape.size(), described->shape.size());
            EXPECT_EQ(cv::norm(nearest_ref->shape, described->shape, cv::NORM_INF), 0.0);
        }
    }
    use_vector_classifier(true);
    EXPECT_EQ(Reference::make(cv::Mat(), MatchMethod::Nearest), nullptr);
    EXPECT_EQ(Reference::make(cv::Mat(8, 8, CV_32FC3), MatchMethod::Nearest), nullptr);
}

// Judged by the method they were made for, references score as they did with their grey; the
// size check holds without it; the described methods refuse references without a grey picture
// with an error value instead of reading what is not there.
TEST(ReferenceMaking, EachMethodJudgesAsBeforeWithTheReferencesMadeForIt) {
    const std::vector<cv::Mat> frames{desk(3, true, {16, 0}), desk(3, true, {0, 70, 1.16}),
                                      desk(3, true, {0, 0, 1.0, 15}), desk(3, false)};
    const cv::Mat g = desk(3, true), b = desk(3, true, {0, 65, 1.15});
    const ReferenceList kept_good = refs({g}), kept_bad = refs({b});
    const ReferenceList good = refs_for(MatchMethod::Nearest, {g});
    const ReferenceList bad = refs_for(MatchMethod::Nearest, {b});
    for (const cv::Mat& f : frames) {
        const Comparison with_grey = nearest(f, kept_good, kept_bad);
        const Comparison without = nearest(f, good, bad);
        ASSERT_TRUE(without.ok) << without.error;
        EXPECT_EQ(without.result, with_grey.result);
        EXPECT_EQ(without.good_score, with_grey.good_score);
        EXPECT_EQ(without.bad_score, with_grey.bad_score);
    }
    // The described method with its own references: the same scores as from the plain make.
    for (const cv::Mat& f : frames) {
        const Comparison a = compare_frames(f, kept_good, kept_bad);
        const Comparison c =
            compare_frames(f, refs_for(MatchMethod::Fast, {g}), refs_for(MatchMethod::Fast, {b}));
        ASSERT_TRUE(c.ok) << c.error;
        EXPECT_EQ(c.good_score, a.good_score);
        EXPECT_EQ(c.bad_score, a.bad_score);
    }

    const cv::Mat small = mix(40, 0, 96, 64);
    const ReferenceList larger = refs_for(MatchMethod::Nearest, {mix(40, 0, 96, 66)});
    const Comparison too_large = compare_frames(small, refs_for(MatchMethod::Nearest, {small}),
                                                larger, kDefaultThreshold, MatchMethod::Nearest);
    EXPECT_EQ(too_large.error, "reference frame 96x66 is larger than the camera frame 96x64");
    for (MatchMethod m : {MatchMethod::Fast, MatchMethod::TemplateMatching}) {
        const Comparison refused = compare_frames(g, good, kept_bad, kDefaultThreshold, m);
        EXPECT_FALSE(refused.ok);
        EXPECT_NE(refused.error.find("no grey picture"), std::string::npos) << refused.error;
    }
    // A set made for a method makes its references for it.
    ReferenceSet for_nearest(MatchMethod::Nearest), for_described;
    ASSERT_TRUE(for_nearest.add_good(g) && for_nearest.add_bad(b));
    ASSERT_TRUE(for_described.add_good(g) && for_described.add_bad(b));
    EXPECT_TRUE(for_nearest.good()[0]->grey.empty() && for_nearest.bad()[0]->grey.empty());
    EXPECT_FALSE(for_described.good()[0]->grey.empty() || for_described.bad()[0]->grey.empty());
    EXPECT_EQ(compare_frames(frames[1], for_nearest, MatchMethod::Nearest).result,
              kBadPostureResult);
}
