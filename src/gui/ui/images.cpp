#include "gui/ui/images.h"

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <QBuffer>
#include <QCryptographicHash>
#include <QFile>
#include <QImageReader>
#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "core/platform/console.h"

namespace stavora::ui {
namespace {

// The allocator's defaults keep what decoded pictures leave behind: after the first large
// picture is freed it serves every later one below that size from its arenas, which then stay
// fragmented, one arena per thread that made pictures. Pictures are mapped and unmapped on
// their own instead, and the threads share two arenas. Set before main(), ahead of the first
// picture.
const bool g_allocator_tuned = [] {
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    mallopt(M_ARENA_MAX, 2);
    return true;
}();

// Resampling as OpenCV's resize does it for 8-bit pictures with a fixed kernel (the start page
// loads no OpenCV): each output pixel from the kernel's taps around (d + 0.5) * scale - 0.5,
// edge pixels repeated, weights in 11-bit fixed point, rows first, then columns, every
// channel alone (alpha as a colour).
enum class Kernel { cubic, lanczos4 };
constexpr int kWeightBits = 11;

int taps_of(Kernel k) { return k == Kernel::cubic ? 4 : 8; }

// The weights of the taps at a fraction `x` past the source pixel left of the sample point.
void kernel_weights(Kernel k, float x, float* w) {
    if (k == Kernel::cubic) {
        constexpr float a = -0.75f;
        w[0] = ((a * (x + 1) - 5 * a) * (x + 1) + 8 * a) * (x + 1) - 4 * a;
        w[1] = ((a + 2) * x - (a + 3)) * x * x + 1;
        w[2] = ((a + 2) * (1 - x) - (a + 3)) * (1 - x) * (1 - x) + 1;
        w[3] = 1.f - w[0] - w[1] - w[2];
        return;
    }
    // sinc(t) * sinc(t / 4), normalised to a sum of one.
    float sum = 0;
    for (int i = 0; i < 8; ++i) {
        const double t = double(x) + 3 - i;
        const double pt = M_PI * t;
        w[i] = std::abs(t) < 1e-7 ? 1.f : float(4 * std::sin(pt) * std::sin(pt / 4) / (pt * pt));
        sum += w[i];
    }
    for (int i = 0; i < 8; ++i) w[i] /= sum;
}

// For every output index along one axis: its first source index and its fixed-point weights.
struct Axis {
    int taps = 0;
    std::vector<int> first;
    std::vector<int> weights;
};

Axis axis_of(Kernel k, int from, int to) {
    Axis axis;
    axis.taps = taps_of(k);
    const double scale = double(from) / to;
    float w[8];
    for (int d = 0; d < to; ++d) {
        float f = float((d + 0.5) * scale - 0.5);
        const int s = int(std::floor(f));
        f -= float(s);
        kernel_weights(k, f, w);
        axis.first.push_back(s - axis.taps / 2 + 1);
        for (int i = 0; i < axis.taps; ++i)
            axis.weights.push_back(int(std::lrint(w[i] * (1 << kWeightBits))));
    }
    return axis;
}

// One source row resampled along x, RGBA, in fixed point.
void resample_row(const uchar* src, int width, const Axis& x, int* out) {
    const int n = x.taps;
    for (std::size_t d = 0; d < x.first.size(); ++d) {
        const int* w = &x.weights[d * n];
        int sum[4] = {0, 0, 0, 0};
        for (int i = 0; i < n; ++i) {
            const uchar* p = src + 4 * std::clamp(x.first[d] + i, 0, width - 1);
            for (int c = 0; c < 4; ++c) sum[c] += p[c] * w[i];
        }
        std::copy(sum, sum + 4, out + 4 * d);
    }
}

QImage resample(const QImage& image, int width, int height, Kernel kernel) {
    if (image.isNull() || width <= 0 || height <= 0) return {};
    const QImage src = image.convertToFormat(QImage::Format_RGBA8888);
    const Axis x = axis_of(kernel, src.width(), width), y = axis_of(kernel, src.height(), height);
    const int n = y.taps, row_ints = 4 * width;
    // The rows along x one output row needs, held by source row modulo the taps: the rows
    // of one window never share a place.
    std::vector<int> rows(std::size_t(n) * row_ints);
    std::vector<int> held(n, -1);
    std::vector<long long> acc(row_ints);
    QImage out(width, height, QImage::Format_RGBA8888);
    for (int d = 0; d < height; ++d) {
        const int* w = &y.weights[std::size_t(d) * n];
        std::fill(acc.begin(), acc.end(), 0);
        for (int i = 0; i < n; ++i) {
            const int s = std::clamp(y.first[d] + i, 0, src.height() - 1);
            int* row = &rows[std::size_t(s % n) * row_ints];
            if (held[s % n] != s) {
                resample_row(src.constScanLine(s), src.width(), x, row);
                held[s % n] = s;
            }
            for (int j = 0; j < row_ints; ++j) acc[j] += static_cast<long long>(row[j]) * w[i];
        }
        uchar* line = out.scanLine(d);
        constexpr int shift = 2 * kWeightBits;
        for (int j = 0; j < row_ints; ++j)
            line[j] =
                uchar(std::clamp<long long>((acc[j] + (1LL << (shift - 1))) >> shift, 0, 255));
    }
    return out;
}

bool is_png(const QByteArray& head) {
    static const char kSignature[] = "\x89PNG\r\n\x1a\n";
    return head.startsWith(QByteArray::fromRawData(kSignature, 8));
}

// Qt's built-in PNG decoder alone: a reader left to choose asks every image plugin first,
// which loads them all and the libraries they need.
QImage read_png(QIODevice* device) {
    QImageReader reader(device, "png");
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}

// The PNG frames of an .ico file, or nothing when any frame is of another kind.
std::vector<QImage> ico_png_frames(const QByteArray& file) {
    if (file.size() < 6 || qFromLittleEndian<quint16>(file.constData()) != 0 ||
        qFromLittleEndian<quint16>(file.constData() + 2) != 1)
        return {};
    const int count = int(qFromLittleEndian<quint16>(file.constData() + 4));
    std::vector<QImage> frames;
    for (int i = 0; i < count; ++i) {
        const qsizetype entry = 6 + qsizetype(i) * 16;
        if (entry + 16 > file.size()) return {};
        const qsizetype bytes = qFromLittleEndian<quint32>(file.constData() + entry + 8);
        const qsizetype offset = qFromLittleEndian<quint32>(file.constData() + entry + 12);
        if (offset > file.size() || bytes > file.size() - offset) return {};
        const QByteArray data = file.mid(offset, bytes);
        if (!is_png(data)) return {};
        QBuffer buffer;
        buffer.setData(data);
        buffer.open(QIODevice::ReadOnly);
        QImage frame = read_png(&buffer);
        if (frame.isNull()) return {};
        frames.push_back(std::move(frame));
    }
    return frames;
}

}  // namespace

QImage read_image(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    if (is_png(file.peek(8))) {
        QImage png = read_png(&file);
        if (!png.isNull()) return png;
    }
    file.close();
    return QImage(path);
}

QImage load_image_or_throw(const QString& path) {
    QImage img = read_image(path);
    if (img.isNull()) throw MissingAsset(path.toStdString());
    return img;
}

namespace {

// Pictures by their bytes: pages that show the same file under other names share one copy.
// Used from the window's thread only, like the pixmaps themselves.
std::map<QByteArray, QPixmap>& content_cache() {
    static std::map<QByteArray, QPixmap> pictures;
    return pictures;
}

}  // namespace

void forget_unused_pictures(std::map<QString, QPixmap>* by_path) {
    std::multimap<qint64, QString> paths;
    if (by_path)
        for (const auto& [path, pm] : *by_path) paths.emplace(pm.cacheKey(), path);
    auto& content = content_cache();
    for (auto it = content.begin(); it != content.end();) {
        // The path cache's copies let go, the content cache's copy is asked whether it is
        // the last one; one still drawn somewhere goes back into both.
        const auto [first, last] = paths.equal_range(it->second.cacheKey());
        for (auto p = first; p != last; ++p) by_path->erase(p->second);
        if (it->second.isDetached()) {
            it = content.erase(it);
            continue;
        }
        for (auto p = first; p != last; ++p) by_path->emplace(p->second, it->second);
        ++it;
    }
}

QPixmap load_pixmap_or_throw(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw MissingAsset(path.toStdString());
    const QByteArray key = QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
    file.close();
    auto& by_content = content_cache();
    auto it = by_content.find(key);
    if (it != by_content.end()) return it->second;
    QPixmap pm = QPixmap::fromImage(load_image_or_throw(path));
    by_content.emplace(key, pm);
    return pm;
}

struct Picture::State {
    QSize size;
    std::function<QPixmap()> decode;  // empty for a picture handed over decoded
    QPixmap pixmap;
    bool decoded = false;
};

Picture::Picture(const QPixmap& pixmap) : state_(std::make_shared<State>()) {
    state_->size = pixmap.size();
    state_->pixmap = pixmap;
    state_->decoded = true;
}

Picture::Picture(QSize size, std::function<QPixmap()> decode) : state_(std::make_shared<State>()) {
    state_->size = size;
    state_->decode = std::move(decode);
}

Picture Picture::asset(const QString& path, std::function<QPixmap()> decode) {
    if (!decode) decode = [path] { return load_pixmap_or_throw(path); };
    // Assets never change while the program runs, and many pages show the same files.
    static std::map<QString, QSize> sizes;
    auto known = sizes.find(path);
    if (known == sizes.end()) known = sizes.emplace(path, png_size(path)).first;
    const QSize size = known->second;
    if (!size.isValid()) return Picture(decode());
    return Picture(size, [decode = std::move(decode)]() -> QPixmap {
        // Drawing goes on without a picture that went away since its header was read.
        try {
            return decode();
        } catch (const MissingAsset& e) {
            console::error(e.what());
            return {};
        }
    });
}

QSize Picture::size() const { return state_ ? state_->size : QSize(); }

bool Picture::decoded() const { return !state_ || state_->decoded; }

const QPixmap& Picture::pixmap() const {
    static const QPixmap none;
    if (!state_) return none;
    if (!state_->decoded) {
        state_->pixmap = state_->decode();
        state_->decoded = true;
    }
    return state_->pixmap;
}

void Picture::release() {
    if (!state_ || !state_->decode || !state_->decoded) return;
    state_->pixmap = QPixmap();
    state_->decoded = false;
}

QSize png_size(const QString& path) {
    // Signature, then the IHDR chunk: length, type, width, height. Read with three plain
    // calls: the pages ask for some two hundred of these at start-up.
    char bytes[24];
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    const ssize_t got = ::pread(fd, bytes, sizeof bytes, 0);
    ::close(fd);
    const QByteArray head = QByteArray::fromRawData(bytes, got > 0 ? int(got) : 0);
    if (head.size() < 24 || !is_png(head) || head.mid(12, 4) != "IHDR") return {};
    const quint32 w = qFromBigEndian<quint32>(head.constData() + 16),
                  h = qFromBigEndian<quint32>(head.constData() + 20);
    if (w == 0 || h == 0 || w > 0x7fffffff || h > 0x7fffffff) return {};
    return QSize(int(w), int(h));
}

QIcon load_icon_or_throw(const QString& path) {
    QFile file(path);
    const std::vector<QImage> frames =
        file.open(QIODevice::ReadOnly) ? ico_png_frames(file.readAll()) : std::vector<QImage>{};
    QIcon icon;
    if (frames.empty())
        icon = QIcon(path);
    else
        for (const QImage& frame : frames) icon.addPixmap(QPixmap::fromImage(frame));
    if (icon.isNull() || icon.availableSizes().isEmpty()) throw MissingAsset(path.toStdString());
    return icon;
}

QImage scale_lanczos(const QImage& image, int width, int height) {
    return resample(image, width, height, Kernel::lanczos4);
}

QImage scale_bicubic(const QImage& image, int width, int height) {
    return resample(image, width, height, Kernel::cubic);
}

QImage rgb_mat_to_image(const cv::Mat& rgb) {
    if (rgb.empty() || rgb.type() != CV_8UC3) return {};
    QImage view(rgb.data, rgb.cols, rgb.rows, static_cast<qsizetype>(rgb.step),
                QImage::Format_RGB888);
    return view.copy();
}

}  // namespace stavora::ui
