#include "ui/images.h"

#include <QFileInfo>
#include <opencv2/imgproc.hpp>

namespace stavora::ui {
namespace {

QImage scale_with(const QImage& image, int width, int height, int interpolation) {
    if (image.isNull() || width <= 0 || height <= 0) return {};
    QImage src = image.convertToFormat(QImage::Format_RGBA8888);
    cv::Mat in(src.height(), src.width(), CV_8UC4, const_cast<uchar*>(src.constBits()),
               static_cast<size_t>(src.bytesPerLine()));
    QImage out(width, height, QImage::Format_RGBA8888);
    cv::Mat dst(height, width, CV_8UC4, out.bits(), static_cast<size_t>(out.bytesPerLine()));
    cv::resize(in, dst, cv::Size(width, height), 0, 0, interpolation);
    return out;
}

}  // namespace

QImage load_image_or_throw(const QString& path) {
    QImage img(path);
    if (img.isNull()) throw MissingAsset(path.toStdString());
    return img;
}

QImage scale_lanczos(const QImage& image, int width, int height) {
    return scale_with(image, width, height, cv::INTER_LANCZOS4);
}

QImage scale_bicubic(const QImage& image, int width, int height) {
    return scale_with(image, width, height, cv::INTER_CUBIC);
}

QImage rgb_mat_to_image(const cv::Mat& rgb) {
    if (rgb.empty() || rgb.type() != CV_8UC3) return {};
    QImage view(rgb.data, rgb.cols, rgb.rows, static_cast<qsizetype>(rgb.step),
                QImage::Format_RGB888);
    return view.copy();
}

}  // namespace stavora::ui
