// The asset folders after a build: every file the pages load exists, is readable and has
// the size its manifest gives; pictures cover what lies on them and keep texts legible.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QSet>
#include <QtEndian>
#include <cmath>
#include <cstdlib>

#include "manifest.h"

using stavora::assets::Entry;
using stavora::assets::Manifest;

namespace {

// With the variable unset this gives an empty string, which the test of the written files checks
// for before it builds paths.
QString program_dir() { return QString::fromLocal8Bit(std::getenv("STAVORA_PROGRAM_DIR")); }

// Loaded at the first call and shared by the tests afterwards. Parse errors are kept in the
// manifest's errors rather than reported here; the first test asserts that there are none.
const Manifest& manifest() {
    static const Manifest m = stavora::assets::load_manifest(
        QString::fromLocal8Bit(std::getenv("STAVORA_SOURCE_DIR")) + "/assets/manifest.txt");
    return m;
}

// The navigation bar's files that several page folders have in common. The home and logout
// pictures are parameters because their numbers differ by folder: image_9.png and image_30.png for
// the dashboard, image_8.png and image_9.png for the help page. The trailing space is needed, as
// callers append further names directly.
QString bar_individual(const char* home, const char* logout) {
    return QStringLiteral(
               "image_1.png image_2.png image_3.png image_4.png image_5.png image_6.png "
               "image_7.png "
               "img_report.png %1 %2 ")
        .arg(home, logout);
}
// The second navigation bar, again ending in a space so that lists can be joined. Folders that
// hold both bars name img_report.png twice; the set built from the list keeps it once.
const char* kBarCorporate =
    "navback.png logo.png selectback.png homeicon.png Posturemicon.png profilicon.png "
    "img_report.png "
    "Educationalicon.png employeesicon.png helpicon.png logout.png ";

// Every file that a page, the window or the run command loads, by folder.
QMap<QString, QSet<QString>> expected_files() {
    // The key is the folder relative to the program folder, with "." for the program folder
    // itself. It must be spelled as in the manifest, because the comparison is by exact string. A
    // picture added to a page needs its name here and an entry in the manifest, or one of the two
    // directions of the first test fails.
    const QMap<QString, QString> lists{
        {"Landingassets", "image_1.png image_2.png image_3.png image_4.png image_5.png"},
        {"loginassets/frame0",
         "image_1.png image_2.png image_3.png image_4.png image_5.png image_6.png image_7.png "
         "image_8.png "
         "entry_1.png entry_2.png"},
        {"registerassets/frame1",
         "image_1.png image_2.png image_3.png image_4.png image_5.png image_6.png image_7.png "
         "image_8.png "
         "image_9.png image_10.png entry_1.png image_88.png"},
        {"dashboardassets/frame0", bar_individual("image_9.png", "image_30.png") +
                                       "image_10.png image_11.png image_12.png image_13.png "
                                       "image_14.png image_15.png image_16.png "
                                       "image_17.png image_18.png image_19.png image_20.png "
                                       "image_21.png image_23.png image_24.png "
                                       "image_25.png image_26.png"},
        {"posturemassets/frame0", bar_individual("image_9.png", "image_30.png") +
                                      "image_11.png image_14.png image_15.png image_16.png "
                                      "image_17.png image_18.png image_19.png "
                                      "image_20.png image_21.png image_22.png image_23.png "
                                      "image_24.png image_25.png image_90.png "
                                      "image_91.png image_92.png image_93.png image_94.png "
                                      "image_100.png reward_image.png "
                                      "toggle.wav bad_posture_alert.wav"},
        {"profilassets/frame0",
         bar_individual("image_8.png", "image_9.png") + kBarCorporate +
             "image_10.png image_11.png image_12.png image_13.png image_14.png image_15.png "
             "image_16.png "
             "image_17.png image_18.png image_19.png image_20.png image_21.png image_23.png "
             "entry_1.png "
             "entry_2.png entry_3.png entry_4.png entry_5.png entry_6.png graph.png"},
        {"educationalassets/frame0", bar_individual("image_8.png", "image_9.png") + kBarCorporate +
                                         "image_10.png image_11.png image_12.png image_13.png "
                                         "image_14.png image_15.png image_16.png "
                                         "image_19.png image_21.png image_22.png image_23.png "
                                         "image_24.png image_25.png image_26.png "
                                         "image_27.png image_28.png image_29.png image_30.png "
                                         "image_31.png image_32.png bg.png"},
        {"helpassets/frame0", bar_individual("image_8.png", "image_9.png") + kBarCorporate +
                                  "image_10.png image_11.png image_12.png image_13.png "
                                  "image_14.png image_15.png image_16.png "
                                  "image_17.png image_19.png image_20.png image_21.png"},
        {"employeeassets/frame0", QString(kBarCorporate) +
                                      "image_11.png image_12.png image_13.png image_14.png "
                                      "image_15.png image_16.png entry_1.png "
                                      "entry_2.png image_100.png"},
        {"Tutorial", "F1.png F2.png F3.png F4.png F5.png F6.png"},
        {"captured_frames", "default.png"},
        {".", "logo.ico combo_arrow.png combo_arrow_light.png"},
    };
    QMap<QString, QSet<QString>> out;
    for (auto it = lists.cbegin(); it != lists.cend(); ++it) {
        // Skipping empty parts drops the piece that a trailing space would leave, which would
        // otherwise count as a file with an empty name.
        const QStringList names = it.value().split(' ', Qt::SkipEmptyParts);
        out[it.key()] = QSet<QString>(names.begin(), names.end());
    }
    return out;
}

// Converts to plain ARGB so that the pixel loops and alpha checks see the same layout whatever the
// PNG's own format is. A file that cannot be read gives a null image.
QImage load(const QString& folder, const QString& file) {
    return QImage(QDir(program_dir()).filePath(folder + "/" + file))
        .convertToFormat(QImage::Format_ARGB32);
}

// What the sound tests need from a file. The data is kept as raw bytes, so a reader has to combine
// them into little-endian samples. The zeros mean that no format chunk was found.
struct Wav {
    int format = 0, channels = 0, rate = 0, bits = 0;
    QByteArray data;
};

// Reads the chunks of a RIFF WAVE file; format 0 when it is not one.
Wav read_wav(const QString& path) {
    Wav w;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return w;
    const QByteArray d = f.readAll();
    // The first 12 bytes are "RIFF", a four-byte size and "WAVE". The size field is not looked at;
    // the walk below goes by the length of the bytes read.
    if (d.size() < 12 || d.left(4) != "RIFF" || d.mid(8, 4) != "WAVE") return w;
    int pos = 12;
    // Each chunk starts with a four-byte name and a four-byte length, so the walk goes on while 8
    // more bytes are there. Chunks of other names are stepped over, which lets extra metadata
    // stand before the sound.
    while (pos + 8 <= d.size()) {
        const QByteArray id = d.mid(pos, 4);
        const quint32 len = qFromLittleEndian<quint32>(d.constData() + pos + 4);
        const char* body = d.constData() + pos + 8;
        // The offsets follow the standard format chunk: format at 0, channels at 2, sample rate at
        // 4, bits per sample at 14. The byte rate and block size between them are not needed.
        if (id == "fmt " && len >= 16) {
            w.format = qFromLittleEndian<quint16>(body);
            w.channels = qFromLittleEndian<quint16>(body + 2);
            w.rate = int(qFromLittleEndian<quint32>(body + 4));
            w.bits = qFromLittleEndian<quint16>(body + 14);
        } else if (id == "data") {
            // mid() stops at the end of the file, so a data chunk cut short yields the bytes that
            // are there.
            w.data = d.mid(pos + 8, int(len));
        }
        // Chunks are padded to an even length and the pad byte is not part of the stated length: a
        // chunk of 5 bytes moves the position by 8 + 5 + 1 = 14.
        pos += 8 + int(len) + int(len & 1);
    }
    return w;
}

// Relative luminance as WCAG defines it, from 0 for black to 1 for white. Each channel is turned
// into linear light before the weighting, because sRGB values are not proportional to brightness.
// Alpha is ignored, so a translucent pixel has to go through over_black first.
double luminance(QRgb c) {
    auto lin = [](int v) {
        const double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * lin(qRed(c)) + 0.7152 * lin(qGreen(c)) + 0.0722 * lin(qBlue(c));
}

// The picture's colour at a point, as it shows on the page's black ground.
QRgb over_black(QRgb c) {
    // Scales each channel by the alpha: white at alpha 128 becomes the grey 128, and a fully
    // transparent pixel becomes black whatever colour it stores. The result is opaque.
    const int a = qAlpha(c);
    return qRgb(qRed(c) * a / 255, qGreen(c) * a / 255, qBlue(c) * a / 255);
}

}  // namespace

// Compares the two lists in both directions, so a file missing from the manifest and a manifest
// entry that no page needs are both reported by name.
TEST(Assets, ManifestNamesExactlyTheFilesThePagesLoad) {
    // Stops here on a parse error, since a manifest read in part would bury the real cause under
    // missing files.
    ASSERT_TRUE(manifest().ok()) << manifest().errors.join("\n").toStdString();
    QMap<QString, QSet<QString>> listed;
    for (const Entry& e : manifest().entries) listed[e.folder].insert(e.file);
    const auto expected = expected_files();
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        // value() gives an empty set for a folder the manifest lacks, so each of its files is
        // reported instead of the whole folder being passed over.
        for (const QString& f : it.value())
            EXPECT_TRUE(listed.value(it.key()).contains(f))
                << "missing " << (it.key() + "/" + f).toStdString();
    }
    for (auto it = listed.cbegin(); it != listed.cend(); ++it) {
        for (const QString& f : it.value())
            EXPECT_TRUE(expected.value(it.key()).contains(f))
                << "no page loads " << (it.key() + "/" + f).toStdString();
    }
}

TEST(Assets, EveryFileIsWrittenReadableAndOfItsSize) {
    ASSERT_FALSE(program_dir().isEmpty());
    // An empty manifest would let the loop below pass without checking a single file.
    ASSERT_FALSE(manifest().entries.isEmpty());
    const QDir dir(program_dir());
    for (const Entry& e : manifest().entries) {
        const QString path = dir.filePath(e.path());
        SCOPED_TRACE(e.path().toStdString());
        // An assertion ends the whole test, so the first missing file hides later ones; the EXPECT
        // checks further down let the loop go on.
        ASSERT_TRUE(QFile::exists(path));
        if (e.file.endsWith(".wav")) {
            const Wav w = read_wav(path);
            EXPECT_EQ(w.format, 1);  // PCM
            EXPECT_EQ(w.bits, 16);
            EXPECT_GE(w.channels, 1);
            EXPECT_GE(w.rate, 22050);
            EXPECT_GT(w.data.size(), 0);
        } else if (e.file.endsWith(".ico")) {
            // Naming the format makes the reader treat the file as an icon. It must hold at least
            // three pictures, so that more than one size is on offer.
            QImageReader r(path, "ico");
            EXPECT_TRUE(r.canRead()) << r.errorString().toStdString();
            EXPECT_GE(r.imageCount(), 3);
            const QIcon icon(path);
            EXPECT_FALSE(icon.isNull());
            // Asking for a pixmap makes the icon deliver a picture, which goes further than the
            // check that the icon object is not null.
            EXPECT_FALSE(icon.pixmap(32, 32).isNull());
        } else {
            QImageReader r(path);
            // Asked before read(), while the reader still stands at the start of the file. It
            // catches a picture of another format saved under a .png name.
            EXPECT_EQ(r.format(), QByteArray("png"));
            const QImage img = r.read();
            ASSERT_FALSE(img.isNull()) << r.errorString().toStdString();
            EXPECT_EQ(img.size(), e.size);
        }
    }
}

TEST(Assets, SoundsAreShortAndNeitherSilentNorClipped) {
    // The bounds are in seconds and inclusive.
    struct Case {
        const char* file;
        double min_s, max_s;
    };
    for (const Case& c :
         {Case{"toggle.wav", 0.01, 0.15}, Case{"bad_posture_alert.wav", 0.3, 1.5}}) {
        SCOPED_TRACE(c.file);
        const Wav w =
            read_wav(QDir(program_dir()).filePath(QString("posturemassets/frame0/") + c.file));
        // For a file that is not a WAVE the bits and the channels both stay 0, so stopping here
        // also prevents the division by zero channels below.
        ASSERT_EQ(w.bits, 16);
        // Two bytes per sample, then one sample per channel: 4410 bytes of mono sound are 2205
        // frames, which at a rate of 22050 last 0.1 seconds and so suit toggle.wav.
        const int n = w.data.size() / 2 / w.channels;
        const double seconds = double(n) / w.rate;
        EXPECT_GE(seconds, c.min_s);
        EXPECT_LE(seconds, c.max_s);
        int peak = 0;
        const auto* s = reinterpret_cast<const qint16*>(w.data.constData());
        // Goes over the samples of all channels alike. Widening to int before abs() matters for
        // -32768, whose positive value does not fit in 16 bits.
        for (int i = 0; i < w.data.size() / 2; ++i)
            peak = std::max(peak, std::abs(int(qFromLittleEndian(s[i]))));
        // Out of a full scale of 32768, the loudest sample must lie above about 9 percent and
        // below about 98 percent.
        EXPECT_GT(peak, 3000);
        EXPECT_LT(peak, 32000);
    }
}

// A picture placed by its centre must reach over the rectangle (page pixels) given.
TEST(Assets, PicturesCoverWhatLiesOnThem) {
    // The centre is where the page places the picture; must_cover is x, y, width and height, also
    // in page pixels and not relative to the picture.
    struct Case {
        const char* folder;
        const char* file;
        double cx, cy;
        QRectF must_cover;
    };
    // The rows repeat positions from the page layouts, so moving an item on a page means changing
    // its row. They set a least size: the login page's entry_1.png is centred at (266.5, 289.5)
    // and must reach from 110 to 423 across and from 275 to 302 down. The farther edges are 156.5
    // and 14.5 away, so it has to be at least 313 wide and 29 high.
    const Case cases[] = {
        {"loginassets/frame0", "entry_1.png", 266.5, 289.5, {110, 275, 313, 27}},
        {"loginassets/frame0", "entry_2.png", 250, 372, {110, 356, 280, 30}},
        {"loginassets/frame0",
         "image_3.png",
         316,
         341,
         {101, 168, 430, 300}},  // title to the links
        {"registerassets/frame1", "entry_1.png", 302, 230, {160, 216, 284, 26}},
        {"registerassets/frame1", "image_6.png", 301, 230, {160, 216, 284, 26}},
        {"registerassets/frame1", "image_10.png", 301, 450, {160, 437, 284, 26}},
        {"registerassets/frame1", "image_3.png", 346, 400, {158, 161, 297, 440}},
        {"profilassets/frame0", "entry_1.png", 586, 335.5, {492, 326, 188, 17}},
        {"profilassets/frame0", "entry_2.png", 586, 397.5, {492, 388, 188, 17}},
        {"profilassets/frame0", "entry_3.png", 586, 463.5, {492, 454, 188, 17}},
        {"profilassets/frame0", "entry_4.png", 880, 341.5, {791, 333, 178, 15}},
        {"profilassets/frame0", "entry_5.png", 880, 384.5, {791, 376, 178, 15}},
        {"profilassets/frame0", "entry_6.png", 880, 427.5, {791, 419, 178, 15}},
        {"employeeassets/frame0", "entry_1.png", 739.5, 493, {573, 482, 333, 20}},
        {"employeeassets/frame0", "entry_2.png", 739.5, 564.5, {573, 555, 333, 17}},
        {"dashboardassets/frame0", "image_1.png", 147, 372, {0, 0, 294, 744}},
        {"profilassets/frame0", "navback.png", 147, 372, {0, 0, 294, 744}},
        {"posturemassets/frame0", "image_100.png", 147, 372, {0, 0, 294, 744}},
        {"employeeassets/frame0", "image_100.png", 147, 372, {0, 0, 294, 744}},
        // The start control holds the point that the dashboards click.
        {"posturemassets/frame0", "image_24.png", 902, 577, {864, 566, 1, 1}},
        // The logout control hides the home icon drawn beneath it.
        {"dashboardassets/frame0", "image_30.png", 118, 590, {104, 576, 28, 28}},
        {"posturemassets/frame0", "image_30.png", 118, 590, {104, 576, 28, 28}},
        // The break dialog's picture fills the 300x100 canvas.
        {"educationalassets/frame0", "bg.png", 150, 50, {0, 0, 300, 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.folder) + "/" + c.file);
        const QImage img = load(c.folder, c.file);
        ASSERT_FALSE(img.isNull());
        // Turns the centre into a top-left corner. The halves stay fractional, so an odd size is
        // not rounded in the picture's favour.
        const QRectF placed(c.cx - img.width() / 2.0, c.cy - img.height() / 2.0, img.width(),
                            img.height());
        EXPECT_TRUE(placed.contains(c.must_cover))
            << "placed at " << placed.x() << "," << placed.y() << " " << placed.width() << "x"
            << placed.height();
        // Covering means opaque there too, not just a transparent margin.
        const QPointF mid = c.must_cover.center() - placed.topLeft();
        // Samples one pixel, the middle of the rectangle, so rounded corners and soft edges
        // elsewhere do not fail the test.
        EXPECT_EQ(qAlpha(img.pixel(int(mid.x()), int(mid.y()))), 255);
    }
}

// Pictures drawn over others must hide them wherever the lower one shows.
TEST(Assets, UpperPicturesHideTheOnesBeneath) {
    struct Case {
        const char* folder;
        const char* upper;
        const char* lower;
    };
    const Case cases[] = {
        {"profilassets/frame0", "navback.png",
         "image_1.png"},  // corporate bar over the individual one
        {"profilassets/frame0", "logo.png",
         "image_3.png"},  // corporate logo over the individual one
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.folder) + "/" + c.upper);
        const QImage up = load(c.folder, c.upper), low = load(c.folder, c.lower);
        // The pixel loop uses one pair of coordinates for both pictures, which is valid only when
        // they have the same size. It also takes them to be placed at the same spot.
        ASSERT_EQ(up.size(), low.size());
        for (int y = 0; y < up.height(); ++y)
            for (int x = 0; x < up.width(); ++x)
                if (qAlpha(low.pixel(x, y)) > 0) {
                    // Where the lower picture has any alpha at all, the upper one must hold the
                    // identical pixel, alpha included; where the lower one is fully transparent,
                    // the upper one is free to differ. Asserting stops at the first difference
                    // instead of printing one failure per pixel.
                    ASSERT_EQ(up.pixel(x, y), low.pixel(x, y)) << x << "," << y;
                }
    }
    // The login password field's backdrop leaves the eye control of image_6 visible at its right
    // end.
    const QImage eye = load("loginassets/frame0", "image_6.png");
    const QImage pass = load("loginassets/frame0", "entry_2.png");
    // 267 and 250 are the horizontal centres of the two pictures on the page, so adding half a
    // width gives each right edge. With a backdrop 280 wide its edge lies at 390, and image_6.png
    // must then be at least 294 wide to reach 414 and leave 24 pixels free.
    const double eye_right = 267 + eye.width() / 2.0, pass_right = 250 + pass.width() / 2.0;
    EXPECT_GE(eye_right - pass_right, 24) << "the eye needs room to be seen and clicked";
    EXPECT_GE(pass_right, 390) << "the backdrop must reach the field's right edge";
}

// Texts that pages draw over pictures must stand out from the picture beneath.
TEST(Assets, TextsOnPicturesStayLegible) {
    // text_at is a point in page pixels where the text is drawn, and text is its colour. The
    // picture is given by its centre, as in the covering test.
    struct Case {
        const char* folder;
        const char* file;
        double cx, cy;
        QPointF text_at;
        QRgb text;
    };
    const QRgb black = qRgb(0, 0, 0), white = qRgb(255, 255, 255), blue = qRgb(0x20, 0x80, 0xC5);
    const Case cases[] = {
        {"dashboardassets/frame0", "image_10.png", 435, 291, {373, 291}, black},
        {"dashboardassets/frame0", "image_10.png", 435, 291, {392, 318}, black},
        {"dashboardassets/frame0", "image_12.png", 624, 291, {585, 290}, black},
        {"dashboardassets/frame0", "image_13.png", 806, 291, {751, 290}, black},
        {"dashboardassets/frame0", "image_14.png", 987, 291, {945, 318}, qRgb(0x11, 0x11, 0x11)},
        {"dashboardassets/frame0", "image_19.png", 535, 531, {460, 524}, white},
        {"dashboardassets/frame0", "image_25.png", 889, 615, {853, 608}, white},
        {"dashboardassets/frame0", "image_2.png", 128.63, 195, {82, 188}, white},
        {"loginassets/frame0", "image_3.png", 316, 341, {103, 172}, black},
        {"loginassets/frame0", "image_3.png", 316, 341, {108, 433}, blue},
        {"loginassets/frame0", "image_3.png", 316, 341, {117, 242}, black},
        {"registerassets/frame1", "image_3.png", 346, 400, {160, 163}, black},
        {"posturemassets/frame0", "image_14.png", 560, 585, {476, 558}, white},
        {"posturemassets/frame0", "image_20.png", 910, 585, {831, 521}, white},
        {"posturemassets/frame0", "image_24.png", 902, 577, {866, 570}, white},
        {"posturemassets/frame0", "image_22.png", 902, 626, {865, 623}, white},
        {"profilassets/frame0", "image_10.png", 723, 381, {443, 116}, white},
        {"profilassets/frame0", "image_17.png", 877.57, 388.8, {828, 285}, white},
        {"profilassets/frame0", "selectback.png", 140.63, 318, {96, 311}, white},
        {"educationalassets/frame0", "image_13.png", 487, 580, {435, 558}, white},
        {"educationalassets/frame0", "image_21.png", 722, 354, {380, 274}, white},
        {"educationalassets/frame0", "image_28.png", 722, 146, {386, 66}, white},
        {"helpassets/frame0", "image_10.png", 716, 248, {401, 133}, white},
        {"helpassets/frame0", "image_14.png", 553, 524, {482, 518}, white},
        {"helpassets/frame0", "image_16.png", 940, 565, {866, 556}, white},
        {"employeeassets/frame0", "image_13.png", 743, 524, {575, 456}, white},
        {"employeeassets/frame0", "entry_1.png", 739.5, 493, {576, 486}, qRgb(0x00, 0x07, 0x16)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.folder) + "/" + c.file);
        const QImage img = load(c.folder, c.file);
        ASSERT_FALSE(img.isNull());
        // Moves the text's point into the picture's own pixels by subtracting its top-left corner.
        // For a picture centred at (435, 291) and a text at (373, 291), the point is 62 left of
        // the middle, at half the height.
        const QPoint local =
            (c.text_at - QPointF(c.cx - img.width() / 2.0, c.cy - img.height() / 2.0)).toPoint();
        // Has to come before the pixel is read: a point outside has no pixel, and there the text
        // would not lie on the picture at all.
        ASSERT_TRUE(img.rect().contains(local)) << "the text lies outside the picture";
        const double a = luminance(over_black(img.pixel(local))), b = luminance(c.text);
        // The WCAG contrast ratio, the same whichever of the two is lighter. It runs from 1 for
        // equal luminance to 1.05 / 0.05 = 21 for black on white.
        const double contrast = (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
        // White text passes on a ground of luminance up to 0.30, as 1.05 / 0.35 is 3. One pixel
        // stands for the whole text, so a picture with an uneven ground needs more rows in the
        // table.
        EXPECT_GE(contrast, 3.0) << "contrast " << contrast;
    }
}

// Status pictures read at a glance: good green, bad red, unknown grey, and the pause and the
// lock grey too: neither says a verdict.
TEST(Assets, StatusPicturesCarryTheirColour) {
    // Hues are in degrees. A negative lower bound marks a range that crosses red at 0, and for the
    // grey pictures the range is not used.
    struct Case {
        const char* file;
        int hue_lo, hue_hi;
        bool grey;
    };
    for (const Case& c : {Case{"image_90.png", 90, 160, false},
                          Case{"image_91.png", -15, 15, false}, Case{"image_92.png", 0, 360, true},
                          Case{"image_93.png", 0, 360, true}, Case{"image_94.png", 0, 360, true}}) {
        SCOPED_TRACE(c.file);
        const QImage img = load("posturemassets/frame0", c.file);
        double r = 0, g = 0, b = 0, n = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const QRgb p = img.pixel(x, y);
                // Leaves out translucent pixels, whose stored colour would distort the mean at
                // soft edges.
                if (qAlpha(p) < 255) continue;
                r += qRed(p), g += qGreen(p), b += qBlue(p), n += 1;
            }
        // More than half of the picture must be opaque for the mean to stand for it. This also
        // stops a picture that failed to load, with 0 pixels, before the division by n.
        ASSERT_GT(n, img.width() * img.height() / 2);
        const QColor mean = QColor::fromRgbF(r / n / 255, g / n / 255, b / n / 255);
        if (c.grey) {
            // Grey is judged by saturation alone, because the hue of a nearly colourless mean says
            // nothing.
            EXPECT_LT(mean.hsvSaturationF(), 0.2);
        } else {
            int hue = mean.hsvHue();
            // Brings reds from just below 360 next to those just above 0: a hue of 350 becomes -10
            // and falls within -15 to 15. Ranges that do not start below zero are left alone.
            if (hue > 180 && c.hue_lo < 0) hue -= 360;
            EXPECT_GE(hue, c.hue_lo);
            EXPECT_LE(hue, c.hue_hi);
            EXPECT_GT(mean.hsvSaturationF(), 0.4);
        }
    }
    // image_92.png serves as the common measure here and in the loop below, so the five status
    // pictures must all have one size.
    EXPECT_EQ(load("posturemassets/frame0", "image_90.png").size(),
              load("posturemassets/frame0", "image_92.png").size());
    for (const char* f : {"image_91.png", "image_93.png", "image_94.png"})
        EXPECT_EQ(load("posturemassets/frame0", f).size(),
                  load("posturemassets/frame0", "image_92.png").size())
            << f;
}

// The tutorial's camera mock-ups caption a verdict in its own colour: the slouch in orange,
// with no green in its caption.
TEST(Assets, TutorialCaptionsCarryTheirVerdictsColour) {
    // bad selects which of the two colours the caption must have; the other one must then be
    // absent.
    struct Case {
        const char* file;
        bool bad;
    };
    for (const Case& c : {Case{"F2.png", false}, Case{"F3.png", true}}) {
        SCOPED_TRACE(c.file);
        const QImage img = load("Tutorial", c.file);
        int green = 0, orange = 0;
        // The band is 112 by 22 pixels at fixed places in the tutorial pictures, so a change to
        // their layout has to be carried over here.
        for (int y = 138; y < 160; ++y)  // the caption's band at the frame's top left
            for (int x = 648; x < 760; ++x) {
                const QColor p = img.pixelColor(x, y);
                // Counts strong, bright pixels alone, so that dull or dark ground and faded glyph
                // edges do not register as a colour.
                if (p.saturationF() < 0.6 || p.valueF() < 0.6) continue;
                const int hue = p.hsvHue();
                // Each comparison adds 0 or 1. The green and orange ranges do not meet, so no
                // pixel counts for both.
                green += hue >= 90 && hue <= 150;
                orange += hue >= 18 && hue <= 36;
            }
        // More than 20 pixels of the right colour show that the caption is there, while a single
        // pixel of the other colour fails the next check.
        EXPECT_GT(c.bad ? orange : green, 20);
        EXPECT_EQ(c.bad ? green : orange, 0);
    }
}

// Texts the generator writes into pictures (button captions, badges, panel titles) read on
// the picture's own ground: its most common colour against the glyph pixel that stands out
// most, measured on the written file.
TEST(Assets, TextsDrawnIntoPicturesRead) {
    // Counts the pictures measured, so the test cannot pass merely because the filter below
    // matched nothing.
    int checked = 0;
    for (const Entry& e : manifest().entries) {
        // Takes PNG entries whose text parameter holds more than blanks; the others have no
        // caption to measure.
        if (!e.params.contains("text") || e.param("text").trimmed().isEmpty() ||
            !e.file.endsWith(".png"))
            continue;
        SCOPED_TRACE(e.path().toStdString());
        const QImage img = load(e.folder, e.file);
        ASSERT_FALSE(img.isNull());
        // Transparent parts show the page's black ground.
        QMap<QRgb, int> counts;
        // Builds a histogram of the colours as seen on black. A colour met for the first time
        // starts at 0, and pixels that look alike once blended fall together even if their alpha
        // differs.
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) ++counts[over_black(img.pixel(x, y))];
        ASSERT_FALSE(counts.isEmpty());
        // Finds the most frequent colour. The strict comparison means that on a tie the one with
        // the smaller key stays.
        QRgb ground = counts.firstKey();
        for (auto it = counts.cbegin(); it != counts.cend(); ++it)
            if (it.value() > counts.value(ground)) ground = it.key();
        // Starts at 1, the ratio of a colour to itself, and grows to the strongest contrast any
        // pixel has with the ground. Glyph edges blend into the ground, so an average would
        // understate the text.
        double best = 1;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
            const double a = luminance(it.key()), b = luminance(ground);
            best = std::max(best, (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05));
        }
        // Large text may have less contrast: weight 700 at 18 pixels needs 3.0, while weight 400
        // at 18 pixels needs 4.5 and gets the lower limit from 24 pixels on. An entry without
        // these parameters is taken as weight 400 at 13 pixels and so is held to 4.5.
        const bool large =
            (e.num("weight", 400) >= 600 && e.num("px", 13) >= 18) || e.num("px", 13) >= 24;
        EXPECT_GE(best, large ? 3.0 : 4.5);
        ++checked;
    }
    // Needs at least 11 measured pictures, so a renamed text parameter in the manifest shows up as
    // a failure here.
    EXPECT_GT(checked, 10);
}
