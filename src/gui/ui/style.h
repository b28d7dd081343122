#pragma once
#include <QColor>
#include <QString>

namespace stavora::ui {

// WCAG 2 relative luminance and contrast ratio (1 to 21).
double luminance(const QColor& c);
double contrast(const QColor& a, const QColor& b);

// The colour nearest to `ground` (same hue, darker or lighter, whichever moves away from
// `text`) that carries `text` at `ratio` or better; `ground` itself when it already does.
QColor readable_ground(const QColor& ground, const QColor& text, double ratio);

// The product's dark look for everything the pages do not draw themselves: message boxes,
// the break dialog, list boxes' arrows, progress bars and scroll bars. Message boxes get wide
// enough for their titles. `program_dir` holds the drawn arrow of list boxes.
void install_dark_style(const QString& program_dir);

// The width a top-level box needs so that a window manager shows its whole title.
int width_for_title(const QString& title);

}  // namespace stavora::ui
