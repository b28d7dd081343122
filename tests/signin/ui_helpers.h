#pragma once
#include <QApplication>
#include <QTest>
#include <QWidget>

namespace stavora::test {

// A left click where a user would click on the page: it lands on whatever widget lies
// under the point (an entry field over the canvas, or the canvas itself).
inline void user_click(QWidget* page, int x, int y) {
    const QPoint at(x, y);
    QWidget* target = page->childAt(at);
    if (!target) target = page;
    QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, target->mapFrom(page, at));
    // Canvas items and buttons act once the click's input has been delivered.
    QCoreApplication::processEvents();
}

// Shows the window and makes it active, so focus moves as it does on a desktop.
inline bool show_active(QWidget* window) {
    window->show();
    QApplication::setActiveWindow(window);
    window->activateWindow();
    return QTest::qWaitForWindowActive(window);
}

}  // namespace stavora::test
