#pragma once
// Drawing primitives shared by the asset drawers: Inter text, icon-font glyphs, shapes.
#include <QColor>
#include <QFont>
#include <QMap>
#include <QPainter>
#include <QPainterPath>
#include <QString>

namespace stavora::assets {

// Where the icon font comes from; set once by the generator before drawing.
void set_icon_font_family(const QString& family);
void set_icon_table(const QMap<QString, QString>* icons);

QColor color(const QString& spec, const QColor& fallback = Qt::white);
QFont inter(double px, int weight = 400);
QFont icon_font(double px);
QString glyph_of(const QString& icon_name);  // empty when the name is unknown

// Fills a glyph of the icon font centred (by its ink) on c.
void glyph(QPainter& p, QPointF c, const QString& icon_name, double px, const QColor& col);
// Text whose ink box is vertically centred on cy, starting at x (align left) or centred on x.
enum class Align { Left, Center, Right };
void text_line(QPainter& p, double x, double cy, const QString& s, const QFont& f,
               const QColor& col, Align a = Align::Left);
// Text by its baseline.
void text_at(QPainter& p, double x, double baseline, const QString& s, const QFont& f,
             const QColor& col, Align a = Align::Left);
double text_width(const QString& s, const QFont& f);
double cap_height(const QFont& f);

QPainterPath rounded(const QRectF& r, double radius);
// A person sitting at a desk, seen from the side, hip at h, facing right. slouch 0..1.
void person(QPainter& p, QPointF h, double s, double slouch, const QColor& body,
            const QColor& head);
// The Stavora mark in the square r.
void logo_mark(QPainter& p, const QRectF& r);

}  // namespace stavora::assets
