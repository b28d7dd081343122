#pragma once
// Renders one manifest entry: a picture, a sound or the window icon.
#include <QByteArray>
#include <QImage>
#include <QString>

#include "manifest.h"

namespace stavora::assets {

// Draws a picture entry; false with a message for an unknown kind.
bool draw_picture(const Entry& e, QImage& out, QString* error);
// A 16-bit PCM mono WAV file for a sound entry.
QByteArray make_wav(const Entry& e, QString* error);
// An ICO file holding the logo mark at the usual icon sizes.
QByteArray make_ico();
// The logo mark alone as a square PNG of this size, transparent around it.
QByteArray logo_png(int size);

}  // namespace stavora::assets
