/*
 * Shrinks window content to suit a screen's free area and keeps the framed window inside it;
 * place_inside takes the size fit_window returns and adds the frame itself.
 */
#include "gui/window/window_fit.h"

#include <algorithm>
#include <cmath>

namespace stavora {

WindowFit fit_window(QSize content, QMargins frame, QRect available) {
    const int room_w = available.width() - frame.left() - frame.right();
    const int room_h = available.height() - frame.top() - frame.bottom();
    if (content.width() <= room_w && content.height() <= room_h) return {1.0, content};
    // One pixel to spare: the frame's size in device pixels may round up against ours.
    const double by_w = double(room_w - 1) / content.width();
    const double by_h = double(room_h - 1) / content.height();
    // Content of 800x600 in a room of 601x500 gives by_w 0.75 and by_h about 0.83; the smaller
    // wins, so the size is 600x450.
    const double scale = std::max(kMinimumScale, std::min(by_w, by_h));
    const QSize size(int(std::floor(content.width() * scale)),
                     int(std::floor(content.height() * scale)));
    return {scale, size};
}

QPoint place_inside(QPoint frame_pos, QSize size, QMargins frame, QRect available) {
    const int outer_w = size.width() + frame.left() + frame.right();
    const int outer_h = size.height() + frame.top() + frame.bottom();
    // QRect::right() is the last column inside, hence the + 1.
    const int max_x = available.right() + 1 - outer_w;
    const int max_y = available.bottom() + 1 - outer_h;
    return {std::max(available.left(), std::min(frame_pos.x(), max_x)),
            std::max(available.top(), std::min(frame_pos.y(), max_y))};
}

}  // namespace stavora
