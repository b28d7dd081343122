// The kit's look: buttons that tell enabled from disabled and brighten under the pointer,
// texts that read on their faces, masked fields whose placeholders read, dark message boxes
// wide enough for their titles.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QTest>
#include <QTimer>

#include "gui/monitor/break_alarm.h"
#include "gui/ui/fonts.h"
#include "gui/ui/style.h"
#include "gui/ui/widgets.h"
#include "support/app_fixture.h"

using namespace stavora;

namespace {

QColor middle_of(QWidget* w) { return w->grab().toImage().pixelColor(w->width() / 2, 3); }

// The pixels of the field that differ from its ground, as a glyph count.
int inked(QWidget* w) {
    const QImage img = w->grab().toImage();
    const QColor ground = img.pixelColor(img.width() - 2, img.height() / 2);
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (std::abs(img.pixelColor(x, y).lightness() - ground.lightness()) > 60) ++n;
    return n;
}

}  // namespace

TEST(Look, ButtonsReadOnTheirFacesAndHoverBrightens) {
    struct Case {
        const char* face;
        const char* text;
        const char* hover;
        QFont font;
    };
    // Faces as pages give them, some of which would not carry their text.
    const Case cases[] = {
        {"#91c01a", "white", "gray", ui::inter_pt(14, "Bold")},  // lime, grey hover
        {"#2080C5", "#FFFFFF", "#1E70B3", ui::inter_px(12, "Medium")},
        {"#50c878", "#FFFFFF", "#00a86b", ui::inter_px(12, "Medium")},
        {"#C3C9D2", "#111111", "gray", ui::inter_px(14, "Bold")},  // dark text, grey hover
        {"#781919", "#FFFFFF", "#B81616", ui::inter_pt(14, "Bold")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.face);
        QWidget parent;
        ui::ButtonStyle st;
        st.face = QColor(c.face), st.text = QColor(c.text), st.hover = QColor(c.hover),
        st.font = c.font;
        ui::RoundedButton b(&parent, "Go", st);
        const double need = QFontInfo(b.font()).pixelSize() >= 18 && b.font().bold() ? 3.0 : 4.5;
        EXPECT_GE(ui::contrast(b.drawn_face(), st.text), need);
        EXPECT_GE(ui::contrast(b.drawn_hover(), st.text), need);
        // Same hue family as asked: deepened, not replaced.
        EXPECT_LT(std::abs(b.drawn_face().hslHue() - st.face.hslHue()) % 360, 12);
        // Under the pointer the face never turns a grey darker than itself.
        const bool grey_hover =
            b.drawn_hover().hsvSaturationF() < 0.12 && b.drawn_face().hsvSaturationF() >= 0.12;
        EXPECT_FALSE(grey_hover);
        if (QColor(c.hover).hsvSaturationF() < 0.12) {
            EXPECT_GE(ui::luminance(b.drawn_hover()), ui::luminance(b.drawn_face()));
        }
        // Disabled looks it: a drained face, far from the enabled one.
        EXPECT_LT(b.drawn_disabled_face().hsvSaturationF(), 0.15);
        parent.show();
        b.place(0, 0, 120, 30);
        const QColor enabled = middle_of(&b);
        b.setEnabled(false);
        const QColor disabled = middle_of(&b);
        EXPECT_GT(std::abs(enabled.lightness() - disabled.lightness()) +
                      std::abs(enabled.hsvSaturation() - disabled.hsvSaturation()),
                  40);
        EXPECT_EQ(b.cursor().shape(), Qt::ArrowCursor);
    }
}

TEST(Look, MaskedPlaceholdersReadUntilTheUserTypes) {
    QWidget parent;
    ui::Entry pass(&parent), other(&parent);
    for (ui::Entry* e : {&pass, &other}) {
        e->setGeometry(0, e == &pass ? 0 : 40, 284, 26);
        e->set_text_color(QColor("#000716"));
        e->set_mask('*');
    }
    pass.show_readable("Password");
    pass.setText("Password");
    other.show_readable("Confirm password");
    other.setText("Confirm password");
    parent.show();
    EXPECT_TRUE(pass.shows_readable());
    EXPECT_EQ(pass.echoMode(), QLineEdit::Password);  // still a masked field
    // Readable: "Password" and "Confirm password" ink differently, and not as masks.
    EXPECT_NE(inked(&pass), inked(&other));
    const int readable = inked(&pass);

    // Typed text is masked, also when it spells the placeholder.
    pass.clear();
    QTest::keyClicks(&pass, "Password");
    EXPECT_EQ(pass.text(), "Password");
    EXPECT_FALSE(pass.shows_readable());
    EXPECT_NE(inked(&pass), readable);
    // Emptied by the user and given back by the page on leaving, it reads again.
    QTest::keyClick(&pass, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(&pass, Qt::Key_Backspace);
    pass.setText("Password");
    EXPECT_TRUE(pass.shows_readable());
}

TEST(Look, FaintFieldTextsAreDeepenedToRead) {
    QWidget parent;
    ui::Entry e(&parent);
    e.set_background(Qt::white);
    e.set_text_color(QColor("grey"));  // 3.9:1 on white as given
    e.setText("Email");
    parent.show();
    EXPECT_EQ(e.text_color(), QColor("grey"));  // the page's choice stays its own
    EXPECT_GE(ui::contrast(e.palette().color(QPalette::Text), Qt::white), 4.5);

    ui::Entry ph(&parent);
    ph.setStyleSheet("QLineEdit { background-color: #E2E2E2; }");
    QPalette p = ph.palette();
    p.setColor(QPalette::PlaceholderText, QColor("#858080"));
    ph.setPalette(p);
    ph.setPlaceholderText("Code");
    ph.setGeometry(0, 40, 200, 26);
    ph.show();
    ph.repaint();
    // The darkest pixel drawn is the placeholder's own colour.
    const QImage img = ph.grab().toImage();
    QColor darkest = Qt::white;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixelColor(x, y).lightness() < darkest.lightness())
                darkest = img.pixelColor(x, y);
    EXPECT_GE(ui::contrast(darkest, QColor("#E2E2E2")), 4.5) << darkest.name().toStdString();
}

TEST(Look, MessageBoxesAreDarkAndWideEnoughForTheirTitles) {
    ui::install_dark_style(QString::fromStdString(test::program_dir().string()));
    struct Case {
        const char* title;
        const char* text;
    };
    for (const Case& c :
         {Case{"Account Created Successfully", "You may now proceed to log in."},
          Case{"Registration Error", "Invalid account type. Please choose from the list."},
          Case{"Success", "Employee login created successfully"}}) {
        const char* title = c.title;
        SCOPED_TRACE(title);
        QMessageBox box(QMessageBox::Information, title, c.text);
        int width = 0;
        bool text_fits = false;
        QColor ground;
        QTimer::singleShot(0, &box, [&] {
            width = box.width();
            // The whole text shows: the label is as wide as its text, or tall enough wrapped.
            auto* label = box.findChild<QLabel*>("qt_msgbox_label");
            text_fits = label && (label->wordWrap()
                                      ? label->heightForWidth(label->width()) <= label->height()
                                      : label->width() >= label->sizeHint().width());
            ground = box.grab().toImage().pixelColor(4, 4);
            box.accept();
        });
        box.exec();
        EXPECT_GE(width, ui::width_for_title(title));
        EXPECT_TRUE(text_fits);
        EXPECT_LT(ground.lightness(), 60);  // the product's dark ground, not the light system one
    }
    qApp->setStyleSheet(QString());
}

TEST(Look, TheBreakDialogTakesTheDarkStyle) {
    ui::install_dark_style(QString::fromStdString(test::program_dir().string()));
    test::AppFixture f;
    auto* dialog = new ProgressDialog(nullptr, f.services);
    QApplication::processEvents();
    QProgressBar* bar = dialog->bar();
    const QImage img = bar->grab().toImage();
    // The bar's track is the dark panel grey, its moving block the accent.
    bool accent = false, track = false;
    for (int x = 0; x < img.width(); ++x) {
        const QColor c = img.pixelColor(x, img.height() / 2);
        accent |= c == QColor("#2180C6");
        track |= c == QColor("#2B2B2B");
    }
    EXPECT_TRUE(accent);
    EXPECT_TRUE(track);
    EXPECT_EQ(dialog->windowTitle(), "Take a Break");
    EXPECT_GE(dialog->width(), ui::width_for_title(dialog->windowTitle()));  // its title fits
    dialog->close_dialog();
    qApp->setStyleSheet(QString());
}
