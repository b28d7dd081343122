#pragma once
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QTest>
#include <QWidget>

namespace stavora::test {

// Shows the window and makes it active, so focus moves as on a desktop.
inline bool show_active(QWidget* window) {
    window->show();
    QApplication::setActiveWindow(window);
    window->activateWindow();
    return QTest::qWaitForWindowActive(window);
}

// Picks a value the way a user does: opens the drop-down and clicks the item.
inline void choose_from_list(QComboBox* box, const QString& value) {
    const int row = box->findText(value);
    ASSERT_GE(row, 0) << value.toStdString();
    box->showPopup();
    QAbstractItemView* view = box->view();
    const QRect r = view->visualRect(box->model()->index(row, 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, r.center());
    ASSERT_FALSE(view->isVisible());
}

// Types into a list's own box and presses Return, as a user who does not open the list.
inline void type_into_list(QComboBox* box, const QString& text) {
    box->setFocus();
    box->clearEditText();
    QTest::keyClicks(box, text);
    QTest::keyClick(box, Qt::Key_Return);
}

}  // namespace stavora::test
