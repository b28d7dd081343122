/*
 * Painting helpers for the pictures: colours, fonts, icon glyphs, aligned text, rounded shapes, a
 * seated figure and the logo mark. Icon drawing depends on two file-wide settings, the font family
 * and the icon table, which must be set before the first glyph is drawn. Text goes from a vertical
 * centre to a baseline and then to a left edge before it reaches the painter. The drawing
 * functions save and restore the painter, so callers keep their own pen, brush and transform.
 */
#include "paint.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QMap>

namespace stavora::assets {
namespace {
QString g_icon_family = "FontAwesome";
// Borrowed from the caller and never freed here. While it is null, glyph_of finds nothing and
// glyph draws nothing.
const QMap<QString, QString>* g_icons = nullptr;
}  // namespace

void set_icon_font_family(const QString& family) { g_icon_family = family; }
void set_icon_table(const QMap<QString, QString>* icons) { g_icons = icons; }

// Empty or unparsable text gives the fallback. With alpha, #2180C680 is rearranged to #802180C6
// before Qt reads it.
QColor color(const QString& spec, const QColor& fallback) {
    if (spec.isEmpty()) return fallback;
    QString s = spec;
    // #RRGGBBAA as designers write it; Qt wants #AARRGGBB.
    if (s.size() == 9 && s.startsWith('#')) s = "#" + s.mid(7, 2) + s.mid(1, 6);
    QColor c(s);
    return c.isValid() ? c : fallback;
}

QFont inter(double px, int weight) {
    QFont f("Inter");
    f.setStyleHint(QFont::SansSerif);
    // Qt does not accept a pixel size of zero or less, so tiny sizes are raised to 1; others round
    // to whole pixels, 12.4 to 12.
    f.setPixelSize(qMax(1, qRound(px)));
    f.setWeight(QFont::Weight(weight));
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

QFont icon_font(double px) {
    QFont f(g_icon_family);
    f.setPixelSize(qMax(1, qRound(px)));
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

// The table holds the code point as hex text, so "f0c0" becomes the character U+F0C0. It must fit
// in one 16-bit unit. An unknown name or bad hex gives an empty string.
QString glyph_of(const QString& name) {
    if (!g_icons || !g_icons->contains(name)) return {};
    bool ok = false;
    const uint cp = g_icons->value(name).toUInt(&ok, 16);
    return ok ? QString(QChar(char16_t(cp))) : QString();
}

void glyph(QPainter& p, QPointF c, const QString& name, double px, const QColor& col) {
    const QString g = glyph_of(name);
    if (g.isEmpty()) return;
    QPainterPath path;
    path.addText(0, 0, icon_font(px), g);
    const QRectF b = path.boundingRect();
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(col);
    // Centres the drawn outline rather than the font's advance box, so uneven side margins do not
    // shift the icon. An outline from (2,-18) to (22,2) has its centre at (12,-8); for c = (50,50)
    // it moves by (38,58) and covers (40,40) to (60,60).
    p.translate(c - b.center());
    p.drawPath(path);
    p.restore();
}

double text_width(const QString& s, const QFont& f) {
    return QFontMetricsF(f).horizontalAdvance(s);
}

double cap_height(const QFont& f) { return QFontMetricsF(f).tightBoundingRect("H").height(); }

void text_at(QPainter& p, double x, double baseline, const QString& s, const QFont& f,
             const QColor& col, Align a) {
    const double w = text_width(s, f);
    // x is the left edge, middle or right edge depending on a. With x = 100 and a width of 40,
    // drawing starts at 100, 80 or 60.
    if (a == Align::Center) x -= w / 2;
    if (a == Align::Right) x -= w;
    p.save();
    p.setFont(f);
    p.setPen(col);
    p.drawText(QPointF(x, baseline), s);
    p.restore();
}

void text_line(QPainter& p, double x, double cy, const QString& s, const QFont& f,
               const QColor& col, Align a) {
    // Centres capitals on cy, ignoring descenders, so labels with and without a "g" share a
    // baseline. With cy = 50 and a cap height of 14 the baseline is 57 and capitals span 43 to 57.
    text_at(p, x, cy + cap_height(f) / 2, s, f, col, a);
}

QPainterPath rounded(const QRectF& r, double radius) {
    QPainterPath path;
    // Caps the radius at half the shorter side: a 100 by 20 box asked for 50 gets 10 and becomes a
    // pill.
    const double rr = qMin(radius, qMin(r.width(), r.height()) / 2);
    path.addRoundedRect(r, rr, rr);
    return path;
}

// h is the hip, the origin for the other joints, and s scales both distances and pen widths. Parts
// are painted from legs to head, so later ones cover the joins of earlier ones.
void person(QPainter& p, QPointF h, double s, double slouch, const QColor& body,
            const QColor& head) {
    auto at = [&](double x, double y) { return h + QPointF(x * s, y * s); };
    p.save();
    p.setBrush(Qt::NoBrush);
    // Leg: thigh forward to the knee, shin down to the floor.
    QPen leg(body.darker(135), 30 * s, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(leg);
    QPainterPath legs;
    legs.moveTo(at(0, 0));
    legs.lineTo(at(95, 6));
    legs.lineTo(at(92, 125));
    legs.lineTo(at(122, 125));
    p.drawPath(legs);
    // Torso: straight when upright, bowed forward when slouching.
    const QPointF shoulder = at(8 + 48 * slouch, -128 + 22 * slouch);
    QPainterPath torso;
    torso.moveTo(at(0, -4));
    torso.cubicTo(at(-6 - 14 * slouch, -50), at(6 + 50 * slouch, -100 + 6 * slouch), shoulder);
    p.setPen(QPen(body, 46 * s, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(torso);
    // Arm reaching forward to the desk.
    QPen arm(body.lighter(118), 17 * s, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(arm);
    QPainterPath a;
    a.moveTo(shoulder + QPointF(4 * s, 8 * s));
    a.lineTo(at(48 + 30 * slouch, -44 + 8 * slouch));
    a.lineTo(at(120, -52 + 6 * slouch));
    p.drawPath(a);
    // Neck and head: above the shoulders, or pushed forward and down.
    const QPointF hc = shoulder + QPointF((4 + 40 * slouch) * s, (-46 + 14 * slouch) * s);
    p.setPen(QPen(head, 14 * s, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(shoulder, hc);
    p.setPen(Qt::NoPen);
    p.setBrush(head);
    p.drawEllipse(hc, 25 * s, 25 * s);
    p.restore();
}

void logo_mark(QPainter& p, const QRectF& r) {
    // The width alone sets the scale, so r should be square. The parts are fractions of s and keep
    // their proportions at any size.
    const double s = r.width();
    p.save();
    p.translate(r.topLeft());
    QLinearGradient g(0, 0, s, s);
    g.setColorAt(0, QColor("#39A0EC"));
    g.setColorAt(1, QColor("#17609A"));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawPath(rounded(QRectF(0, 0, s, s), s * 0.27));
    // An upright figure whose spine is the S of Stavora.
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(s * 0.55, s * 0.225), s * 0.085, s * 0.085);
    QPainterPath spine;
    spine.moveTo(s * 0.66, s * 0.38);
    spine.cubicTo(s * 0.30, s * 0.34, s * 0.30, s * 0.55, s * 0.50, s * 0.58);
    spine.cubicTo(s * 0.72, s * 0.62, s * 0.70, s * 0.84, s * 0.34, s * 0.80);
    // The brush is still white from the head; left on, it would fill the open curve instead of
    // leaving a stroked line.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Qt::white, s * 0.105, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(spine);
    p.restore();
}

}  // namespace stavora::assets
