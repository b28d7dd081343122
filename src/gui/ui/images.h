#pragma once
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QSize>
#include <QString>
#include <functional>
#include <map>
#include <memory>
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

// Reads a picture file, a PNG by Qt's built-in decoder alone; null when it cannot be read.
QImage read_image(const QString& path);

// Loads a picture file; throws MissingAsset when it cannot be read.
QImage load_image_or_throw(const QString& path);

// The same as a pixmap. Files with the same bytes (many pages carry copies of one picture)
// share one decoded pixmap for the process.
QPixmap load_pixmap_or_throw(const QString& path);

// A picture whose size is known before its pixels: decoded at its first use (drawn or read),
// then held as long as a copy of it lives. Copies share one decoding. Used from the window's
// thread only, like pixmaps.
class Picture {
  public:
    Picture() = default;
    // Already decoded (loaders may hand pixmaps).
    Picture(const QPixmap& pixmap);  // NOLINT(google-explicit-constructor)
    // Decoded by `decode` at first use; `size` is what the picture measures until then.
    Picture(QSize size, std::function<QPixmap()> decode);

    // An asset file: a PNG's size comes from its header and its pixels, at first use, from
    // `decode` (by default load_pixmap_or_throw, shared with every page showing the same
    // bytes). Other formats are decoded at once. Throws MissingAsset when the file cannot be
    // read; a PNG that can no longer be decoded when drawn is left blank.
    static Picture asset(const QString& path, std::function<QPixmap()> decode = {});

    bool isNull() const { return size().isEmpty(); }
    QSize size() const;
    bool decoded() const;
    const QPixmap& pixmap() const;
    // Lets go of the pixels of a picture that can decode them again (an asset, or one given
    // its decoder): the next use decodes them anew. One handed over decoded keeps them.
    void release();

  private:
    struct State;
    std::shared_ptr<State> state_;
};

// Lets go of the decoded pictures nothing draws any more, from the shared copies
// load_pixmap_or_throw keeps and from `by_path` (a cache of its results by file, or none).
void forget_unused_pictures(std::map<QString, QPixmap>* by_path);

// The width and height a PNG file's header gives, or an invalid size (not a PNG, unreadable).
QSize png_size(const QString& path);

// The window icon from an .ico file whose frames are PNG, read by the built-in PNG decoder
// (Qt's own icon reader probes every image plugin for them). Other files go through QIcon.
// Throws MissingAsset when it holds no picture.
QIcon load_icon_or_throw(const QString& path);

// Lanczos (8 taps) resampling, each channel alone, alpha too: OpenCV's INTER_LANCZOS4 within
// a level or two, without loading OpenCV.
QImage scale_lanczos(const QImage& image, int width, int height);
// Bicubic resampling, the same way (OpenCV's INTER_CUBIC).
QImage scale_bicubic(const QImage& image, int width, int height);

// Wraps an 8-bit 3-channel RGB frame as a QImage (deep copy).
QImage rgb_mat_to_image(const cv::Mat& rgb);

}  // namespace stavora::ui
