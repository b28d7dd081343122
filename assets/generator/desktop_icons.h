#pragma once
// The application icon for desktop menus, in the layout of a freedesktop icon theme.
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

namespace stavora::assets {

// <n>x<n>/apps/NAME.png for the usual menu sizes and scalable/apps/NAME.svg, all drawn from
// the logo mark: each file's path below the theme folder with its contents.
QList<QPair<QString, QByteArray>> desktop_icons(const QString& name);

}  // namespace stavora::assets
