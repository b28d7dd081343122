/*
 * Checks the project's Lanczos and bicubic image scaling against OpenCV's own resize. A generated
 * test picture goes through both, and the largest gap between any two matching channel bytes must
 * be at most 2. A second test needs no reference: a single-colour picture must keep its exact
 * colour, and empty input or output must give a null image.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <opencv2/imgproc.hpp>
#include <random>

#include "gui/ui/images.h"

namespace ui = stavora::ui;

namespace {

// Noise over hard edges and an alpha ramp: ringing, clamping and the edge taps all show.
QImage busy_picture(int w, int h) {
    // Seeding from the size gives the same noise on every run, so a failing case can be repeated.
    std::mt19937 random(w * 131 + h);
    QImage img(w, h, QImage::Format_RGBA8888);
    for (int y = 0; y < h; ++y) {
        uchar* p = img.scanLine(y);
        for (int x = 0; x < w; ++x, p += 4) {
            const bool edge = (x / 3 + y / 4) % 2 == 0;
            p[0] = edge ? 255 : 0;
            p[1] = uchar(random() % 256);
            // The max keeps a one-pixel-wide picture from dividing by zero; with w = 5 the ramp is
            // 0, 63, 127, 191, 255.
            p[2] = uchar(x * 255 / std::max(1, w - 1));
            p[3] = uchar(y * 255 / std::max(1, h - 1));
        }
    }
    return img;
}

QImage opencv_resized(const QImage& src, int w, int h, int interpolation) {
    cv::Mat in(src.height(), src.width(), CV_8UC4, const_cast<uchar*>(src.constBits()),
               size_t(src.bytesPerLine()));
    QImage out(w, h, QImage::Format_RGBA8888);
    // This wraps the pixels of out, so cv::resize writes straight into it. Size and type must
    // match the request, or OpenCV would allocate a new buffer and leave out unfilled.
    cv::Mat dst(h, w, CV_8UC4, out.bits(), size_t(out.bytesPerLine()));
    cv::resize(in, dst, cv::Size(w, h), 0, 0, interpolation);
    return out;
}

int largest_difference(const QImage& a, const QImage& b) {
    int most = 0;
    // Loops over a's size only, so b must be at least as large; callers assert the sizes first.
    // Row padding is not compared.
    for (int y = 0; y < a.height(); ++y)
        for (int i = 0; i < 4 * a.width(); ++i)
            most =
                std::max(most, std::abs(int(a.constScanLine(y)[i]) - int(b.constScanLine(y)[i])));
    return most;
}

}  // namespace

TEST(Resampling, StaysWithinTwoLevelsOfOpenCVUpAndDown) {
    struct Case {
        int w, h, to_w, to_h;
    };
    const Case cases[] = {
        {300, 200, 150, 100},  // the start page's halving of its logo
        {64, 48, 128, 96},    {37, 23, 100, 9}, {120, 80, 31, 79},
        {5, 5, 1, 1},         {1, 7, 3, 2},     {9, 4, 9, 4},
    };
    for (const Case& c : cases) {
        const QImage src = busy_picture(c.w, c.h);
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " -> " << c.to_w << "x" << c.to_h);
        const QImage lanczos = ui::scale_lanczos(src, c.to_w, c.to_h);
        const QImage bicubic = ui::scale_bicubic(src, c.to_w, c.to_h);
        ASSERT_EQ(lanczos.size(), QSize(c.to_w, c.to_h));
        ASSERT_EQ(bicubic.size(), QSize(c.to_w, c.to_h));
        EXPECT_LE(
            largest_difference(lanczos, opencv_resized(src, c.to_w, c.to_h, cv::INTER_LANCZOS4)),
            2);
        EXPECT_LE(largest_difference(bicubic, opencv_resized(src, c.to_w, c.to_h, cv::INTER_CUBIC)),
                  2);
    }
}

TEST(Resampling, KeepsAFlatPictureFlatAndRefusesEmptySizes) {
    QImage flat(40, 30, QImage::Format_ARGB32);
    // Half alpha makes rounding visible: 8-bit premultiplying would turn green 200 into 100 and
    // back into 199.
    flat.fill(QColor(10, 200, 90, 128));
    const QImage half = ui::scale_lanczos(flat, 20, 15).convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < 15; ++y)
        for (int x = 0; x < 20; ++x) ASSERT_EQ(half.pixelColor(x, y), QColor(10, 200, 90, 128));
    EXPECT_TRUE(ui::scale_bicubic(flat, 0, 10).isNull());
    EXPECT_TRUE(ui::scale_lanczos(QImage(), 10, 10).isNull());
}
