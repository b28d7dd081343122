#pragma once
#include <QColor>
#include <QFont>
#include <QString>

namespace stavora::ui {

// Loads Inter as the application font (falls back to the system's sans serif).
void install_application_font();

// Inter at a size in pixels; weight from a style word: "ExtraBold", "Bold", "SemiBold",
// "Medium", "Light" or "" for regular.
QFont inter_px(int pixels, const QString& style = QString());
// Inter at a size in points.
QFont inter_pt(double points, const QString& style = QString());

}  // namespace stavora::ui
