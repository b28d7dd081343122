/*
 * Builds Inter fonts by family name, with a sans serif hint for when that family is not installed,
 * and sets one as the application's default.
 */
#include "gui/ui/fonts.h"

#include <QApplication>
#include <QFontDatabase>

namespace stavora::ui {
namespace {

// Case does not matter, and an empty or unlisted word such as "Black" gives Normal.
QFont::Weight weight_of(const QString& style) {
    const QString s = style.toLower();
    if (s == "extrabold") return QFont::ExtraBold;
    if (s == "bold") return QFont::Bold;
    if (s == "semibold") return QFont::DemiBold;
    if (s == "medium") return QFont::Medium;
    if (s == "light") return QFont::Light;
    return QFont::Normal;
}

QFont base(const QString& style) {
    QFont f(QStringLiteral("Inter"));
    f.setStyleHint(QFont::SansSerif);
    f.setWeight(weight_of(style));
    return f;
}

}  // namespace

void install_application_font() {
    QFont f(QStringLiteral("Inter"));
    f.setStyleHint(QFont::SansSerif);
    f.setPixelSize(13);
    QApplication::setFont(f);
}

QFont inter_px(int pixels, const QString& style) {
    QFont f = base(style);
    // QFont rejects a size of zero or less, so it becomes 1.
    f.setPixelSize(pixels > 0 ? pixels : 1);
    return f;
}

QFont inter_pt(double points, const QString& style) {
    QFont f = base(style);
    f.setPointSizeF(points > 0 ? points : 1);
    return f;
}

}  // namespace stavora::ui
