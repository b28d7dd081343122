#include <gtest/gtest.h>

#include <QFile>
#include <QGraphicsSimpleTextItem>
#include <QPainter>
#include <fstream>
#include <map>
#include <string>

#include "gui/ui/canvas.h"
#include "gui/ui/fonts.h"
#include "gui/ui/images.h"
#include "support/temp_dir.h"

namespace ui = stavora::ui;
using stavora::test::program_dir;
using stavora::test::TempFolder;

namespace {

// A picture with a gradient and a transparent band, so that smoothing and blending show.
QPixmap pattern(int w, int h) {
    QImage img(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixelColor(x, y, QColor(x * 255 / w, y * 255 / h, 128, y < h / 4 ? 0 : 255));
    return QPixmap::fromImage(img);
}

// A picture decoded by `decode`, counting each decoding.
ui::Picture counted(const QPixmap& pm, int& decodings) {
    return ui::Picture(pm.size(), [pm, &decodings] {
        ++decodings;
        return pm;
    });
}

QImage render(ui::Canvas& c) {
    QImage out(c.canvas_width(), c.canvas_height(), QImage::Format_ARGB32);
    out.fill(Qt::black);
    QPainter p(&out);
    p.setRenderHints(c.renderHints());
    c.scene()->render(&p, QRectF(out.rect()), QRectF(out.rect()));
    return out;
}

QString file(const TempFolder& dir, const std::string& name) {
    return QString::fromStdString((dir.path() / name).string());
}

// The image plugins mapped into this process.
int image_plugins_loaded() {
    std::ifstream maps("/proc/self/maps");
    int n = 0;
    for (std::string line; std::getline(maps, line);)
        if (line.find("/imageformats/") != std::string::npos) ++n;
    return n;
}

}  // namespace

// Placed by their size before any decoding, a lazy picture lies, takes clicks and draws
// exactly as the same pixmap given decoded, and is decoded once, when first drawn.
TEST(Picture, LazyPictureIsPlacedHitAndDrawnAsTheDecodedOne) {
    const QPixmap pm = pattern(41, 30);
    struct Case {
        double cx, cy;
    };
    for (const Case& at : {Case{50, 40}, Case{50.5, 40.5}, Case{20.25, 70.75}}) {
        ui::Canvas eager(nullptr, 120, 100), lazy(nullptr, 120, 100);
        int decodings = 0;
        const ui::ItemId e = eager.create_image(at.cx, at.cy, pm);
        const ui::ItemId l = lazy.create_image(at.cx, at.cy, counted(pm, decodings));
        int clicks = 0;
        lazy.bind(l, [&] { ++clicks; });

        EXPECT_EQ(lazy.bounds(l), eager.bounds(e)) << at.cx;
        EXPECT_EQ(lazy.position(l), eager.position(e));
        for (const QPointF p : {eager.bounds(e).topLeft(), eager.bounds(e).center(),
                                eager.bounds(e).bottomRight() - QPointF(0.5, 0.5),
                                eager.bounds(e).bottomRight() + QPointF(0.5, 0.5)})
            EXPECT_EQ(lazy.topmost_at(p.x(), p.y()) != 0, eager.topmost_at(p.x(), p.y()) != 0)
                << p.x() << "," << p.y();
        lazy.press(at.cx, at.cy);
        EXPECT_EQ(clicks, 1);
        lazy.move_to(l, at.cx + 3, at.cy);
        eager.move_to(e, at.cx + 3, at.cy);
        EXPECT_EQ(lazy.bounds(l), eager.bounds(e));
        EXPECT_EQ(decodings, 0) << "placing, hit tests and moves decode nothing";
        EXPECT_FALSE(lazy.picture(l).decoded());

        EXPECT_EQ(render(lazy), render(eager));
        EXPECT_EQ(decodings, 1);
        render(lazy);
        EXPECT_EQ(lazy.image(l).toImage(), pm.toImage());
        EXPECT_EQ(decodings, 1) << "decoded once, then held";
    }
}

// Released, a picture that can decode its pixels again lets go of them and decodes them at its
// next drawing; one handed over decoded keeps them.
TEST(Picture, ReleasedPicturesAreDecodedAgainWhenNextDrawn) {
    const QPixmap pm = pattern(41, 30);
    ui::Canvas c(nullptr, 120, 100), eager(nullptr, 120, 100);
    int decodings = 0;
    const ui::ItemId lazy = c.create_image(30, 40, counted(pm, decodings));
    const ui::ItemId held = c.create_image(80, 60, pm);
    eager.create_image(30, 40, pm);
    eager.create_image(80, 60, pm);
    c.release_pictures();  // nothing decoded yet: nothing changes
    EXPECT_EQ(decodings, 0);
    const QImage drawn = render(c);
    EXPECT_EQ(drawn, render(eager));
    EXPECT_EQ(decodings, 1);
    c.release_pictures();
    EXPECT_FALSE(c.picture(lazy).decoded());
    EXPECT_TRUE(c.picture(held).decoded());
    EXPECT_EQ(c.bounds(lazy), eager.bounds(lazy)) << "placed by its size all the same";
    EXPECT_EQ(decodings, 1);
    EXPECT_EQ(render(c), drawn);
    EXPECT_EQ(decodings, 2);
    render(c);
    EXPECT_EQ(decodings, 2);
}

// The shared copies of decoded assets go once nothing draws them: from the cache of files and
// from the one of contents (two files of the same bytes share one), while one still drawn stays.
TEST(Picture, UnusedDecodedAssetsLeaveTheCaches) {
    TempFolder dir;
    const QImage img = pattern(37, 23).toImage();
    for (const char* name : {"a.png", "same_as_a.png"})
        ASSERT_TRUE(img.save(file(dir, name), "PNG"));
    ASSERT_TRUE(pattern(20, 20).toImage().save(file(dir, "b.png"), "PNG"));
    std::map<QString, QPixmap> by_path;
    auto asset = [&](const char* name) {
        const QString path = file(dir, name);
        return ui::Picture::asset(path, [&by_path, path] {
            auto it = by_path.find(path);
            if (it == by_path.end())
                it = by_path.emplace(path, ui::load_pixmap_or_throw(path)).first;
            return it->second;
        });
    };
    ui::Canvas c(nullptr, 120, 100);
    const ui::ItemId a = c.create_image(30, 30, asset("a.png"));
    c.create_image(60, 60, asset("same_as_a.png"));
    ui::Picture b = asset("b.png");
    const ui::ItemId bi = c.create_image(90, 60, b);
    const QImage drawn = render(c);
    ASSERT_EQ(by_path.size(), 3u);
    EXPECT_EQ(c.image(a).cacheKey(), by_path.at(file(dir, "same_as_a.png")).cacheKey());
    const qint64 b_key = by_path.at(file(dir, "b.png")).cacheKey();

    ui::forget_unused_pictures(&by_path);  // all drawn: all stay
    EXPECT_EQ(by_path.size(), 3u);
    c.release_pictures();
    const QPixmap still = b.pixmap();  // decoded again and held outside the canvas
    ui::forget_unused_pictures(&by_path);
    EXPECT_EQ(by_path.size(), 1u);
    EXPECT_EQ(by_path.count(file(dir, "b.png")), 1u);
    EXPECT_EQ(render(c), drawn);
    EXPECT_EQ(c.image(bi).cacheKey(), b_key) << "the one still held is shared, not decoded anew";
}

TEST(Picture, ReplacingAndRemovingLazyPictures) {
    ui::Canvas c(nullptr, 100, 100);
    int first = 0, second = 0;
    const ui::ItemId id = c.create_image(50, 50, counted(pattern(20, 10), first));
    c.set_image(id, counted(pattern(30, 40), second));
    EXPECT_EQ(c.position(id), QPointF(50, 50));
    EXPECT_EQ(c.bounds(id), QRectF(35, 30, 30, 40));
    render(c);
    EXPECT_EQ(first, 0) << "a picture replaced before it was drawn is never decoded";
    EXPECT_EQ(second, 1);
    // An empty picture takes no space and no clicks.
    c.set_image(id, ui::Picture());
    EXPECT_TRUE(c.bounds(id).isEmpty());
    EXPECT_EQ(c.topmost_at(50, 50), 0);
    render(c);
}

// An asset's size comes from its header; its pixels are those of the eager loader.
TEST(Picture, AssetKnowsItsSizeFromTheHeaderAndDecodesAsTheEagerLoader) {
    TempFolder dir;
    const QImage img = pattern(37, 23).toImage();
    ASSERT_TRUE(img.save(file(dir, "a.png"), "PNG"));
    ASSERT_TRUE(img.save(file(dir, "b.bmp"), "BMP"));
    std::ofstream(dir.path() / "text.png") << "not a picture at all, but long enough to read";
    std::ofstream(dir.path() / "short.png") << "\x89PNG";

    EXPECT_EQ(ui::png_size(file(dir, "a.png")), QSize(37, 23));
    for (const char* bad : {"b.bmp", "text.png", "short.png", "missing.png"})
        EXPECT_FALSE(ui::png_size(file(dir, bad)).isValid()) << bad;

    const ui::Picture png = ui::Picture::asset(file(dir, "a.png"));
    EXPECT_EQ(png.size(), QSize(37, 23));
    EXPECT_FALSE(png.decoded());
    EXPECT_EQ(png.pixmap().toImage(), ui::load_pixmap_or_throw(file(dir, "a.png")).toImage());
    EXPECT_TRUE(png.decoded());
    // Other formats are decoded at once.
    const ui::Picture bmp = ui::Picture::asset(file(dir, "b.bmp"));
    EXPECT_TRUE(bmp.decoded());
    EXPECT_EQ(bmp.size(), QSize(37, 23));
    // What cannot be read stops the page's build, naming the file.
    for (const char* bad : {"text.png", "short.png", "missing.png"}) {
        try {
            ui::Picture::asset(file(dir, bad));
            ADD_FAILURE() << bad << " was taken";
        } catch (const ui::MissingAsset& e) {
            EXPECT_EQ(QString::fromStdString(e.path()), file(dir, bad));
        }
    }
}

// A file that went away after its header was read draws nothing and stops nothing.
TEST(Picture, AnAssetGoneBeforeItsFirstDrawingIsLeftBlank) {
    TempFolder dir;
    ASSERT_TRUE(pattern(10, 10).save(file(dir, "gone.png"), "PNG"));
    ui::Canvas c(nullptr, 40, 40);
    const ui::ItemId id = c.create_image(20, 20, ui::Picture::asset(file(dir, "gone.png")));
    std::filesystem::remove(dir.path() / "gone.png");
    const QImage drawn = render(c);
    EXPECT_EQ(drawn.pixelColor(20, 20), QColor(Qt::black));
    EXPECT_TRUE(c.image(id).isNull());
    EXPECT_EQ(c.bounds(id), QRectF(15, 15, 10, 10));
}

TEST(Picture, IconFramesReadFromPngEntriesOrByQtForOtherFiles) {
    TempFolder dir;
    // The build's own icon: PNG frames.
    const QString built = QString::fromStdString((program_dir() / "logo.ico").string());
    const QIcon icon = ui::load_icon_or_throw(built);
    EXPECT_EQ(icon.availableSizes(), QIcon(built).availableSizes());
    for (const QSize& s : icon.availableSizes())
        EXPECT_EQ(icon.pixmap(s).toImage(), QIcon(built).pixmap(s).toImage()) << s.width();
    // An icon of bitmap frames goes through Qt's reader.
    ASSERT_TRUE(pattern(32, 32).save(file(dir, "bitmap.ico"), "ICO"));
    EXPECT_EQ(ui::load_icon_or_throw(file(dir, "bitmap.ico")).availableSizes(),
              QList<QSize>{QSize(32, 32)});
    // Entries pointing past the end, a missing or empty file: no icon.
    QByteArray cut;
    {
        QFile f(built);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        cut = f.readAll().left(200);
    }
    QFile out(file(dir, "cut.ico"));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(cut);
    out.close();
    std::ofstream(dir.path() / "empty.ico");
    for (const char* bad : {"cut.ico", "missing.ico", "empty.ico"})
        EXPECT_THROW(ui::load_icon_or_throw(file(dir, bad)), ui::MissingAsset) << bad;
}

// Reading the build's pictures and icon loads no image plugin (nor the libraries behind
// them). Run in a fresh process: other tests here load them on purpose.
TEST(Picture, ThePngDecoderAndTheIconLoadNoImagePlugin) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const QString landing =
                QString::fromStdString((program_dir() / "Landingassets").string());
            ui::load_pixmap_or_throw(landing + "/image_1.png");
            ui::Picture::asset(landing + "/image_2.png").pixmap();
            ui::read_image(landing + "/absent.png");
            ui::load_icon_or_throw(QString::fromStdString((program_dir() / "logo.ico").string()));
            std::exit(image_plugins_loaded());
        },
        ::testing::ExitedWithCode(0), "");
}

// Texts are laid out when first measured or drawn, and then measure, take clicks and draw
// exactly as Qt's simple text items: one line per line break, the natural width.
TEST(CanvasText, MeasuresHitsAndDrawsAsASimpleTextItem) {
    struct Case {
        QString text;
        QFont font;
        QColor color;
    };
    const std::vector<Case> cases = {
        {"Welcome", ui::inter_px(30, "ExtraBold"), QColor("#FFFFFF")},
        {"Two lines\nthe second longer", ui::inter_pt(12), QColor("#2080C5")},
        {"Trailing break\n", ui::inter_px(14, "Bold"), QColor("#1B8420")},
        {"", ui::inter_px(14), QColor("#FFFFFF")},
        {"Ünïcödé – 15 %", ui::inter_pt(8, "Medium"), QColor("#FF0000")},
    };
    for (const Case& k : cases) {
        ui::Canvas ours(nullptr, 300, 120);
        ui::Canvas qt(nullptr, 300, 120);
        const ui::ItemId id = ours.create_text(10.5, 20, k.text, k.font, k.color);
        auto* ref = new QGraphicsSimpleTextItem(k.text);
        ref->setFont(k.font);
        ref->setBrush(k.color);
        ref->setPos(10.5, 20);
        qt.scene()->addItem(ref);
        EXPECT_EQ(ours.bounds(id), ref->sceneBoundingRect()) << k.text.toStdString();
        for (const QPointF p : {QPointF(11, 21), QPointF(40, 30), QPointF(9, 21)})
            EXPECT_EQ(ours.topmost_at(p.x(), p.y()) == id,
                      !qt.scene()->items(p, Qt::IntersectsItemShape).isEmpty())
                << k.text.toStdString() << " at " << p.x();
        EXPECT_EQ(render(ours), render(qt)) << k.text.toStdString();
    }
    // New words or a new font measure anew.
    ui::Canvas c(nullptr, 300, 100);
    const ui::ItemId id = c.create_text(0, 0, "Hi", ui::inter_px(14), Qt::white);
    const QRectF before = c.bounds(id);
    c.set_text(id, "Hi there, Ada");
    EXPECT_GT(c.bounds(id).width(), before.width());
    c.set_font(id, ui::inter_px(28));
    EXPECT_GT(c.bounds(id).height(), before.height());
    EXPECT_EQ(c.font(id), ui::inter_px(28));
}
