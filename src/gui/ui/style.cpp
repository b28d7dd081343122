#include "gui/ui/style.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFontMetrics>
#include <QMessageBox>
#include <algorithm>
#include <cmath>

namespace stavora::ui {
namespace {

double channel(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }

// Room beside a title that window managers take for the icon and the three buttons.
constexpr int kTitleChrome = 150;
// A message box's margin on each side of its contents.
constexpr int kBoxMargin = 11;

// The boxes' look, in the tokens of the asset manifest: black ground, #191919 and #2B2B2B
// panels, the accent for the default button, white text.
const char* kDarkSheet = R"(
QMessageBox, QDialog#ProgressDialog { background-color: #191919; }
QMessageBox QLabel { color: #FFFFFF; background: transparent; }
QMessageBox QPushButton {
    background-color: #2B2B2B; color: #FFFFFF; border: 1px solid #3A3A3A; border-radius: 6px;
    padding: 5px 18px; min-width: 64px;
}
QMessageBox QPushButton:hover { background-color: #3A3A3A; border-color: #5A6068; }
QMessageBox QPushButton:default { background-color: #17609A; border-color: #2180C6; }
QMessageBox QPushButton:default:hover { background-color: #1C6FB0; }
QMessageBox QPushButton:focus { border-color: #A9B2BE; }
QMessageBox QPushButton:pressed { background-color: #0F4A78; }
QProgressBar {
    background-color: #2B2B2B; border: none; border-radius: 4px; color: #FFFFFF; text-align: center;
}
QProgressBar::chunk { background-color: #2180C6; border-radius: 4px; }
QComboBox::down-arrow { image: url(%1); width: 10px; height: 6px; }
QComboBox#age_group::down-arrow { image: url(%2); }
QComboBox::down-arrow:disabled { image: none; }
)";

// Widens each message box so its title fits: a box is as wide as its text, and a window
// manager cuts a longer title ("Account Cr… uccessfully").
class TitleFit : public QObject {
  public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            if (auto* box = qobject_cast<QMessageBox*>(watched)) {
                // The box sizes itself from its contents when shown; the button row spans
                // the whole box, so a wide button row widens it without touching the text.
                if (auto* buttons = box->findChild<QDialogButtonBox*>())
                    buttons->setMinimumWidth(width_for_title(box->windowTitle()) - 2 * kBoxMargin);
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

}  // namespace

double luminance(const QColor& c) {
    const QColor rgb = c.toRgb();
    return 0.2126 * channel(rgb.redF()) + 0.7152 * channel(rgb.greenF()) +
           0.0722 * channel(rgb.blueF());
}

double contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor readable_ground(const QColor& ground, const QColor& text, double ratio) {
    if (contrast(ground, text) >= ratio) return ground;
    // Light text wants a darker ground, dark text a lighter one; the hue stays.
    const bool darken = luminance(text) > luminance(ground) || luminance(text) > 0.18;
    QColor best = darken ? QColor(Qt::black) : QColor(Qt::white);
    for (int step = 1; step <= 100; ++step) {
        const double k = step / 100.0;
        const QColor c = darken
                             ? QColor::fromRgbF(ground.redF() * (1 - k), ground.greenF() * (1 - k),
                                                ground.blueF() * (1 - k))
                             : QColor::fromRgbF(ground.redF() + (1 - ground.redF()) * k,
                                                ground.greenF() + (1 - ground.greenF()) * k,
                                                ground.blueF() + (1 - ground.blueF()) * k);
        if (contrast(c, text) >= ratio) {
            best = c;
            break;
        }
    }
    return best.toRgb();
}

int width_for_title(const QString& title) {
    QFont ours = QApplication::font();
    ours.setBold(true);
    ours.setPixelSize(14);
    // Window managers draw titles in the desktop's sans, not in ours, and a common title
    // font (11 point bold) is wider than our Inter: the box takes the wider of the two.
    QFont desktop(QStringLiteral("Sans Serif"));
    desktop.setStyleHint(QFont::SansSerif);
    desktop.setBold(true);
    desktop.setPointSize(11);
    return std::max(QFontMetrics(ours).horizontalAdvance(title),
                    QFontMetrics(desktop).horizontalAdvance(title)) +
           kTitleChrome;
}

void install_dark_style(const QString& program_dir) {
    auto file = [&](const char* name) {
        const QString f = QDir(program_dir).filePath(QString::fromLatin1(name));
        return QFile::exists(f) ? f : QString();
    };
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app) return;
    // The age-group box is the one list on a coloured face: its arrow is light.
    app->setStyleSheet(QString::fromLatin1(kDarkSheet)
                           .arg(file("combo_arrow.png"), file("combo_arrow_light.png")));
    app->installEventFilter(new TitleFit(app));
}

}  // namespace stavora::ui
