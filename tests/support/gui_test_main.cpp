/*
 * Prepares the environment and the font for Qt tests, then runs them.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <cstdlib>

#include "gui/ui/fonts.h"

int main(int argc, char** argv) {
    // The variables are set before QApplication is constructed, because Qt picks its platform
    // plugin there.
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (!std::getenv("XDG_RUNTIME_DIR")) {
        QString dir = QDir::tempPath() + "/stavora-xdg-" + QString::number(getuid());
        QDir().mkpath(dir);
        QFile::setPermissions(
            dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        setenv("XDG_RUNTIME_DIR", dir.toLocal8Bit().constData(), 1);
    }
    // The final 0 keeps a TZ that the caller already set.
    setenv("TZ", "UTC", 0);
    QApplication app(argc, argv);
    stavora::ui::install_application_font();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
