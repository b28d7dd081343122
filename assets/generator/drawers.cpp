/*
 * Turns an entry into the pixels or bytes of an asset. draw_picture looks the entry's kind up in a
 * table and hands the matching drawer a painter on a transparent image; make_wav synthesises one
 * of two sounds and wraps it in a WAV header. Drawers share one signature and take their options
 * from the entry's string parameters, often with a palette colour as fallback. Larger drawers
 * reuse smaller ones by moving the painter and passing a temporary Entry. logo_png and make_ico
 * need no entry at all.
 */
#include "drawers.h"

#include <QBuffer>
#include <QDataStream>
#include <QLinearGradient>
#include <QRadialGradient>
#include <QtMath>
#include <cmath>
#include <functional>

#include "paint.h"

namespace stavora::assets {
namespace {

// Palette values that drawers use beyond what an entry names; kept beside the tokens'
// meaning: the accent family, panel greys and status colours.
const QColor kAccent("#2180C6");
const QColor kAccentDeep("#17609A");
const QColor kPanel("#191919");
const QColor kPanel2("#2B2B2B");
const QColor kPanel3("#3A3A3A");
const QColor kMuted("#A9B2BE");
const QColor kGood("#1E9E4A");
const QColor kBad("#D23B3B");
const QColor kHead("#E9EEF5");

using Drawer = std::function<void(QPainter&, const Entry&, QSizeF)>;

// The four numbers are left, top, width and height, not margins: "4,4,120,36" is a 120 by 36
// rectangle at (4, 4). With any other count of parts, or no inset at all, the whole picture is
// used.
QRectF inset_rect(const Entry& e, QSizeF sz) {
    const QStringList v = e.param("inset").split(',');
    if (v.size() == 4)
        return QRectF(v[0].toDouble(), v[1].toDouble(), v[2].toDouble(), v[3].toDouble());
    return QRectF(QPointF(0, 0), sz);
}

// The hue is in degrees and has to stay within 0 to 360, because fromHsvF takes it as a fraction
// of the circle; 205 becomes about 0.569.
QColor hue_color(int hue, double sat, double val) {
    return QColor::fromHsvF(hue / 360.0, sat, val);
}

// An invalid border colour, the default, means no border. The pen and brush stay as set here when
// the function returns, so a caller that goes on drawing must set its own.
void fill_rounded(QPainter& p, const QRectF& r, double radius, const QBrush& fill,
                  const QColor& border = {}, double bw = 1) {
    p.setPen(border.isValid() ? QPen(border, bw) : Qt::NoPen);
    p.setBrush(fill);
    // A pen is centred on its path. Pulling the path in by half the pen width, 1 pixel for a
    // border of 2, puts the border's outer edge exactly on r.
    const double h = border.isValid() ? bw / 2 : 0;
    p.drawPath(rounded(r.adjusted(h, h, -h, -h), radius));
}

// ---- the drawers ---------------------------------------------------------------------

void sidebar(QPainter& p, const Entry& e, QSizeF sz) {
    p.fillRect(QRectF(QPointF(0, 0), sz), color(e.param("fill"), kPanel));
    QRadialGradient glow(QPointF(sz.width() * 0.2, 0), sz.width() * 1.1);
    QColor a = kAccent;
    a.setAlphaF(0.10);
    glow.setColorAt(0, a);
    glow.setColorAt(1, Qt::transparent);
    p.fillRect(QRectF(QPointF(0, 0), sz), glow);
    // The edge line comes last so that the glow does not tint it.
    p.fillRect(QRectF(sz.width() - 1, 0, 1, sz.height()), color(e.param("edge"), kPanel2));
}

void highlight(QPainter& p, const Entry& e, QSizeF sz) {
    const QColor c = color(e.param("fill"), kAccent);
    QLinearGradient g(0, 0, sz.width(), 0);
    g.setColorAt(0, c.lighter(112));
    g.setColorAt(1, c.darker(118));
    fill_rounded(p, QRectF(QPointF(0, 0), sz), 12, g);
}

void logo(QPainter& p, const Entry& e, QSizeF sz) {
    const bool word = e.num("wordmark", 1) != 0;
    // Without the wordmark the mark fills the picture except for a margin of 4% of the width.
    if (!word) {
        const double m = sz.width() * 0.04;
        logo_mark(p, QRectF(m, m, sz.width() - 2 * m, sz.height() - 2 * m));
        return;
    }
    const double s = sz.height() * 0.72;
    // Mark, 12 pixel gap and word are measured together so that the group is centred as one. At a
    // height of 64 the mark is about 46 pixels square and the text is asked for at about 27. The
    // font given here must match the one drawn below, or the group sits off centre.
    const double total = s + 12 + text_width("Stavora", inter(sz.height() * 0.42, 800));
    const double x0 = (sz.width() - total) / 2;
    logo_mark(p, QRectF(x0, (sz.height() - s) / 2, s, s));
    text_line(p, x0 + s + 12, sz.height() / 2, "Stavora", inter(sz.height() * 0.42, 800),
              Qt::white);
}

void glyph_drawer(QPainter& p, const Entry& e, QSizeF sz) {
    const QPointF c(sz.width() / 2, sz.height() / 2);
    // The plate behind the glyph is optional. Once bg is present, any shape other than "square"
    // gives an ellipse.
    if (e.params.contains("bg")) {
        const QColor bg = color(e.param("bg"));
        QLinearGradient g(0, 0, 0, sz.height());
        g.setColorAt(0, bg.lighter(112));
        g.setColorAt(1, bg.darker(112));
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        if (e.param("shape") == "square")
            p.drawPath(rounded(QRectF(QPointF(0, 0), sz), sz.width() * 0.28));
        else
            p.drawEllipse(QRectF(QPointF(0, 0), sz));
    }
    glyph(p, c, e.param("icon"), e.num("px", sz.height() * 0.6), color(e.param("color")));
}

void disc(QPainter& p, const Entry& e, QSizeF sz) {
    const QColor c = color(e.param("fill"), kAccent);
    QLinearGradient g(0, 0, 0, sz.height());
    g.setColorAt(0, c.lighter(112));
    g.setColorAt(1, c.darker(112));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawEllipse(QRectF(QPointF(0, 0), sz));
}

void navitem(QPainter& p, const Entry& e, QSizeF sz) {
    const double cy = sz.height() / 2;
    glyph(p, QPointF(e.num("iconx"), cy), e.param("icon"), 19, Qt::white);
    text_line(p, e.num("textx"), cy, e.param("text"), inter(13, 500), Qt::white);
}

void button(QPainter& p, const Entry& e, QSizeF sz) {
    const QRectF r = inset_rect(e, sz);
    const QColor fill = color(e.param("fill"), kAccent);
    QLinearGradient g(0, r.top(), 0, r.bottom());
    g.setColorAt(0, fill.lighter(110));
    g.setColorAt(1, fill.darker(108));
    // Half the height as the default radius turns the button into a pill.
    const double radius = e.num("radius", r.height() / 2);
    if (e.params.contains("border"))
        fill_rounded(p, r, radius, g, color(e.param("border")), 2);
    else
        fill_rounded(p, r, radius, g);
    const QColor tc = color(e.param("color"), Qt::white);
    const QFont f = inter(e.num("px", 14), int(e.num("weight", 600)));
    const QString label = e.param("text");
    const QString icon = e.param("icon");
    const double ipx = e.num("px", 14) * 1.05;
    const double cy = r.center().y();
    // With no text the glyph stands alone. Its iconx counts from the button's left edge rather
    // than the picture's, and defaults to the middle of the button.
    if (label.isEmpty()) {
        glyph(p, QPointF(r.left() + e.num("iconx", r.width() / 2), cy), icon, ipx, tc);
        return;
    }
    // The icon's slot is 1.15 times its size plus a gap of 7. At px 14 the icon is 14.7 and the
    // slot about 23.9 wide; the glyph's centre at 0.575 times the icon size is the middle of the
    // slot without its gap.
    const double iw = icon.isEmpty() ? 0 : ipx * 1.15 + 7;
    const double tw = text_width(label, f);
    const double x0 = r.center().x() - (iw + tw) / 2;
    if (!icon.isEmpty()) glyph(p, QPointF(x0 + ipx * 0.575, cy), icon, ipx, tc);
    text_line(p, x0 + iw, cy, label, f, tc);
}

void toggle(QPainter& p, const Entry& e, QSizeF sz) {
    const bool on = e.param("state") == "on";
    const QRectF r(QPointF(0, 0), sz);
    // Any state other than "on" counts as off. A fill in the entry replaces the track colour of
    // both states.
    fill_rounded(p, r, sz.height() / 2, color(e.param("fill"), on ? kAccent : kPanel3));
    const double d = sz.height() - 4;
    // The knob keeps 2 pixels of track on every side: on a 44 by 24 toggle it is 20 wide and
    // starts at 22 when on, at 2 when off.
    const double x = on ? sz.width() - 2 - d : 2.0;
    p.setPen(Qt::NoPen);
    p.setBrush(on ? QColor(Qt::white) : QColor("#9AA3AE"));
    p.drawEllipse(QRectF(x, 2, d, d));
}

void field(QPainter& p, const Entry& e, QSizeF sz) {
    const QColor fill = color(e.param("fill"), Qt::white);
    const double radius = e.num("radius", 8);
    const bool border = e.params.contains("border");
    const QColor bc = color(e.param("border"));
    if (e.param("open") == "right") {
        // The left part of a field that a wider picture continues to the right.
        QRectF r(0, 0, sz.width() + radius * 2, sz.height());
        p.save();
        // The shape is wider than the picture by twice the radius, 16 pixels at the default 8.
        // Clipping cuts off that end with its round corners, so fill and border run straight out
        // at the right.
        p.setClipRect(QRectF(QPointF(0, 0), sz));
        if (border)
            fill_rounded(p, r, radius, fill, bc, 1.5);
        else
            fill_rounded(p, r, radius, fill);
        p.restore();
    } else {
        if (border)
            fill_rounded(p, QRectF(QPointF(0, 0), sz), radius, fill, bc, 1.5);
        else
            fill_rounded(p, QRectF(QPointF(0, 0), sz), radius, fill);
    }
    // The icon sits in a square at the right end, as wide as the field is high: with a height of
    // 40 its centre is 21 pixels from the right edge.
    if (e.params.contains("icon"))
        glyph(p, QPointF(sz.width() - sz.height() / 2 - 1, sz.height() / 2), e.param("icon"),
              sz.height() * 0.44, color(e.param("iconcolor"), kAccent));
}

// Paints from the ground up: the card, its darker lower part, the border, then the inner frames.
// The border has to follow the lower part, which would otherwise cover its sides and bottom.
void panel(QPainter& p, const Entry& e, QSizeF sz) {
    const QRectF r = inset_rect(e, sz);
    const double radius = e.num("radius", 18);
    const QColor fill = color(e.param("fill"), kPanel);
    fill_rounded(p, r, radius, fill);
    if (e.params.contains("lower")) {
        // A two-tone card: below `lower` the ground turns dark, for light texts there.
        p.save();
        p.setClipPath(rounded(r, radius));
        // lower counts from the top of the picture, not of the inset card. The rectangle is a full
        // card high and so may reach past the card's bottom, where the rounded clip ends it.
        p.fillRect(QRectF(r.left(), e.num("lower", 0), r.width(), r.height()),
                   color(e.param("lowerfill"), kPanel));
        p.restore();
    }
    if (e.params.contains("border"))
        fill_rounded(p, r, radius, Qt::NoBrush, color(e.param("border")), 1);
    if (e.params.contains("frames")) {
        // Frames are listed as "x,y,w,h" joined by semicolons, in the coordinates of a larger area
        // whose point at origin is this picture's corner. With origin "280,150" a frame at 300,200
        // is drawn at 20,50. A missing origin part counts as 0.
        const QStringList o = e.param("origin", "0,0").split(',');
        const QPointF origin(o.value(0).toDouble(), o.value(1).toDouble());
        for (const QString& f : e.param("frames").split(';')) {
            const QStringList v = f.split(',');
            // Entries without exactly four parts are passed over, which also covers an empty list
            // or a trailing semicolon.
            if (v.size() != 4) continue;
            QRectF fr(v[0].toDouble(), v[1].toDouble(), v[2].toDouble(), v[3].toDouble());
            fr.translate(-origin);
            fill_rounded(p, fr, 14, Qt::NoBrush, kPanel2, 1.5);
        }
    }
}

void shadow(QPainter& p, const Entry& e, QSizeF sz) {
    const double radius = e.num("radius", 12);
    p.setPen(Qt::NoPen);
    // Eight faint shapes, each 1.2 pixels further in than the last, build the soft edge. One layer
    // is 2.2% opaque and all eight together about 16%, so the shadow deepens from the rim inwards.
    // The extra 2 in the top coordinate shifts the whole shadow down.
    for (int i = 0; i < 8; ++i) {
        QColor c("#1B2A3C");
        c.setAlphaF(0.022);
        p.setBrush(c);
        const double k = i * 1.2;
        p.drawPath(
            rounded(QRectF(k, k + 2, sz.width() - 2 * k, sz.height() - 2 * k), radius + 8 - i));
    }
}

void ring(QPainter& p, const Entry& e, QSizeF sz) {
    const double w = e.num("width", 8);
    QColor c = color(e.param("color"), kAccent);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(c, w));
    // Insetting by half the pen width keeps the stroke inside the picture; with width 8 the path
    // runs 4 pixels in and the stroke just touches the edge.
    p.drawEllipse(QRectF(w / 2, w / 2, sz.width() - w, sz.height() - w));
    c.setAlphaF(0.30);
    p.setPen(QPen(c, 2));
    p.drawEllipse(QPointF(sz.width() / 2, sz.height() / 2), sz.width() * 0.22, sz.width() * 0.22);
}

void dots(QPainter& p, const Entry& e, QSizeF sz) {
    const int cols = int(e.num("cols", 6)), rows = int(e.num("rows", 4));
    const double dx = sz.width() / cols, dy = sz.height() / rows;
    const QColor c = color(e.param("color"), kPanel2);
    p.setPen(Qt::NoPen);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x) {
            QColor d = c;
            // Picks out a diagonal. In the default grid of 6 by 4 only the four dots whose column
            // and row add up to 3 match, since the next sum, 10, is beyond the largest one, 8.
            if ((x + y) % 7 == 3) d = kAccent;
            p.setBrush(d);
            p.drawEllipse(QPointF(dx * (x + 0.5), dy * (y + 0.5)), 2.6, 2.6);
        }
}

void divider(QPainter& p, const Entry& e, QSizeF sz) {
    const double cy = sz.height() / 2;
    const QColor c = color(e.param("color"), kPanel2);
    QLinearGradient g(0, 0, sz.width(), 0);
    g.setColorAt(0, Qt::transparent);
    g.setColorAt(0.5, c.lighter(130));
    g.setColorAt(1, Qt::transparent);
    p.fillRect(QRectF(0, cy - 0.75, sz.width(), 1.5), g);
    // The black outline separates the dots from the line on a black ground. Half of the 6 pixel
    // pen covers the dot itself, so a radius of 7 shows 4 pixels of colour and a radius of 4.5
    // only 1.5.
    p.setPen(QPen(Qt::black, 6));
    p.setBrush(color(e.param("dot"), kAccent));
    p.drawEllipse(QPointF(sz.width() / 2, cy), 7, 7);
    p.setBrush(c.lighter(150));
    p.drawEllipse(QPointF(sz.width() / 2 - 26, cy), 4.5, 4.5);
    p.drawEllipse(QPointF(sz.width() / 2 + 26, cy), 4.5, 4.5);
}

void quick(QPainter& p, const Entry& e, QSizeF sz) {
    fill_rounded(p, QRectF(QPointF(0, 0), sz), 16, color(e.param("fill"), kPanel),
                 color(e.param("border"), kPanel2));
    QLinearGradient g(0, 0, 0, sz.height());
    g.setColorAt(0, kAccent.lighter(112));
    g.setColorAt(1, kAccent.darker(112));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawEllipse(QPointF(e.num("cx"), e.num("cy")), 20, 20);
    glyph(p, QPointF(sz.width() - 22, sz.height() / 2), "chevron", 12, kMuted);
}

void card(QPainter& p, const Entry& e, QSizeF sz) {
    const QRectF r(QPointF(0, 0), sz);
    const int hue = int(e.num("hue", 205));
    // Height alone chooses between the two layouts, and the band, icon, fonts and label position
    // all follow from it.
    const bool big = sz.height() >= 150;
    fill_rounded(p, r, 14, kPanel2);
    // Coloured header band with the icon and the label.
    const double hh = big ? 66 : 46;
    QLinearGradient g(0, 0, sz.width(), hh);
    g.setColorAt(0, hue_color(hue, 0.70, 0.80));
    g.setColorAt(1, hue_color(hue, 0.75, 0.48));
    p.save();
    // The band and the bubble are cut to the card's outline; the band has square corners, and the
    // bubble's centre is so near the top right that part of it lies outside.
    p.setClipPath(rounded(r, 14));
    p.fillRect(QRectF(0, 0, sz.width(), hh), g);
    p.setPen(Qt::NoPen);
    QColor bubble(255, 255, 255, 40);
    p.setBrush(bubble);
    p.drawEllipse(QPointF(sz.width() - 30, 6), hh * 0.75, hh * 0.75);
    p.restore();
    const double ir = big ? 19 : 14;
    p.setBrush(QColor(255, 255, 255, 56));
    p.drawEllipse(QPointF(14 + ir, hh / 2), ir, ir);
    glyph(p, QPointF(14 + ir, hh / 2), e.param("icon"), ir * 1.05, Qt::white);
    // Small cards name their source in the band; large ones give a line under the title.
    if (!big)
        text_line(p, 14 + 2 * ir + 10, hh / 2, e.param("label"), inter(11, 600),
                  QColor(255, 255, 255, 235));
    // Title, wrapped on words to the card's width.
    const QFont tf = inter(big ? 18 : 13, 700);
    const QStringList words = e.param("title").split(' ');
    // Starting with one empty line means last() always has something to return, even for an empty
    // title.
    QStringList lines{QString()};
    for (const QString& w : words) {
        const QString tryline = lines.last().isEmpty() ? w : lines.last() + " " + w;
        // Words are added while the line fits between margins of 14 pixels. A single word wider
        // than that stays whole on its own line, because an empty line always accepts the next
        // word.
        if (text_width(tryline, tf) > sz.width() - 28 && !lines.last().isEmpty())
            lines << w;
        else
            lines.last() = tryline;
    }
    double y = hh + (big ? 30 : 22);
    for (const QString& l : lines) {
        text_at(p, 14, y, l, tf, Qt::white);
        // pixelSize() is -1 for a font set in points, so the line step relies on inter giving a
        // size in pixels. At 18 pixels the lines are 22.5 apart.
        y += tf.pixelSize() * 1.25;
    }
    if (big) text_at(p, 14, y + 1, e.param("label"), inter(12, 500), kMuted);
    const QFont af = inter(big ? 13 : 11, 600);
    const QColor ac("#6DB8F0");
    // The action line hangs from the bottom edge and does not move with the title, so the title
    // has to be short enough to end above it.
    const double ay = sz.height() - (big ? 20 : 14);
    text_line(p, 14, ay, e.param("action"), af, ac);
    glyph(p, QPointF(14 + text_width(e.param("action"), af) + 9, ay), "chevron",
          af.pixelSize() * 0.75, ac);
}

void video(QPainter& p, const Entry& e, QSizeF sz) {
    const QRectF r(QPointF(0, 0), sz);
    const int hue = int(e.num("hue", 205));
    p.save();
    p.setClipPath(rounded(r, 12));
    QLinearGradient g(0, 0, sz.width(), sz.height());
    g.setColorAt(0, hue_color(hue, 0.55, 0.55));
    g.setColorAt(1, hue_color(hue, 0.70, 0.22));
    p.fillRect(r, g);
    // A stretching figure in the background.
    p.setOpacity(0.20);
    // The hip follows the picture's size, but the limbs are fixed pixel offsets from it, so the
    // figure does not grow with the picture.
    const QPointF hip(sz.width() * 0.74, sz.height() * 0.70);
    QPen limb(Qt::white, 9, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(limb);
    p.drawLine(hip, hip + QPointF(0, -42));
    p.drawLine(hip + QPointF(0, -38), hip + QPointF(-22, -72));
    p.drawLine(hip + QPointF(0, -38), hip + QPointF(22, -72));
    p.drawLine(hip, hip + QPointF(-16, 34));
    p.drawLine(hip, hip + QPointF(16, 34));
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(hip + QPointF(0, -56), 10, 10);
    // The shade below would be only a fifth as strong if the figure's opacity were still in force.
    p.setOpacity(1);
    QLinearGradient shade(0, sz.height() * 0.45, 0, sz.height());
    shade.setColorAt(0, Qt::transparent);
    shade.setColorAt(1, QColor(0, 0, 0, 190));
    p.fillRect(r, shade);
    p.restore();
    // Play button.
    const QPointF c(sz.width() / 2, sz.height() * 0.42);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 235));
    p.drawEllipse(c, 21, 21);
    QPainterPath tri;
    // The tip reaches 10 to the right and the base only 6 to the left. The corners then average to
    // about -0.7, which puts the triangle's centre of mass close to the middle of the disc.
    tri.moveTo(c + QPointF(-6, -9));
    tri.lineTo(c + QPointF(10, 0));
    tri.lineTo(c + QPointF(-6, 9));
    tri.closeSubpath();
    p.setBrush(hue_color(hue, 0.70, 0.40));
    p.drawPath(tri);
    text_at(p, 12, sz.height() - 30, "EXERCISE VIDEO", inter(9, 700), QColor(255, 255, 255, 190));
    text_at(p, 12, sz.height() - 13, e.param("title"), inter(13, 700), Qt::white);
}

void badge(QPainter& p, const Entry& e, QSizeF sz) {
    p.setPen(QPen(kPanel, 2));
    p.setBrush(color(e.param("fill"), kAccent));
    p.drawEllipse(QRectF(1, 1, sz.width() - 2, sz.height() - 2));
    text_line(p, sz.width() / 2, sz.height() / 2, e.param("text"), inter(13, 800), Qt::white,
              Align::Center);
}

void stars(QPainter& p, const Entry& e, QSizeF sz) {
    const QColor c = color(e.param("color"), QColor("#F2A93B"));
    const double step = sz.width() / 5;
    // The row always shows five full stars; the entry sets only their colour.
    for (int i = 0; i < 5; ++i)
        glyph(p, QPointF(step * (i + 0.5), sz.height() / 2), "star", sz.height() * 0.78, c);
}

void avatar(QPainter& p, const Entry&, QSizeF sz) {
    const QRectF r(QPointF(0, 0), sz);
    QLinearGradient g(0, 0, 0, sz.height());
    g.setColorAt(0, QColor("#34373C"));
    g.setColorAt(1, kPanel2.darker(115));
    p.setPen(QPen(kPanel3, 2));
    p.setBrush(g);
    p.drawEllipse(r.adjusted(1, 1, -1, -1));
    p.save();
    QPainterPath clip;
    // The 2 pixel outline fills the outermost 2 pixels of the disc, and the clip starts just
    // inside it. The shoulders, centred near the bottom edge, are thus cut round without touching
    // the outline.
    clip.addEllipse(r.adjusted(2, 2, -2, -2));
    p.setClipPath(clip);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor("#5D6672"));
    p.drawEllipse(QPointF(sz.width() / 2, sz.height() * 0.40), sz.width() * 0.18,
                  sz.width() * 0.18);
    p.drawEllipse(QPointF(sz.width() / 2, sz.height() * 0.98), sz.width() * 0.36,
                  sz.height() * 0.32);
    p.restore();
}

void row(QPainter& p, const Entry& e, QSizeF sz) {
    fill_rounded(p, QRectF(QPointF(0, 0), sz), 10, kPanel2);
    // textx is where the row's text begins, which is not drawn here. The disc's centre lies 27
    // pixels left of it: for 70 it is at 43, and the disc ends at 55.5, leaving 14.5 before the
    // text.
    const double cx = e.num("textx", 70) - 27;
    p.setPen(Qt::NoPen);
    p.setBrush(kAccent);
    p.drawEllipse(QPointF(cx, sz.height() / 2), 12.5, 12.5);
    glyph(p, QPointF(cx, sz.height() / 2), e.param("icon"), 12, Qt::white);
}

// Splits at the two characters backslash and n as written in a parameter, not at a real line
// break. An empty text gives one empty line.
QStringList lines_of(const QString& s) { return s.split("\\n"); }

void sidepanel(QPainter& p, const Entry& e, QSizeF sz) {
    // Works on a copy so that the caller's entry keeps its own fill, which this panel does not
    // use.
    Entry bar = e;
    bar.params.insert("fill", "#191919");
    sidebar(p, bar, sz);
    Entry mark;
    mark.params.insert("wordmark", "1");
    p.save();
    // logo centres itself in the 200 by 64 area it is given, so subtracting half of each puts its
    // middle at (145.87, 71.2).
    p.translate(145.87 - 100, 71.2 - 32);
    logo(p, mark, QSizeF(200, 64));
    p.restore();
    const QPointF c(sz.width() / 2, 330);
    QRadialGradient glow(c, 130);
    QColor a = kAccent;
    a.setAlphaF(0.35);
    glow.setColorAt(0, a);
    glow.setColorAt(1, Qt::transparent);
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    p.drawEllipse(c, 130, 130);
    QLinearGradient g(0, c.y() - 62, 0, c.y() + 62);
    g.setColorAt(0, kAccent.lighter(115));
    g.setColorAt(1, kAccentDeep);
    p.setBrush(g);
    p.drawEllipse(c, 62, 62);
    glyph(p, c, e.param("icon"), 54, Qt::white);
    text_line(p, sz.width() / 2, 440, e.param("title"), inter(22, 700), Qt::white, Align::Center);
    double y = 480;
    for (const QString& l : lines_of(e.param("text"))) {
        text_at(p, sz.width() / 2, y, l, inter(14, 400), kMuted, Align::Center);
        y += 22;
    }
    Entry d;
    d.params.insert("cols", "6");
    d.params.insert("rows", "3");
    p.save();
    // The 120 pixel wide pattern is centred by moving left 60. It ends at 688, and as the
    // positions in this drawer are fixed downwards, the panel must be at least that high.
    p.translate(sz.width() / 2 - 60, 640);
    dots(p, d, QSizeF(120, 48));
    p.restore();
}

void banner(QPainter& p, const Entry& e, QSizeF sz) {
    const QRectF r(QPointF(0, 0), sz);
    QLinearGradient g(0, 0, sz.width(), sz.height());
    g.setColorAt(0, kAccent);
    g.setColorAt(1, kAccentDeep.darker(130));
    fill_rounded(p, r, 20, g);
    p.save();
    p.setClipPath(rounded(r, 20));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 22));
    p.drawEllipse(QPointF(sz.width() - 40, 10), 90, 90);
    p.drawEllipse(QPointF(sz.width() - 120, sz.height() + 20), 50, 50);
    p.restore();
    const double cy = sz.height() / 2;
    p.setBrush(QColor(255, 255, 255, 46));
    p.drawEllipse(QPointF(52, cy), 30, 30);
    glyph(p, QPointF(52, cy), e.param("icon"), 26, Qt::white);
    text_line(p, 98, cy - 12, e.param("title"), inter(25, 800), Qt::white);
    text_line(p, 98, cy + 18, e.param("text"), inter(13, 500), QColor(255, 255, 255, 215));
}

void trophy(QPainter& p, const Entry&, QSizeF sz) {
    const QPointF c(sz.width() / 2, sz.height() * 0.46);
    QRadialGradient glow(c, sz.width() * 0.55);
    glow.setColorAt(0, QColor(242, 169, 59, 90));
    glow.setColorAt(1, Qt::transparent);
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    p.drawEllipse(c, sz.width() * 0.55, sz.width() * 0.55);
    // The trophy as a gold gradient through the glyph's outline.
    QPainterPath path;
    // The glyph becomes a path so that a gradient can fill its outline. addText places the
    // baseline at the origin, which leaves the shape off centre; its bounding box supplies the
    // shift that brings its middle to c.
    path.addText(0, 0, icon_font(sz.width() * 0.78), glyph_of("trophy"));
    const QRectF b = path.boundingRect();
    p.save();
    p.translate(c - b.center());
    // The gradient uses the path's own coordinates, so it moves along with the translated painter
    // and spans exactly the glyph's height.
    QLinearGradient gold(b.topLeft(), b.bottomLeft());
    gold.setColorAt(0, QColor("#FFD36B"));
    gold.setColorAt(1, QColor("#D98A12"));
    p.setBrush(gold);
    p.drawPath(path);
    p.restore();
    // Sparkles.
    glyph(p, QPointF(sz.width() * 0.14, sz.height() * 0.18), "star", 14, QColor("#FFD36B"));
    glyph(p, QPointF(sz.width() * 0.88, sz.height() * 0.26), "star", 10, QColor("#FFD36B"));
    glyph(p, QPointF(sz.width() * 0.80, sz.height() * 0.86), "star", 12, QColor("#FFD36B"));
}

void dialog(QPainter& p, const Entry& e, QSizeF sz) {
    // The black ground makes the picture opaque, including the corners outside the rounded frame.
    p.fillRect(QRectF(QPointF(0, 0), sz), Qt::black);
    fill_rounded(p, QRectF(3, 3, sz.width() - 6, sz.height() - 6), 12, kPanel, kPanel2, 1);
    p.setPen(Qt::NoPen);
    p.setBrush(kAccent);
    p.drawEllipse(QPointF(40, 50), 24, 24);
    glyph(p, QPointF(41, 50), "coffee", 20, Qt::white);
    text_line(p, 80, 30, e.param("title"), inter(13, 700), Qt::white);
    text_line(p, 80, 86, e.param("text"), inter(10, 500), kMuted);
}

void placeholder(QPainter& p, const Entry& e, QSizeF sz) {
    const QRectF r(QPointF(0, 0), sz);
    p.fillRect(r, kPanel);
    QPen dash(kPanel3, 4, Qt::DashLine, Qt::RoundCap);
    p.setPen(dash);
    p.setBrush(Qt::NoBrush);
    p.drawPath(rounded(r.adjusted(18, 18, -18, -18), 28));
    const QPointF c(sz.width() / 2, sz.height() * 0.36);
    p.setPen(Qt::NoPen);
    p.setBrush(kAccent);
    p.drawEllipse(c, 58, 58);
    glyph(p, c, "camera", 50, Qt::white);
    text_line(p, sz.width() / 2, sz.height() * 0.64, e.param("title"), inter(40, 800), Qt::white,
              Align::Center);
    double y = sz.height() * 0.75 + 8;
    for (const QString& l : lines_of(e.param("text"))) {
        text_at(p, sz.width() / 2, y, l, inter(26, 500), kMuted, Align::Center);
        y += 36;
    }
}

// ---- illustrations: a person at a desk ------------------------------------------------

void desk_scene(QPainter& p, QPointF origin, double s, double slouch, bool screen_good) {
    // Scene units are measured from the hip, with negative y above it. With origin (150, 328) and
    // s 0.5, at(200, -180) is (250, 238). Only positions go through this, so each width, height
    // and radius has to be multiplied by s separately.
    auto at = [&](double x, double y) { return origin + QPointF(x * s, y * s); };
    p.save();
    p.setPen(Qt::NoPen);
    // Chair.
    p.setBrush(kPanel3);
    p.drawPath(rounded(QRectF(at(-60, 14), QSizeF(130 * s, 18 * s)), 9 * s));
    p.drawPath(rounded(QRectF(at(-72, -130), QSizeF(18 * s, 150 * s)), 9 * s));
    p.drawRect(QRectF(at(-2, 32), QSizeF(12 * s, 86 * s)));
    p.drawPath(rounded(QRectF(at(-50, 114), QSizeF(110 * s, 10 * s)), 5 * s));
    // Desk.
    p.setBrush(QColor("#33363B"));
    p.drawPath(rounded(QRectF(at(120, -28), QSizeF(250 * s, 16 * s)), 6 * s));
    p.drawRect(QRectF(at(340, -12), QSizeF(14 * s, 136 * s)));
    // Monitor on the desk.
    p.setBrush(QColor("#2F3238"));
    p.drawRect(QRectF(at(276, -70), QSizeF(14 * s, 44 * s)));
    p.drawPath(rounded(QRectF(at(246, -34), QSizeF(74 * s, 8 * s)), 4 * s));
    fill_rounded(p, QRectF(at(200, -180), QSizeF(166 * s, 112 * s)), 12 * s, QColor("#15171A"),
                 QColor("#45494F"), 3 * s);
    // This is the centre of the monitor: 200 plus half of 166, and -180 plus half of 112.
    const QPointF sc = at(283, -124);
    // The monitor's frame left its border pen set, and the disc would be outlined with it.
    p.setPen(Qt::NoPen);
    p.setBrush(screen_good ? kGood : kBad);
    p.drawEllipse(sc, 26 * s, 26 * s);
    glyph(p, sc, screen_good ? "check" : "bad", 28 * s, Qt::white);
    // Keyboard.
    p.setBrush(QColor("#4A4E55"));
    p.drawPath(rounded(QRectF(at(150, -38), QSizeF(80 * s, 10 * s)), 4 * s));
    // The person is painted last and therefore covers the chair, desk and keyboard. slouch affects
    // nothing else in the scene.
    person(p, origin, s, slouch, kAccent, kHead);
    p.restore();
}

void chip(QPainter& p, QPointF left_centre, const QString& icon, const QString& label,
          const QColor& c) {
    const QFont f = inter(15, 700);
    // The width adds up from the left: 20 of padding, 22 for the disc, a gap of 8, the label and
    // 18 of padding. The disc's centre at 31 and the text at 50 below come from the same numbers,
    // so change them together.
    const double w = 20 + 22 + 8 + text_width(label, f) + 18;
    const QRectF r(left_centre.x(), left_centre.y() - 20, w, 40);
    QColor shadow(0, 0, 0, 120);
    fill_rounded(p, r.translated(0, 4), 20, shadow);
    fill_rounded(p, r, 20, kPanel, kPanel3, 1);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(QPointF(r.left() + 31, r.center().y()), 12, 12);
    glyph(p, QPointF(r.left() + 31, r.center().y()), icon, 13, Qt::white);
    text_line(p, r.left() + 50, r.center().y(), label, f, Qt::white);
}

void illustration(QPainter& p, const Entry& e, QSizeF sz) {
    const QString v = e.param("variant");
    const QPointF c(sz.width() / 2, sz.height() * 0.47);
    QRadialGradient glow(c, sz.width() * 0.5);
    QColor a = kAccent;
    a.setAlphaF(0.42);
    glow.setColorAt(0, a);
    a.setAlphaF(0.10);
    glow.setColorAt(0.7, a);
    glow.setColorAt(1, Qt::transparent);
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    p.drawEllipse(c, sz.width() * 0.5, sz.width() * 0.5);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(255, 255, 255, 28), 1.5));
    p.drawEllipse(c, sz.width() * 0.40, sz.width() * 0.40);
    // Floor.
    p.setPen(Qt::NoPen);
    QLinearGradient floor(40, 0, sz.width() - 40, 0);
    floor.setColorAt(0, Qt::transparent);
    floor.setColorAt(0.5, QColor("#3A3D42"));
    floor.setColorAt(1, Qt::transparent);
    // The floor meets the furniture: the chair's foot and the desk's leg both end 124 units below
    // the hip, and 328 + 124 is 452. Moving the hip means moving this line too.
    p.fillRect(QRectF(40, 452, sz.width() - 80, 3), floor);

    const QPointF hip(150, 328);
    desk_scene(p, hip, 1.0, 0.0, true);
    // Alignment line through ear, shoulder and hip.
    QPen guide(kGood, 3, Qt::DashLine, Qt::RoundCap);
    // Dash lengths count in pen widths, so a pen of 3 gives dashes of 6 and gaps of 9 pixels, and
    // the round caps then lengthen each dash by 1.5 at both ends.
    guide.setDashPattern({2, 3});
    p.setPen(guide);
    p.drawLine(QPointF(hip.x() + 10, 130), QPointF(hip.x() + 10, 340));
    p.setPen(Qt::NoPen);
    p.setBrush(kGood);
    for (double y : {172.0, 200.0, 326.0}) p.drawEllipse(QPointF(hip.x() + 10, y), 5.5, 5.5);

    // The variant chooses only the two chips; the scene is the same each time. Any other value, or
    // none, gets the posture pair. The lower chip and its shadow reach down to 536, so the picture
    // must be at least that high.
    if (v == "login") {
        chip(p, QPointF(300, 70), "check", "Welcome back", kAccent);
        chip(p, QPointF(150, 512), "clock", "Break in 20 min", kPanel3);
    } else if (v == "register") {
        chip(p, QPointF(292, 70), "star", "Day 1 of your streak", QColor("#D98A12"));
        chip(p, QPointF(150, 512), "bell", "Alerts on", kAccent);
    } else {
        chip(p, QPointF(300, 70), "check", "Good posture", kGood);
        chip(p, QPointF(46, 512), "report", "92% upright today", kAccent);
    }
}

// ---- tutorial slides -----------------------------------------------------------------

void camera_frame(QPainter& p, const QRectF& r, double slouch, bool good) {
    fill_rounded(p, r, 14, QColor("#0E0F11"), kPanel3, 2);
    p.save();
    p.setClipPath(rounded(r, 14));
    QLinearGradient wall(r.topLeft(), r.bottomLeft());
    wall.setColorAt(0, QColor("#23262B"));
    wall.setColorAt(1, QColor("#15171A"));
    // The inset of 2 keeps the wall off the frame's border, which takes up exactly the outer 2
    // pixels.
    p.fillRect(r.adjusted(2, 2, -2, -2), wall);
    // The scene spans about 450 by 320 units around the hip; fit all of it.
    const double s = qMin(r.width() / 470, r.height() / 345);
    // The furniture spans from 72 units left of the hip to 370 right of it, so its middle is 149
    // to the right. Moving the hip left by 150 units centres the scene in the frame.
    const QPointF hip(r.center().x() - 150 * s, r.center().y() + 35 * s);
    desk_scene(p, hip, s, slouch, good);
    p.restore();
    // The verdict's colours as the live caption has them: bad is orange, never green.
    text_at(p, r.left() + 14, r.top() + 26, good ? "Good Posture" : "Bad Posture", inter(15, 700),
            good ? QColor(0, 255, 0) : QColor("#ff7f0e"));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor("#E53935"));
    p.drawEllipse(QPointF(r.right() - 20, r.top() + 20), 6, 6);
}

void mock_button(QPainter& p, const QRectF& r, const QColor& fill, const QString& label,
                 const QString& icon = {}) {
    fill_rounded(p, r, r.height() / 2, fill);
    const QFont f = inter(15, 700);
    const double iw = icon.isEmpty() ? 0 : 24;
    // Icon slot and label are centred together, and the slot takes no room when there is no icon.
    const double x0 = r.center().x() - (iw + text_width(label, f)) / 2;
    if (!icon.isEmpty()) glyph(p, QPointF(x0 + 8, r.center().y()), icon, 14, Qt::white);
    text_line(p, x0 + iw, r.center().y(), label, f, Qt::white);
}

void status_pill(QPainter& p, QPointF left_centre, bool good) {
    Entry e;
    // These are the parameter names button reads, so a renamed option there has to be renamed here
    // as well.
    e.params = {{"fill", good ? "#1E9E4A" : "#D23B3B"},
                {"text", good ? "Good posture" : "Bad posture"},
                {"icon", good ? "good" : "bad"},
                {"px", "13"},
                {"weight", "700"}};
    p.save();
    // button draws from its own top left corner; going up by 18, half the pill's height, puts
    // left_centre in the middle of the left edge.
    p.translate(left_centre - QPointF(0, 18));
    button(p, e, QSizeF(138, 36));
    p.restore();
}

// Fills the right-hand card of a slide with the scene named by art. An unknown name leaves the
// card empty and reports nothing. The scenes work from the inner rectangle, 32 pixels inside the
// card, though many offsets in them are plain pixels that suit the 460 by 440 card slide passes
// in.
void slide_art(QPainter& p, const QString& art, const QRectF& card) {
    fill_rounded(p, card, 26, kPanel, kPanel2, 1.5);
    const QRectF in = card.adjusted(32, 32, -32, -32);
    if (art == "welcome") {
        const double m = 150;
        logo_mark(p, QRectF(in.center().x() - m / 2, in.top() + 20, m, m));
        text_line(p, in.center().x(), in.top() + 215, "Stavora", inter(44, 800), Qt::white,
                  Align::Center);
        const QStringList icons{"camera", "bell", "report"};
        const QStringList words{"Watches", "Alerts", "Reports"};
        for (int i = 0; i < 3; ++i) {
            // Each item stands in the middle of its third: in an inner width of 396 the centres
            // are at 66, 198 and 330.
            const QPointF c(in.left() + in.width() * (i + 0.5) / 3, in.bottom() - 52);
            p.setPen(Qt::NoPen);
            p.setBrush(kPanel2);
            p.drawEllipse(c, 28, 28);
            glyph(p, c, icons[i], 22, kAccent.lighter(125));
            text_line(p, c.x(), c.y() + 48, words[i], inter(15, 600), kMuted, Align::Center);
        }
    } else if (art == "good" || art == "bad") {
        const bool good = art == "good";
        const QRectF cam(in.left(), in.top(), in.width(), in.height() * 0.66);
        camera_frame(p, cam, good ? 0.0 : 1.0, good);
        const QRectF b(in.left() + 30, in.bottom() - 52, in.width() - 60, 50);
        mock_button(p, b, good ? QColor("#1B8420") : QColor("#B81616"),
                    good ? "Capture Good Posture" : "Capture Bad Posture", "camera");
        if (!good) {
            for (int i = 0; i < 5; ++i) {
                // Five thumbnails, 24 wide and 30 apart, are placed back from the right edge; the
                // last one ends 24 pixels inside the frame.
                const QRectF t(in.right() - 18 - (5 - i) * 30, cam.bottom() - 34, 24, 18);
                fill_rounded(p, t, 4, kPanel3, QColor("#D23B3B"), 1.5);
            }
        }
    } else if (art == "monitor") {
        // The 152 pixels left free at the right hold the 138 pixel wide pills and a gap of 14.
        const QRectF cam(in.left(), in.top(), in.width() - 152, in.height() * 0.66);
        camera_frame(p, cam, 0.0, true);
        status_pill(p, QPointF(in.right() - 138, cam.top() + 36), true);
        // Fades the state that is not current. The opacity survives the save and restore inside
        // status_pill, so it must be set back to 1 before the bell and the buttons.
        p.setOpacity(0.4);
        status_pill(p, QPointF(in.right() - 138, cam.top() + 88), false);
        p.setOpacity(1);
        glyph(p, QPointF(in.right() - 126, cam.top() + 142), "bell", 15, kMuted);
        text_line(p, in.right() - 110, cam.top() + 142, "Alert sounds", inter(14, 600), kMuted);
        mock_button(p, QRectF(in.left(), in.bottom() - 50, in.width() * 0.48, 48), kAccent,
                    "Start Monitoring", "play");
        mock_button(p,
                    QRectF(in.right() - in.width() * 0.48, in.bottom() - 50, in.width() * 0.48, 48),
                    QColor("#B81616"), "Stop Monitoring", "stop");
    } else if (art == "reports") {
        // Today's shares as a ring, the week's alerts as bars.
        const QPointF pc(in.left() + 92, in.top() + 100);
        p.setPen(Qt::NoPen);
        p.setBrush(kGood);
        // drawPie counts in sixteenths of a degree, anticlockwise from three o'clock. The good
        // share covers 270 degrees, or 75%, from twelve o'clock round to three; the bad share
        // fills the remaining 90.
        p.drawPie(QRectF(pc - QPointF(84, 84), QSizeF(168, 168)), 90 * 16, 270 * 16);
        p.setBrush(QColor("#ff7f0e"));
        p.drawPie(QRectF(pc - QPointF(84, 84), QSizeF(168, 168)), 0, 90 * 16);
        // A disc in the card's colour covers the middle and turns the pie into a ring.
        p.setBrush(kPanel);
        p.drawEllipse(pc, 46, 46);
        text_line(p, pc.x(), pc.y(), "75%", inter(22, 800), Qt::white, Align::Center);
        text_line(p, in.left() + 210, in.top() + 60, "Today", inter(16, 700), Qt::white);
        p.setBrush(kGood);
        p.drawEllipse(QPointF(in.left() + 216, in.top() + 94), 6, 6);
        text_line(p, in.left() + 230, in.top() + 94, "Good 75%", inter(14, 500), kMuted);
        p.setBrush(QColor("#ff7f0e"));
        p.drawEllipse(QPointF(in.left() + 216, in.top() + 122), 6, 6);
        text_line(p, in.left() + 230, in.top() + 122, "Bad 25%", inter(14, 500), kMuted);
        const QStringList days{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
        const double hs[] = {0.3, 0.8, 0.55, 0.35, 0.6, 0.2, 0.1};
        const double base = in.bottom() - 22, top = in.top() + 220;
        const double step = in.width() / 7;
        for (int i = 0; i < 7; ++i) {
            // Values are fractions of the plot's height. On the slide's card, base is 482 and top
            // 348, so the bar for 0.8 is about 107 pixels high. It is drawn upwards from base
            // because y grows downwards.
            const double h = (base - top) * hs[i];
            fill_rounded(p, QRectF(in.left() + step * i + step * 0.25, base - h, step * 0.5, h), 5,
                         QColor("#ff7f0e"));
            text_line(p, in.left() + step * (i + 0.5), base + 14, days[i], inter(12, 500), kMuted,
                      Align::Center);
        }
    } else if (art == "breaks") {
        const QPointF c(in.center().x(), in.top() + 100);
        QRadialGradient glow(c, 120);
        QColor a = kAccent;
        a.setAlphaF(0.35);
        glow.setColorAt(0, a);
        glow.setColorAt(1, Qt::transparent);
        p.setPen(Qt::NoPen);
        p.setBrush(glow);
        p.drawEllipse(c, 120, 120);
        p.setBrush(kAccent);
        p.drawEllipse(c, 70, 70);
        glyph(p, c + QPointF(4, 0), "coffee", 62, Qt::white);
        const QRectF dlg(in.left() + 20, in.bottom() - 120, in.width() - 40, 104);
        fill_rounded(p, dlg, 16, QColor("#0E0F11"), kPanel3, 1.5);
        text_line(p, dlg.left() + 22, dlg.top() + 30, "Take a Break", inter(17, 700), Qt::white);
        glyph(p, QPointF(dlg.right() - 26, dlg.top() + 30), "clock", 16, kMuted);
        const QRectF bar(dlg.left() + 22, dlg.top() + 58, dlg.width() - 44, 18);
        fill_rounded(p, bar, 9, kPanel2);
        // The filled part covers the middle 30% of the track, with 35% left free on either side.
        fill_rounded(
            p, QRectF(bar.left() + bar.width() * 0.35, bar.top(), bar.width() * 0.3, bar.height()),
            9, kAccent);
    }
}

void slide(QPainter& p, const Entry& e, QSizeF sz) {
    p.fillRect(QRectF(QPointF(0, 0), sz), Qt::black);
    QRadialGradient glow(QPointF(sz.width() * 0.78, sz.height() * 0.36), 520);
    QColor a = kAccent;
    a.setAlphaF(0.16);
    glow.setColorAt(0, a);
    glow.setColorAt(1, Qt::transparent);
    p.fillRect(QRectF(QPointF(0, 0), sz), glow);
    const int step = int(e.num("step", 1));
    // Matches the six scenes slide_art knows. It feeds both the "STEP" line and the row of dots,
    // so a further slide needs a new value here.
    const int total = 6;
    logo_mark(p, QRectF(80, 56, 40, 40));
    text_line(p, 132, 76, "Stavora", inter(20, 800), Qt::white);
    text_line(p, 80, 178, QStringLiteral("STEP %1 OF %2").arg(step).arg(total), inter(15, 700),
              kAccent.lighter(125));
    // Title wraps at the column width.
    const QFont tf = inter(46, 800);
    QStringList lines{QString()};
    for (const QString& w : e.param("title").split(' ')) {
        const QString t = lines.last().isEmpty() ? w : lines.last() + " " + w;
        // Wraps like the card's title. The column starts at 80 and ends at 540, which leaves 66
        // pixels before the card at 606.
        if (text_width(t, tf) > 460 && !lines.last().isEmpty())
            lines << w;
        else
            lines.last() = t;
    }
    double y = 250;
    for (const QString& l : lines) {
        text_at(p, 80, y, l, tf, Qt::white);
        y += 56;
    }
    // The body follows the title's real height: after two title lines it starts at 250 + 112 + 14
    // = 376.
    y += 14;
    for (const QString& l : lines_of(e.param("body"))) {
        text_at(p, 80, y, l, inter(18, 400), QColor("#C9D1DB"));
        y += 30;
    }
    slide_art(p, e.param("art"), QRectF(606, 96, 460, 440));
    // Where the user is in the walk-through; the page's buttons sit above this row.
    const double dx = 22, x0 = sz.width() / 2 - dx * (total - 1) / 2;
    p.setPen(Qt::NoPen);
    for (int i = 0; i < total; ++i) {
        p.setBrush(i + 1 == step ? kAccent : kPanel3);
        // The current step is a pill 24 wide, centred where its dot would be. Steps count from 1,
        // and a value outside 1 to 6 highlights none.
        if (i + 1 == step)
            p.drawPath(rounded(QRectF(x0 + dx * i - 12, 694, 24, 10), 5));
        else
            p.drawEllipse(QPointF(x0 + dx * i, 699), 5, 5);
    }
}

// A plate with rounded top corners whose bottom edge meets the dark part of a two-tone panel.
void tab(QPainter& p, const Entry& e, QSizeF sz) {
    const double radius = e.num("radius", 14);
    // The shape is made taller by twice the radius, 28 pixels at the default, and the clip below
    // removes that part with the bottom corners. The clip is not undone, which does not matter
    // because draw_picture ends the painter straight after the drawer.
    QPainterPath path = rounded(QRectF(0, 0, sz.width(), sz.height() + radius * 2), radius);
    p.setClipRect(QRectF(QPointF(0, 0), sz));
    p.setPen(Qt::NoPen);
    p.setBrush(color(e.param("fill"), kPanel));
    p.drawPath(path);
}

// A chevron pointing down, for list boxes.
void arrow(QPainter& p, const Entry& e, QSizeF sz) {
    QPen pen(color(e.param("color"), Qt::white), e.num("width", 1.8), Qt::SolidLine, Qt::RoundCap,
             Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // Keeping a full pen width from each edge leaves room for the round ends and the tip. At 12 by
    // 8 with a pen of 1.8 the points are (1.8, 1.8), (6, 6.2) and (10.2, 1.8).
    const double m = pen.widthF();
    p.drawPolyline(QPolygonF{QPointF(m, m), QPointF(sz.width() / 2, sz.height() - m),
                             QPointF(sz.width() - m, m)});
}

// Maps an entry's kind to its drawer. The table is built on the first call and kept for the rest
// of the run; a drawer that is not listed here cannot be reached by draw_picture.
const QMap<QString, Drawer>& drawers() {
    static const QMap<QString, Drawer> m{
        {"sidebar", sidebar},
        {"highlight", highlight},
        {"logo", logo},
        {"glyph", glyph_drawer},
        {"disc", disc},
        {"navitem", navitem},
        {"button", button},
        {"toggle", toggle},
        {"field", field},
        {"panel", panel},
        {"shadow", shadow},
        {"ring", ring},
        {"dots", dots},
        {"divider", divider},
        {"quick", quick},
        {"card", card},
        {"video", video},
        {"badge", badge},
        {"stars", stars},
        {"avatar", avatar},
        {"row", row},
        {"sidepanel", sidepanel},
        {"banner", banner},
        {"trophy", trophy},
        {"dialog", dialog},
        {"placeholder", placeholder},
        {"illustration", illustration},
        {"slide", slide},
        {"arrow", arrow},
        {"tab", tab},
    };
    return m;
}

// ---- sounds ---------------------------------------------------------------------------

constexpr int kRate = 44100;

// Packs samples, meant to lie between -1 and 1, into a mono 16-bit PCM file: first the sample
// bytes, because the header has to state their length, then the header and the data behind it.
QByteArray wav_file(const std::vector<double>& samples) {
    QByteArray pcm;
    pcm.reserve(int(samples.size() * 2));
    for (double s : samples) {
        // Values beyond the range are held at the limit, since a larger product would not fit in
        // 16 bits. For example 0.5 becomes 16383, and 2.0 becomes 32767 just as 1.0 does.
        const qint16 v = qint16(qBound(-1.0, s, 1.0) * 32767);
        // Writing the low byte first by hand gives the order WAV expects on any machine.
        pcm.append(char(v & 0xff));
        pcm.append(char((v >> 8) & 0xff));
    }
    QByteArray out;
    QDataStream d(&out, QIODevice::WriteOnly);
    d.setByteOrder(QDataStream::LittleEndian);
    // Tags go out as four raw bytes; streaming them with << would put a length in front and add a
    // terminating zero.
    auto tag = [&](const char* t) { d.writeRawData(t, 4); };
    tag("RIFF");
    // The RIFF size leaves out its own tag and size field, so it is the 44-byte header less 8,
    // plus the data. The click's 1984 samples make 3968 bytes, and the field holds 4004.
    d << quint32(36 + pcm.size());
    tag("WAVE");
    tag("fmt ");
    // In order: length of this block, PCM format, one channel, sample rate, bytes per second,
    // bytes per sample and bits per sample. A change to stereo or another depth has to touch the
    // last three and the channel count together.
    d << quint32(16) << quint16(1) << quint16(1) << quint32(kRate) << quint32(kRate * 2)
      << quint16(2) << quint16(16);
    tag("data");
    d << quint32(pcm.size());
    d.writeRawData(pcm.constData(), pcm.size());
    return out;
}

// A soft click: two short damped partials, like a small switch.
std::vector<double> click() {
    // 45 milliseconds come to 1984 samples, as the division drops the half.
    const int n = kRate * 45 / 1000;
    std::vector<double> s(n);
    for (int i = 0; i < n; ++i) {
        const double t = double(i) / kRate;
        // The rise over 1.5 milliseconds starts the sound from silence instead of with a jump. The
        // decay has fallen to about 0.4% by the end, so no separate fade-out is needed.
        const double attack = qMin(1.0, t / 0.0015);
        const double env = attack * std::exp(-t / 0.008);
        s[i] = 0.32 * env *
               (0.7 * std::sin(2 * M_PI * 1750 * t) + 0.3 * std::sin(2 * M_PI * 3100 * t));
    }
    return s;
}

// Two tones, high then lower, each with a gentle rise and fall and a soft second harmonic.
std::vector<double> alert() {
    std::vector<double> s;
    auto tone = [&](double f, double dur) {
        const int n = int(kRate * dur);
        for (int i = 0; i < n; ++i) {
            const double t = double(i) / kRate;
            // The first factor rises over 15 milliseconds and the second falls to zero over the
            // last 80, so tones join the silent gaps without a jump. With the harmonic the sum
            // stays below 0.42 * 1.18, about 0.5, and wav_file never has to clamp it.
            const double env = qMin(1.0, t / 0.015) * qMin(1.0, (dur - t) / 0.08);
            s.push_back(0.42 * env *
                        (std::sin(2 * M_PI * f * t) + 0.18 * std::sin(4 * M_PI * f * t)));
        }
    };
    auto gap = [&](double dur) { s.insert(s.end(), size_t(kRate * dur), 0.0); };
    // The tones and gaps add up to 0.6 seconds, ending in a short silence.
    tone(880, 0.22);
    gap(0.05);
    tone(660, 0.30);
    gap(0.03);
    return s;
}

}  // namespace

// Fails only for a kind that is not in the table; out is then left untouched and the message is
// written if error is not null. Parameters a drawer does not know raise no error.
bool draw_picture(const Entry& e, QImage& out, QString* error) {
    const auto it = drawers().find(e.kind);
    if (it == drawers().end()) {
        if (error) *error = QStringLiteral("%1: unknown kind %2").arg(e.path(), e.kind);
        return false;
    }
    out = QImage(e.size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, and many drawers leave parts of the picture unpainted.
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing |
                     QPainter::SmoothPixmapTransform);
    (*it)(p, e, QSizeF(e.size));
    p.end();
    return true;
}

// An empty result means the sound is unknown. Callers have to test for it, since error may be
// null.
QByteArray make_wav(const Entry& e, QString* error) {
    const QString kind = e.param("sound");
    if (kind == "click") return wav_file(click());
    if (kind == "alert") return wav_file(alert());
    if (error) *error = e.path() + ": unknown sound " + kind;
    return {};
}

// Draws the mark anew at the requested size instead of scaling a finished picture. Both make_ico
// and the desktop icons take their images from here.
QByteArray logo_png(int size) {
    QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHints(QPainter::Antialiasing);
    logo_mark(p, QRectF(0, 0, size, size));
    p.end();
    QByteArray png;
    QBuffer buf(&png);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return png;
}

QByteArray make_ico() {
    // ICO container (Windows Vista form) with PNG-encoded images.
    const QList<int> sizes{16, 24, 32, 48, 64, 128, 256};
    QList<QByteArray> pngs;
    for (int s : sizes) pngs << logo_png(s);
    QByteArray out;
    QDataStream d(&out, QIODevice::WriteOnly);
    d.setByteOrder(QDataStream::LittleEndian);
    d << quint16(0) << quint16(1) << quint16(sizes.size());
    // Image data begins behind the 6-byte header and one 16-byte record per size; with seven sizes
    // the first offset is 118.
    quint32 offset = 6 + 16 * sizes.size();
    for (int i = 0; i < sizes.size(); ++i) {
        // The field is one byte wide, and the format uses 0 to stand for 256.
        const quint8 dim = sizes[i] >= 256 ? 0 : quint8(sizes[i]);
        d << dim << dim << quint8(0) << quint8(0) << quint16(1) << quint16(32)
          << quint32(pngs[i].size()) << offset;
        // Each offset assumes the images follow one another without gaps and in the order of the
        // records, which the loop below must keep.
        offset += pngs[i].size();
    }
    for (const QByteArray& png : pngs) d.writeRawData(png.constData(), png.size());
    return out;
}

}  // namespace stavora::assets
