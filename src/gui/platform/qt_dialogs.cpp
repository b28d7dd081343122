#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QKeyEvent>
#include <QMessageBox>
#include <QUrl>
#include <set>

#include "core/platform/console.h"
#include "gui/platform/qt_adapters.h"

namespace stavora {
namespace {
QString q(const std::string& s) { return QString::fromStdString(s); }

// While a box is open it takes only input meant for it: a key press that arrives once the
// box holds the focus, the autorepeat and the release of such a press, and a mouse release
// whose press it saw. Input left over from before the box (the release of the key or
// button that answered the previous box, keys typed during a blocking step and delivered
// late) would otherwise answer it the moment it appears.
class FreshInputOnly : public QObject {
  public:
    explicit FreshInputOnly(QWidget* box) : box_(box) { qApp->installEventFilter(this); }
    ~FreshInputOnly() override { qApp->removeEventFilter(this); }

  protected:
    bool eventFilter(QObject* target, QEvent* event) override {
        auto* w = qobject_cast<QWidget*>(target);
        if (!w || w->window() != box_) return false;
        switch (event->type()) {
            case QEvent::KeyPress: {
                auto* k = static_cast<QKeyEvent*>(event);
                if (k->isAutoRepeat()) return !keys_.count(k->key());
                if (!box_->isActiveWindow()) return true;
                keys_.insert(k->key());
                return false;
            }
            case QEvent::KeyRelease: {
                auto* k = static_cast<QKeyEvent*>(event);
                if (k->isAutoRepeat()) return !keys_.count(k->key());
                return keys_.erase(k->key()) == 0;
            }
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonDblClick:
                buttons_ |= static_cast<QMouseEvent*>(event)->button();
                return false;
            case QEvent::MouseButtonRelease: {
                const Qt::MouseButton b = static_cast<QMouseEvent*>(event)->button();
                if (!(buttons_ & b)) return true;
                buttons_ &= ~Qt::MouseButtons(b);
                return false;
            }
            default:
                return false;
        }
    }

  private:
    QWidget* box_;
    std::set<int> keys_;
    Qt::MouseButtons buttons_;
};

QMessageBox::StandardButton run_box(QWidget* parent, QMessageBox::Icon icon,
                                    const std::string& title, const std::string& text,
                                    QMessageBox::StandardButtons buttons,
                                    QMessageBox::StandardButton default_button) {
    QMessageBox box(icon, q(title), q(text), buttons, parent);
    box.setDefaultButton(default_button);
    FreshInputOnly guard(&box);
    const int answer = box.exec();
    // A box closed from the title bar answers as its escape button does.
    return box.clickedButton() ? box.standardButton(box.clickedButton())
                               : static_cast<QMessageBox::StandardButton>(answer);
}

}  // namespace

void QtDialogs::info(const std::string& title, const std::string& text) {
    run_box(parent_, QMessageBox::Information, title, text, QMessageBox::Ok, QMessageBox::Ok);
}

void QtDialogs::error(const std::string& title, const std::string& text) {
    run_box(parent_, QMessageBox::Critical, title, text, QMessageBox::Ok, QMessageBox::Ok);
}

void QtDialogs::warning(const std::string& title, const std::string& text) {
    run_box(parent_, QMessageBox::Warning, title, text, QMessageBox::Ok, QMessageBox::Ok);
}

bool QtDialogs::ask_ok_cancel(const std::string& title, const std::string& text,
                              Default default_button) {
    return run_box(parent_, QMessageBox::Question, title, text,
                   QMessageBox::Ok | QMessageBox::Cancel,
                   default_button == Default::Cancel ? QMessageBox::Cancel : QMessageBox::Ok) ==
           QMessageBox::Ok;
}

bool QtDialogs::ask_yes_no(const std::string& title, const std::string& text) {
    return run_box(parent_, QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No,
                   QMessageBox::Yes) == QMessageBox::Yes;
}

std::optional<std::string> QtDialogs::open_file(const std::string& title,
                                                const std::string& filter) {
    QString f = QFileDialog::getOpenFileName(parent_, q(title), QString(), q(filter));
    if (f.isEmpty()) return std::nullopt;
    return f.toStdString();
}

std::optional<std::string> QtDialogs::save_file(const std::string& title,
                                                const std::string& suggested,
                                                const std::string& filter) {
    // A bare name is offered in the home folder, not in the program's data folder.
    const QString start =
        QDir::isAbsolutePath(q(suggested)) ? q(suggested) : QDir::home().filePath(q(suggested));
    QString f = QFileDialog::getSaveFileName(parent_, q(title), start, q(filter));
    if (f.isEmpty()) return std::nullopt;
    return f.toStdString();
}

void QtBrowser::open(const std::string& url) {
    if (!QDesktopServices::openUrl(QUrl(q(url))))
        console::error("Could not open the browser on ", url);
}

}  // namespace stavora
