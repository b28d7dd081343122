#include "ui/images.h"

#include <malloc.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <algorithm>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <opencv2/imgproc.hpp>
#include <set>

namespace stavora::ui {
namespace {

// The allocator's defaults keep what decoded pictures leave behind: after the first large
// picture is freed it serves every later one below that size from its arenas, which then stay
// fragmented, one arena per decoding thread. Pictures are mapped and unmapped on their own
// instead, and the threads share two arenas. Set before main(), ahead of the first picture.
const bool g_allocator_tuned = [] {
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    mallopt(M_ARENA_MAX, 2);
    return true;
}();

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

// During start-up the pages ask for their pictures one after the other, and decoding them is
// most of the start-up's work. So the first request for a picture of a folder decodes that
// folder's other pictures on a few threads meanwhile; the pages then take them as they ask.
// What no page has asked for by the first turn of the event loop is dropped, and later
// requests (a page shown later) decode only what they ask for.
class StartupDecoder {
  public:
    static StartupDecoder& instance() {
        static StartupDecoder* d = new StartupDecoder;  // threads may outlive main's statics
        return *d;
    }

    QImage load(const QString& path) {
        std::shared_ptr<Entry> e;
        {
            std::unique_lock lock(mutex_);
            if (open_) start_folder(path, lock);
            auto it = files_.find(path);
            if (it != files_.end()) {
                e = it->second;
                files_.erase(it);
                if (e->state == Entry::Waiting) {
                    e->state = Entry::Claimed;  // not begun: decoded here, now
                    e.reset();
                } else {
                    done_.wait(lock, [&] { return e->state == Entry::Done; });
                    return std::move(e->image);
                }
            }
        }
        return QImage(path);
    }

  private:
    struct Entry {
        enum State { Waiting, Decoding, Done, Claimed } state = Waiting;
        QString path;
        QImage image;
    };

    StartupDecoder() {
        pool_.setMaxThreadCount(std::clamp(QThread::idealThreadCount() - 1, 1, 6));
        pool_.setExpiryTimeout(2000);
    }

    void start_folder(const QString& path, std::unique_lock<std::mutex>&) {
        auto* app = QCoreApplication::instance();
        if (!app || QThread::currentThread() != app->thread()) return;
        if (!path.endsWith(QLatin1String(".png"), Qt::CaseInsensitive)) return;
        const QString folder = QFileInfo(path).absolutePath();
        if (!folders_.insert(folder).second) return;
        if (!closing_) {
            closing_ = true;
            QTimer::singleShot(0, app, [this] { close(); });
            // No decoding may outlive the application object.
            qAddPostRoutine([] { instance().pool_.waitForDone(); });
        }
        const QDir dir(folder);
        for (const QString& name : dir.entryList({QStringLiteral("*.png")}, QDir::Files)) {
            const QString file = dir.filePath(name);
            if (file == path || files_.count(file)) continue;
            auto e = std::make_shared<Entry>();
            e->path = file;
            files_.emplace(file, e);
            pool_.start([this, e] { decode(e); });
        }
    }

    void decode(const std::shared_ptr<Entry>& e) {
        {
            std::lock_guard lock(mutex_);
            if (e->state != Entry::Waiting) return;
            e->state = Entry::Decoding;
        }
        QImage image(e->path);
        std::lock_guard lock(mutex_);
        e->image = std::move(image);
        e->state = Entry::Done;
        done_.notify_all();
    }

    // Start-up is over: pictures nobody asked for are not kept.
    void close() {
        std::lock_guard lock(mutex_);
        open_ = false;
        for (auto& [path, e] : files_)
            if (e->state == Entry::Waiting) e->state = Entry::Claimed;
        files_.clear();
    }

    std::mutex mutex_;
    std::condition_variable done_;
    bool open_ = true;
    bool closing_ = false;
    std::set<QString> folders_;
    std::map<QString, std::shared_ptr<Entry>> files_;
    QThreadPool pool_;
};

}  // namespace

QImage load_image_or_throw(const QString& path) {
    QImage img = StartupDecoder::instance().load(path);
    if (img.isNull()) throw MissingAsset(path.toStdString());
    return img;
}

QPixmap load_pixmap_or_throw(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw MissingAsset(path.toStdString());
    const QByteArray key = QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
    file.close();
    // Used from the window's thread only, like the pixmaps themselves.
    static std::map<QByteArray, QPixmap> by_content;
    auto it = by_content.find(key);
    if (it != by_content.end()) return it->second;
    QPixmap pm = QPixmap::fromImage(load_image_or_throw(path));
    by_content.emplace(key, pm);
    return pm;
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
