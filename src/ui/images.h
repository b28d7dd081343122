#pragma once
#include <QImage>
#include <QPixmap>
#include <QString>
#include <opencv2/core.hpp>
#include <stdexcept>
#include <string>

namespace stavora::ui {

// A picture the installation must supply is missing or unreadable.
class MissingAsset : public std::runtime_error {
  public:
    explicit MissingAsset(const std::string& path)
        : std::runtime_error("Missing asset file: " + path), path_(path) {}
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

// Loads a picture file; throws MissingAsset when it cannot be read.
QImage load_image_or_throw(const QString& path);

// The same as a pixmap. Files with the same bytes (many pages carry copies of one picture)
// share one decoded pixmap for the process.
QPixmap load_pixmap_or_throw(const QString& path);

// Lanczos resampling (OpenCV), keeping an alpha channel.
QImage scale_lanczos(const QImage& image, int width, int height);
// Bicubic resampling.
QImage scale_bicubic(const QImage& image, int width, int height);

// Wraps an 8-bit 3-channel RGB frame as a QImage (deep copy).
QImage rgb_mat_to_image(const cv::Mat& rgb);

}  // namespace stavora::ui
