/*
 * Renders the logo mark at eight pixel sizes and once as SVG, and returns theme paths with their
 * bytes, leaving the writing to the caller.
 */
#include "desktop_icons.h"

#include <QBuffer>
#include <QPainter>
#include <QSvgGenerator>

#include "drawers.h"
#include "paint.h"

namespace stavora::assets {

namespace {

QByteArray logo_svg() {
    constexpr int s = 256;
    QByteArray out;
    QBuffer buf(&out);
    QSvgGenerator gen;
    gen.setOutputDevice(&buf);
    gen.setSize(QSize(s, s));
    gen.setViewBox(QRect(0, 0, s, s));
    gen.setTitle("Stavora");
    QPainter p(&gen);
    p.setRenderHints(QPainter::Antialiasing);
    logo_mark(p, QRectF(0, 0, s, s));
    // The SVG generator completes its document when painting ends, so the bytes must not be
    // returned before this.
    p.end();
    return out;
}

}  // namespace

QList<QPair<QString, QByteArray>> desktop_icons(const QString& name) {
    QList<QPair<QString, QByteArray>> files;
    for (int s : {16, 22, 24, 32, 48, 64, 128, 256})
        files.append({QStringLiteral("%1x%1/apps/%2.png").arg(s).arg(name), logo_png(s)});
    files.append({"scalable/apps/" + name + ".svg", logo_svg()});
    return files;
}

}  // namespace stavora::assets
