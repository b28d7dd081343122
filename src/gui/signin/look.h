#pragma once
#include <QChar>
#include <QColor>

namespace stavora::signin {

// The colours and the password mask that the sign-in pages share.
inline const QColor kBlack("#000000");
inline const QColor kWhite("#FFFFFF");
inline const QChar kMask('*');

}  // namespace stavora::signin
