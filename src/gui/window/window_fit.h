#pragma once
#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>

namespace stavora {

// How the fixed-size content fits a screen's available area with the window manager's frame
// round it.
struct WindowFit {
    double scale = 1.0;  // 1 where it fits as it is; below 1 shrinks the content, shape kept
    QSize size;          // the window's inner size at that scale
    bool fits_as_is() const { return scale >= 1.0; }
};

// Content plus frame that fits inside `available` is left as it is; otherwise the content is
// shrunk, proportions kept, until window and frame fit (never below kMinimumScale).
WindowFit fit_window(QSize content, QMargins frame, QRect available);

// Where the frame's top-left goes so that window and frame lie inside `available`: `frame_pos`
// itself when they already do, else the nearest place inside (the top-left corner when even the
// smallest window cannot fit).
QPoint place_inside(QPoint frame_pos, QSize size, QMargins frame, QRect available);

constexpr double kMinimumScale = 0.25;

}  // namespace stavora
