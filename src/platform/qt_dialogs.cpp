/*
 * Shows message boxes and file choosers through Qt and opens web addresses in the system's
 * browser. Text crosses the boundary as std::string and is turned into QString by q() on the way
 * in. The boxes and choosers are modal over parent_, so each call returns only once the user has
 * answered.
 */
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QUrl>
#include <iostream>

#include "platform/qt_adapters.h"

namespace stavora {
namespace {
QString q(const std::string& s) { return QString::fromStdString(s); }
}  // namespace

void QtDialogs::info(const std::string& title, const std::string& text) {
    QMessageBox::information(parent_, q(title), q(text));
}

void QtDialogs::error(const std::string& title, const std::string& text) {
    QMessageBox::critical(parent_, q(title), q(text));
}

void QtDialogs::warning(const std::string& title, const std::string& text) {
    QMessageBox::warning(parent_, q(title), q(text));
}

// Ok is the default button, so Enter gives true; Cancel, Escape or closing the box gives false.
bool QtDialogs::ask_ok_cancel(const std::string& title, const std::string& text) {
    return QMessageBox::question(parent_, q(title), q(text), QMessageBox::Ok | QMessageBox::Cancel,
                                 QMessageBox::Ok) == QMessageBox::Ok;
}

bool QtDialogs::ask_yes_no(const std::string& title, const std::string& text) {
    return QMessageBox::question(parent_, q(title), q(text), QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::Yes) == QMessageBox::Yes;
}

std::optional<std::string> QtDialogs::open_file(const std::string& title,
                                                const std::string& filter) {
    QString f = QFileDialog::getOpenFileName(parent_, q(title), QString(), q(filter));
    // Qt returns an empty name when the user cancels, which callers see as nullopt.
    if (f.isEmpty()) return std::nullopt;
    return f.toStdString();
}

// An absolute suggestion is kept as it is; "report.csv" becomes the home folder's path followed by
// "/report.csv". The result is only a chosen path: nothing is written here.
std::optional<std::string> QtDialogs::save_file(const std::string& title,
                                                const std::string& suggested,
                                                const std::string& filter) {
    // A bare name is offered in the home folder, not in the program's data folder.
    const QString start = QDir::isAbsolutePath(q(suggested)) ? q(suggested)
                                                             : QDir::home().filePath(q(suggested));
    QString f = QFileDialog::getSaveFileName(parent_, q(title), start, q(filter));
    if (f.isEmpty()) return std::nullopt;
    return f.toStdString();
}

void QtBrowser::open(const std::string& url) {
    if (!QDesktopServices::openUrl(QUrl(q(url))))
        std::cerr << "Could not open the browser on " << url << std::endl;
}

}  // namespace stavora
