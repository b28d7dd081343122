#pragma once
// WCAG contrast measured on real renders: a text is drawn once with and once without its
// letters; the pixels that differ are its glyphs, the second render is the ground beneath.
#include <QFontInfo>
#include <QImage>
#include <QString>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <vector>

namespace stavora::test {

inline double relative_luminance(QRgb c) {
    auto lin = [](int v) {
        const double s = v / 255.0;
        return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * lin(qRed(c)) + 0.7152 * lin(qGreen(c)) + 0.0722 * lin(qBlue(c));
}

inline double contrast_ratio(QRgb a, QRgb b) {
    const double la = relative_luminance(a), lb = relative_luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Bold text from 18 px and any text from 24 px counts as large: 3:1 is enough there.
inline double required_contrast(const QFont& font) {
    const int px = QFontInfo(font).pixelSize();
    return (font.weight() >= QFont::DemiBold && px >= 18) || px >= 24 ? 3.0 : 4.5;
}

struct TextContrast {
    double ratio = 0;  // the text's colour against the ground, worst tenth of its glyphs
    QRgb text = 0;     // the most inked glyph pixel, as rendered
    QRgb ground = 0;   // the ground pixel of that worst tenth
    int glyph_pixels = 0;
};

// Grabs `area` of `widget` with the text shown, then after `hide` (and `show` restores it).
inline TextContrast measure_text(QWidget* widget, const QRect& area,
                                 const std::function<void()>& hide,
                                 const std::function<void()>& show) {
    const QImage with = widget->grab(area).toImage().convertToFormat(QImage::Format_RGB32);
    hide();
    const QImage without = widget->grab(area).toImage().convertToFormat(QImage::Format_RGB32);
    show();
    if (const char* dump = std::getenv("STAVORA_CONTRAST_DUMP")) {
        static int n = 0;
        with.save(QString("%1/%2-with.png").arg(dump).arg(n));
        without.save(QString("%1/%2-without.png").arg(dump).arg(n++));
    }
    TextContrast out;
    struct Px {
        QRgb ink, ground;
        int diff;
    };
    std::vector<Px> glyphs;
    for (int y = 0; y < with.height(); ++y)
        for (int x = 0; x < with.width(); ++x) {
            const QRgb a = with.pixel(x, y), b = without.pixel(x, y);
            const int d = std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) +
                          std::abs(qBlue(a) - qBlue(b));
            if (d > 24) glyphs.push_back({a, b, d});
        }
    out.glyph_pixels = int(glyphs.size());
    if (glyphs.empty()) return out;
    const Px core = *std::max_element(glyphs.begin(), glyphs.end(),
                                      [](const Px& l, const Px& r) { return l.diff < r.diff; });
    out.text = core.ink;
    // The ground under every glyph pixel against the text's own colour; the worst tenth
    // decides, so one pixel of a neighbouring edge does not, and a patch of it does.
    std::vector<std::pair<double, QRgb>> ratios;
    for (const Px& p : glyphs) ratios.push_back({contrast_ratio(core.ink, p.ground), p.ground});
    std::sort(ratios.begin(), ratios.end(),
              [](const auto& l, const auto& r) { return l.first < r.first; });
    const auto& worst = ratios[ratios.size() / 10];
    out.ratio = worst.first;
    out.ground = worst.second;
    return out;
}

inline QString hex(QRgb c) { return QColor(c).name(); }

}  // namespace stavora::test
