/*
 * Draws a list of entries onto one tall picture in two passes. The first loads each entry's
 * picture, or plots its wave file, and records a position for it; this fixes the height, so the
 * second can allocate the sheet and paint from those records. A heading starts whenever the folder
 * differs from the entry before, so entries of one folder must stand together in the list.
 */
#include "contact_sheet.h"

#include <QFile>
#include <QPainter>
#include <QPainterPath>

#include "paint.h"

namespace stavora::assets {
namespace {

constexpr int kWidth = 2400;
constexpr int kMargin = 40;
constexpr int kGap = 28;
constexpr int kLabel = 40;
constexpr int kMaxW = 560, kMaxH = 420;

struct Cell {
    QImage img;
    QString label;
    QSize shown;
};

QImage waveform(const QString& path) {
    QFile f(path);
    QImage img(360, 90, QImage::Format_ARGB32_Premultiplied);
    img.fill(QColor("#191919"));
    if (!f.open(QIODevice::ReadOnly)) return img;
    const QByteArray d = f.readAll();
    // Samples are taken as 16-bit values right behind a 44-byte header, the layout wav_file
    // produces. A missing or header-only file gives the plain grey strip.
    if (d.size() <= 44) return img;
    const auto* s = reinterpret_cast<const qint16*>(d.constData() + 44);
    const int n = (d.size() - 44) / 2;
    QPainter p(&img);
    p.setPen(QColor("#2180C6"));
    for (int x = 0; x < img.width(); ++x) {
        int peak = 0;
        // Each column takes the loudest sample of its own share: with 3600 samples over 360
        // columns, column 2 covers samples 20 to 29.
        for (int i = n * x / img.width(); i < n * (x + 1) / img.width(); ++i)
            peak = qMax(peak, qAbs(int(s[i])));
        const double h = 42.0 * peak / 32768;
        p.drawLine(QPointF(x, 45 - h), QPointF(x, 45 + h));
    }
    return img;
}

QSize shown_size(QSize s) {
    // Small icons are enlarged so they can be judged; large pictures are shrunk to fit.
    double k = 1;
    if (s.width() <= 64 && s.height() <= 64) k = 2;
    // The limit wins over the enlargement. A 48x48 icon doubles to 96x96, while 1120x420 gets the
    // smaller of 0.5 and 1 and becomes 560x210.
    k = qMin(k, qMin(double(kMaxW) / s.width(), double(kMaxH) / s.height()));
    return QSize(qMax(1, qRound(s.width() * k)), qMax(1, qRound(s.height() * k)));
}

}  // namespace

QImage contact_sheet(const QList<Entry>& entries, const QDir& dir) {
    // Lay out first, then paint, so the sheet is exactly as tall as it needs to be.
    struct Placed {
        Cell cell;
        QPoint at;
    };
    struct Section {
        QString folder;
        int y;
    };
    QList<Placed> placed;
    QList<Section> sections;
    int y = kMargin;
    QString folder;
    int x = kMargin, row_h = 0;
    for (const Entry& e : entries) {
        if (e.folder != folder) {
            if (!folder.isEmpty()) y += row_h + kLabel + kGap;
            folder = e.folder;
            sections << Section{folder, y};
            y += 56;
            x = kMargin;
            row_h = 0;
        }
        Cell c;
        const QString path = dir.filePath(e.path());
        if (e.kind == "wav")
            c.img = waveform(path);
        else
            c.img = QImage(path);
        if (c.img.isNull()) {
            c.img = QImage(60, 60, QImage::Format_ARGB32_Premultiplied);
            c.img.fill(Qt::red);
        }
        // The label gives the size the entry declares, while the drawn size below follows the
        // pixels really loaded.
        const QSize real = e.size.isEmpty() ? c.img.size() : e.size;
        c.label = e.file + (e.size.isEmpty()
                                ? QString()
                                : QStringLiteral("  %1x%2").arg(real.width()).arg(real.height()));
        c.shown = shown_size(c.img.size());
        const int w = qMax(c.shown.width(), int(text_width(c.label, inter(15, 500))) + 4);
        // A cell too wide for the rest of the row moves down. The second test keeps an over-wide
        // cell at the row's start, where wrapping would gain no room.
        if (x + w > kWidth - kMargin && x > kMargin) {
            y += row_h + kLabel + kGap;
            x = kMargin;
            row_h = 0;
        }
        placed << Placed{c, QPoint(x, y)};
        x += w + kGap;
        row_h = qMax(row_h, c.shown.height());
    }
    y += row_h + kLabel + kMargin;

    QImage sheet(kWidth, y, QImage::Format_ARGB32_Premultiplied);
    sheet.fill(Qt::black);
    QPainter p(&sheet);
    p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing |
                     QPainter::SmoothPixmapTransform);
    for (const Section& s : sections) {
        p.fillRect(QRect(kMargin, s.y + 40, kWidth - 2 * kMargin, 1), QColor("#2B2B2B"));
        text_at(p, kMargin, s.y + 28, s.folder, inter(24, 800), QColor("#2180C6"));
    }
    for (const Placed& pl : placed) {
        const QRect r(pl.at, pl.cell.shown);
        // Faint dashed bounds show how far transparent pictures reach.
        p.setPen(QPen(QColor("#333333"), 1, Qt::DashLine));
        p.setBrush(Qt::NoBrush);
        p.drawRect(r.adjusted(-1, -1, 0, 0));
        p.drawImage(r, pl.cell.img);
        text_at(p, pl.at.x(), pl.at.y() + pl.cell.shown.height() + 24, pl.cell.label,
                inter(15, 500), QColor("#A9B2BE"));
    }
    p.end();
    return sheet;
}

}  // namespace stavora::assets
