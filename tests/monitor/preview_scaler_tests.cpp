#include <gtest/gtest.h>

#include <cmath>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "core/monitor/preview_scaler.h"
#include "support/temp_dir.h"

using stavora::PreviewScaler;

namespace {
// Straight from the definition, in double precision: each output sample is the
// normalised Lanczos-3 weighted sum over the whole source, the kernel stretched by the
// reduction factor when shrinking. The 2-D sum is evaluated as two 1-D sums (exactly the
// same value in exact arithmetic) so that large frames stay quick.
cv::Mat reference_resize(const cv::Mat& bgr, int ow, int oh) {
    auto weights = [](int in, int out) {
        const double s = double(in) / out, st = std::max(1.0, s);
        std::vector<std::vector<double>> all(out);
        for (int o = 0; o < out; ++o) {
            const double c = (o + 0.5) * s - 0.5;
            std::vector<double>& w = all[o];
            w.resize(in);
            double sum = 0;
            for (int i = 0; i < in; ++i) sum += w[i] = PreviewScaler::lanczos3((i - c) / st);
            for (double& x : w) x /= sum;
        }
        return all;
    };
    const auto wx = weights(bgr.cols, ow), wy = weights(bgr.rows, oh);
    cv::Mat across(bgr.rows, ow, CV_64FC3, cv::Scalar::all(0));
    for (int y = 0; y < bgr.rows; ++y)
        for (int ox = 0; ox < ow; ++ox)
            for (int x = 0; x < bgr.cols; ++x)
                if (wx[ox][x] != 0)
                    across.at<cv::Vec3d>(y, ox) += wx[ox][x] * cv::Vec3d(bgr.at<cv::Vec3b>(y, x));
    cv::Mat out(oh, ow, CV_8UC3);
    for (int oy = 0; oy < oh; ++oy)
        for (int ox = 0; ox < ow; ++ox) {
            cv::Vec3d acc(0, 0, 0);
            for (int y = 0; y < bgr.rows; ++y)
                if (wy[oy][y] != 0) acc += wy[oy][y] * across.at<cv::Vec3d>(y, ox);
            for (int ch = 0; ch < 3; ++ch)
                out.at<cv::Vec3b>(oy, ox)[2 - ch] =  // RGB out
                    static_cast<uchar>(std::clamp(std::lround(acc[ch]), 0L, 255L));
        }
    return out;
}

cv::Mat noise(cv::Size size, int seed) {
    cv::Mat src(size, CV_8UC3);
    cv::RNG rng(seed);
    rng.fill(src, cv::RNG::UNIFORM, 0, 256);
    return src;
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

TEST(PreviewScaler, MatchesTheDefinitionForAwkwardSizes) {
    // Ratios that are not whole numbers, widths that are not a multiple of any vector size,
    // a kernel spanning about a hundred source samples, and raw noise (full of overshoot
    // that must clamp to 0 and 255).
    struct Case {
        cv::Size in, out;
    } cases[] = {
        {{1000, 700}, {320, 240}}, {{1000, 700}, {64, 48}}, {{37, 29}, {320, 240}},
        {{37, 29}, {11, 7}},       {{1, 1}, {5, 3}},        {{641, 481}, {320, 240}},
    };
    int seed = 0;
    for (const Case& c : cases) {
        const cv::Mat src = noise(c.in, ++seed);
        PreviewScaler s(c.out.width, c.out.height);
        cv::Mat got = s.scale(src), want = reference_resize(src, c.out.width, c.out.height);
        EXPECT_LE(cv::norm(got, want, cv::NORM_INF), 1.0) << c.in << " -> " << c.out;
    }
}

TEST(PreviewScaler, WritesRgbInOrderAndKeepsFlatColoursExact) {
    // A frame blue on the left half and orange on the right: far from the edge each output
    // pixel is exactly the source colour with red first; nothing is written past each row.
    cv::Mat src(720, 1280, CV_8UC3, cv::Scalar(200, 100, 10));  // BGR
    src(cv::Rect(640, 0, 640, 720)).setTo(cv::Scalar(0, 128, 255));
    PreviewScaler s;
    const std::size_t step = 320 * 3 + 7;
    std::vector<std::uint8_t> buf(step * 240, 0xAB);
    s.scale_into(src, buf.data(), step);
    for (int y = 0; y < 240; ++y) {
        const std::uint8_t* row = buf.data() + y * step;
        for (int x : {0, 100, 140}) {
            EXPECT_EQ(row[3 * x], 10) << x << "," << y;
            EXPECT_EQ(row[3 * x + 1], 100);
            EXPECT_EQ(row[3 * x + 2], 200);
        }
        for (int x : {180, 250, 319}) {
            EXPECT_EQ(row[3 * x], 255) << x << "," << y;
            EXPECT_EQ(row[3 * x + 1], 128);
            EXPECT_EQ(row[3 * x + 2], 0);
        }
        for (std::size_t i = 320 * 3; i < step; ++i) ASSERT_EQ(row[i], 0xAB) << y;
    }
}

// The part that a preview area shows is exactly that part of the whole picture, for frame
// widths that end on a whole chunk and that do not, and parts that end mid-group.
TEST(PreviewScaler, APartIsTheSamePixelsAsTheTopLeftOfTheWhole) {
    const PreviewScaler s;
    for (cv::Size in : {cv::Size(640, 480), cv::Size(1280, 720), cv::Size(333, 250)}) {
        const cv::Mat src = noise(in, in.width);
        const cv::Mat whole = s.scale(src);
        for (cv::Size part : {cv::Size(280, 190), cv::Size(317, 1), cv::Size(9, 240)}) {
            const cv::Mat got = s.scale_part(src, part.width, part.height);
            ASSERT_EQ(got.size(), part);
            EXPECT_EQ(cv::norm(got, whole(cv::Rect(cv::Point(0, 0), part)), cv::NORM_INF), 0.0)
                << in << " " << part;
        }
    }
    EXPECT_THROW(s.scale_part(noise({64, 48}, 1), 321, 10), std::invalid_argument);
}

// Machines without AVX2 take the portable kernel: it gives the same bytes as the vector one
// (whole pictures and parts), so the comparisons above hold for it too.
TEST(PreviewScaler, ThePortableKernelGivesTheSameBytesAsTheVectorKernel) {
    struct Case {
        cv::Size in, out, part;
    } cases[] = {
        {{640, 480}, {320, 240}, {320, 240}}, {{1280, 720}, {320, 240}, {280, 190}},
        {{1000, 700}, {64, 48}, {64, 48}},    {{37, 29}, {320, 240}, {317, 239}},
        {{641, 481}, {320, 240}, {9, 240}},
    };
    for (const Case& c : cases) {
        const cv::Mat src = noise(c.in, c.in.area());
        const PreviewScaler s(c.out.width, c.out.height);
        const cv::Mat vec = s.scale_part(src, c.part.width, c.part.height);
        PreviewScaler::use_vector_kernel(false);
        const cv::Mat portable = s.scale_part(src, c.part.width, c.part.height);
        PreviewScaler::use_vector_kernel(true);
        EXPECT_EQ(cv::norm(vec, portable, cv::NORM_INF), 0.0) << c.in << " -> " << c.part;
    }
}

// The window's 32-bit pixels carry the very colours of the RGB picture, blue first and fully
// opaque, on both kernels, for parts that end mid-group; no byte past a row is written.
TEST(PreviewScaler, BgraPixelsAreTheRgbPicturesColoursAndOpaque) {
    using Format = PreviewScaler::Format;
    struct Case {
        cv::Size in, out, part;
    } cases[] = {
        {{640, 480}, {320, 240}, {280, 190}}, {{1280, 720}, {320, 240}, {320, 240}},
        {{37, 29}, {320, 240}, {317, 239}},   {{641, 481}, {320, 240}, {9, 3}},
        {{1000, 700}, {64, 48}, {61, 48}},
    };
    for (bool vector : {true, false}) {
        PreviewScaler::use_vector_kernel(vector);
        for (const Case& c : cases) {
            const cv::Mat src = noise(c.in, c.in.width + c.part.width);
            const PreviewScaler rgb(c.out.width, c.out.height, Format::Rgb);
            const PreviewScaler bgra(c.out.width, c.out.height, Format::Bgra);
            EXPECT_EQ(bgra.channels(), 4);
            const cv::Mat want = rgb.scale_part(src, c.part.width, c.part.height);
            const std::size_t row = 4 * static_cast<std::size_t>(c.part.width), step = row + 5;
            std::vector<std::uint8_t> buf(step * c.part.height, 0xAB);
            bgra.scale_part_into(src, buf.data(), step, c.part.width, c.part.height);
            const cv::Mat got(c.part.height, c.part.width, CV_8UC4, buf.data(), step);
            std::vector<cv::Mat> planes;
            cv::split(got, planes);
            cv::Mat as_rgb;
            cv::merge(std::vector<cv::Mat>{planes[2], planes[1], planes[0]}, as_rgb);
            const std::string name = std::string(vector ? "vector " : "portable ") +
                                     std::to_string(c.in.width) + " -> " +
                                     std::to_string(c.part.width);
            EXPECT_EQ(cv::norm(as_rgb, want, cv::NORM_INF), 0.0) << name;
            EXPECT_EQ(cv::countNonZero(planes[3] != 255), 0) << name;
            for (int y = 0; y < c.part.height; ++y)
                for (std::size_t i = row; i < step; ++i)
                    ASSERT_EQ(buf[y * step + i], 0xAB) << name << " row " << y;
        }
    }
    PreviewScaler::use_vector_kernel(true);
    EXPECT_EQ(PreviewScaler(8, 8, Format::Bgra).scale(noise({16, 16}, 1)).type(), CV_8UC4);
}

// The decoder's planes of a colourful MJPG clip (full range, chroma halved both ways) scale
// to the picture that its BGR frame scales to, within the rounding of the two colour
// conversions and the chroma's own filtering; swapped or misplaced planes are far off. The
// portable kernel gives the vector kernel's bytes.
TEST(PreviewScaler, ThePlanesOfAFrameScaleToThePictureOfItsBgr) {
    stavora::test::TempFolder dir;
    for (cv::Size size : {cv::Size(640, 480), cv::Size(320, 240), cv::Size(1280, 720)}) {
        cv::Mat picture(size, CV_8UC3, cv::Scalar(40, 40, 40));
        const int w = size.width, h = size.height;
        cv::rectangle(picture, {0, 0, w / 3, h / 2}, {0, 0, 230}, -1);           // red
        cv::rectangle(picture, {w / 3, 0, w / 3, h / 2}, {0, 200, 0}, -1);       // green
        cv::rectangle(picture, {2 * w / 3, 0, w / 3, h / 2}, {220, 40, 0}, -1);  // blue
        cv::circle(picture, {w / 2, 3 * h / 4}, h / 6, {60, 200, 240}, -1);      // yellow
        const std::string file = (dir.path() / "colours.avi").string();
        {
            cv::VideoWriter out(file, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 30, size);
            ASSERT_TRUE(out.isOpened());
            out.write(picture);
        }
        stavora::OpenCvCameraFactory cameras({file, file});
        stavora::Frame planes;
        cv::Mat bgr;
        auto planar = cameras.open(0), converting = cameras.open(1);  // planes: theirs
        ASSERT_TRUE(planar->read_frame(planes) && planes.planar());
        ASSERT_TRUE(converting->read(bgr));
        EXPECT_TRUE(planes.full_range);
        const PreviewScaler scaler(320, 240, PreviewScaler::Format::Bgra);
        cv::Mat from_planes(240, 320, CV_8UC4), from_bgr(240, 320, CV_8UC4);
        scaler.scale_part_into(planes, from_planes.data, from_planes.step, 320, 240);
        scaler.scale_part_into(bgr, from_bgr.data, from_bgr.step, 320, 240);
        cv::Mat diff;
        cv::absdiff(from_planes, from_bgr, diff);
        const cv::Scalar mean = cv::mean(diff);
        for (int c = 0; c < 3; ++c) EXPECT_LT(mean[c], 2.0) << size << " channel " << c;
        // Inside the patches, away from the edges the chroma blurs: the same colour.
        const cv::Point inside[] = {{w / 6, h / 4}, {w / 2, h / 4}, {5 * w / 6, h / 4}};
        for (cv::Point p : inside) {
            const cv::Point q(p.x * 320 / w, p.y * 240 / h);
            EXPECT_LE(
                cv::norm(from_planes.at<cv::Vec4b>(q), from_bgr.at<cv::Vec4b>(q), cv::NORM_INF), 4)
                << size << " at " << q;
        }
        PreviewScaler::use_vector_kernel(false);
        cv::Mat portable(190, 280, CV_8UC4);
        scaler.scale_part_into(planes, portable.data, portable.step, 280, 190);
        PreviewScaler::use_vector_kernel(true);
        EXPECT_EQ(cv::norm(portable, from_planes(cv::Rect(0, 0, 280, 190)), cv::NORM_INF), 0)
            << size;
    }
}

// Planes already at the preview's size are only turned into colours: the vector kernel gives
// the portable kernel's bytes for every Y, Cb and Cr, in full and in studio range, for whole
// rows and for parts whose rows end short of a vector or are shorter than one; the pixels
// beside a part are left as they were.
TEST(PreviewScaler, EveryYCbCrBecomesThePortableKernelsColoursOnTheVectorKernel) {
    const PreviewScaler scaler(320, 240, PreviewScaler::Format::Bgra);
    const int n = 320 * 240;
    stavora::Frame frame;
    frame.y.create(240, 320, CV_8UC1);
    frame.cb.create(240, 320, CV_8UC1);
    frame.cr.create(240, 320, CV_8UC1);
    auto convert = [&](bool vector, int width, int height) {
        cv::Mat out(240, 320, CV_8UC4, cv::Scalar::all(7));
        PreviewScaler::use_vector_kernel(vector);
        scaler.scale_part_into(frame, out.data, out.step, width, height);
        PreviewScaler::use_vector_kernel(true);
        return out;
    };
    for (bool full : {true, false}) {
        frame.full_range = full;
        int differ = 0;
        for (int first = 0; first < 1 << 24; first += n) {
            for (int i = 0; i < n; ++i) {
                const int code = (first + i) & 0xFFFFFF;  // past the last: from the first again
                frame.y.data[i] = static_cast<uchar>(code >> 16);
                frame.cb.data[i] = static_cast<uchar>(code >> 8);
                frame.cr.data[i] = static_cast<uchar>(code);
            }
            differ += cv::norm(convert(true, 320, 240), convert(false, 320, 240), cv::NORM_INF) > 0;
        }
        EXPECT_EQ(differ, 0) << (full ? "full range" : "studio range");
        for (const cv::Size part : {cv::Size(280, 190), cv::Size(13, 5), cv::Size(17, 240)}) {
            const cv::Mat vec = convert(true, part.width, part.height);
            EXPECT_EQ(cv::norm(vec, convert(false, part.width, part.height), cv::NORM_INF), 0)
                << part;
            cv::Mat beside = vec.clone();
            beside(cv::Rect({0, 0}, part)).setTo(cv::Scalar::all(7));
            EXPECT_EQ(cv::countNonZero(beside.reshape(1) != 7), 0) << part;
        }
    }
}
