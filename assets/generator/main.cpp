// Renders every asset file of the manifest into the program folder.
//
//   stavora_assetgen --manifest FILE --out DIR [--icon-font TTF] [--contact-sheet PNG]
//                    [--only FOLDER] [--stamp FILE] [--list]
//   stavora_assetgen --desktop-icons DIR --icon-name NAME
#include <unistd.h>

#include <QBuffer>
#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <cstdio>
#include <cstdlib>

#include "contact_sheet.h"
#include "desktop_icons.h"
#include "drawers.h"
#include "manifest.h"
#include "paint.h"

using namespace stavora::assets;

namespace {

// Returns 1 so that main can print the message and leave with a failing exit status in one
// statement.
int fail(const QString& msg) {
    std::fprintf(stderr, "stavora_assetgen: %s\n", qPrintable(msg));
    return 1;
}

// Compares the bytes on disk with the new ones and returns true without writing when they match,
// so an unchanged asset keeps its modification time and does not look new to a build. A missing or
// unreadable old file falls through to the write. A failed open or a short write gives false.
bool write_if_changed(const QString& path, const QByteArray& data) {
    QFile old(path);
    if (old.open(QIODevice::ReadOnly) && old.readAll() == data) return true;
    old.close();
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

// The conversion hands the PNG encoder one pixel format whatever the drawer painted in. A null
// image leaves the array empty, which main then reports as nothing drawn.
QByteArray png_bytes(const QImage& img) {
    QByteArray out;
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly);
    img.convertToFormat(QImage::Format_ARGB32).save(&buf, "PNG");
    return out;
}

// The icon font: the family if the font system has it, else the file given by the build.
QString find_icon_font(const QString& file) {
    if (QFontDatabase::families().contains("FontAwesome")) return "FontAwesome";
    if (!file.isEmpty()) {
        // Needs the QGuiApplication to exist already. The id is -1 when the file cannot be loaded;
        // then, or when the font names no family, the result is an empty string and main stops.
        const int id = QFontDatabase::addApplicationFont(file);
        if (id >= 0) return QFontDatabase::applicationFontFamilies(id).value(0);
    }
    return {};
}

}  // namespace

int main(int argc, char** argv) {
    // Has to happen before QGuiApplication is constructed, because that is when Qt picks its
    // platform plugin. The offscreen one renders without a display; a value already in the
    // environment wins.
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (!std::getenv("XDG_RUNTIME_DIR")) {
        // Qt warns on every run without one; a private folder of our own keeps the build quiet.
        const QString dir = QDir::tempPath() + "/stavora-assetgen-" + QString::number(getuid());
        QDir().mkpath(dir);
        QFile::setPermissions(
            dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        setenv("XDG_RUNTIME_DIR", dir.toLocal8Bit().constData(), 1);
    }
    QGuiApplication app(argc, argv);
    QCommandLineParser cli;
    cli.addHelpOption();
    cli.addOption({"manifest", "The asset manifest.", "file"});
    cli.addOption({"out", "The program folder to write into.", "dir"});
    cli.addOption(
        {"icon-font", "Icon font file, used when the font system lacks FontAwesome.", "ttf"});
    cli.addOption({"contact-sheet", "Also write one PNG showing every asset, labelled.", "png"});
    cli.addOption({"only", "Write and show only this folder.", "folder"});
    cli.addOption({"stamp", "Touch this file when done.", "file"});
    cli.addOption({"list", "Print every file with its size instead of rendering."});
    cli.addOption(
        {"desktop-icons", "Write only the menu icon into this icon-theme folder.", "dir"});
    cli.addOption({"icon-name", "File name of the menu icon, without extension.", "name"});
    cli.process(app);
    // Handled ahead of the manifest and font checks, so this mode needs neither --manifest nor
    // --out.
    if (cli.isSet("desktop-icons")) {
        if (!cli.isSet("icon-name")) return fail("--desktop-icons needs --icon-name");
        const QDir dir(cli.value("desktop-icons"));
        for (const auto& [path, data] : desktop_icons(cli.value("icon-name"))) {
            // The returned paths may contain subfolders, and QFile does not create missing ones,
            // so the parent is made before the write.
            if (!dir.mkpath(QFileInfo(path).path()))
                return fail("cannot create " + dir.filePath(QFileInfo(path).path()));
            if (!write_if_changed(dir.filePath(path), data))
                return fail("cannot write " + dir.filePath(path));
        }
        return 0;
    }
    if (!cli.isSet("manifest") || (!cli.isSet("out") && !cli.isSet("list")))
        return fail("--manifest and --out are required");

    const Manifest m = load_manifest(cli.value("manifest"));
    if (!m.ok()) return fail(m.errors.join("\n"));
    // Listing ends before the font checks and so works without the fonts installed. A 64 by 32
    // picture prints as 64x32, an entry without a size as "-".
    if (cli.isSet("list")) {
        for (const Entry& e : m.entries)
            std::printf(
                "%s\t%s\n", qPrintable(e.path()),
                e.size.isEmpty()
                    ? "-"
                    : qPrintable(QStringLiteral("%1x%2").arg(e.size.width()).arg(e.size.height())));
        return 0;
    }
    const QString family = find_icon_font(cli.value("icon-font"));
    if (family.isEmpty()) return fail("no icon font: install fonts-font-awesome");
    // Qt silently substitutes another family for a missing one, which would change the look and
    // width of text in the pictures, so a missing font stops the run here.
    if (!QFontDatabase::families().contains("Inter"))
        return fail("no Inter font: install fonts-inter");
    set_icon_font_family(family);
    // The address is kept, not a copy of the table, so m must stay alive and unchanged until the
    // last picture is drawn.
    set_icon_table(&m.icons);

    const QDir out(cli.value("out"));
    const QString only = cli.value("only");
    QList<Entry> written;
    for (const Entry& e : m.entries) {
        // The comparison is with the folder name exactly as the manifest gives it, so "." selects
        // the entries placed directly in the program folder.
        if (!only.isEmpty() && e.folder != only) continue;
        if (!out.mkpath(e.folder)) return fail("cannot create " + out.filePath(e.folder));
        QByteArray data;
        QString error;
        if (e.kind == "wav")
            data = make_wav(e, &error);
        else if (e.kind == "ico")
            data = make_ico();
        else {
            QImage img;
            if (!draw_picture(e, img, &error)) return fail(error);
            data = png_bytes(img);
        }
        // Empty data is the failure signal for sounds and icons as well as pictures. make_ico
        // takes no error string, so its failure shows up as "nothing drawn" with the path.
        if (data.isEmpty()) return fail(error.isEmpty() ? e.path() + ": nothing drawn" : error);
        if (!write_if_changed(out.filePath(e.path()), data))
            return fail("cannot write " + out.filePath(e.path()));
        written << e;
    }

    if (cli.isSet("contact-sheet")) {
        const QImage sheet = contact_sheet(written, out);
        if (!sheet.save(cli.value("contact-sheet")))
            return fail("cannot write " + cli.value("contact-sheet"));
        std::printf("contact sheet: %s (%dx%d)\n", qPrintable(cli.value("contact-sheet")),
                    sheet.width(), sheet.height());
    }
    // Comes last, so an earlier failure returns before the stamp is touched. Unlike the assets it
    // is rewritten even when nothing changed, which moves its time forward for the build.
    if (cli.isSet("stamp")) {
        QFile stamp(cli.value("stamp"));
        if (!stamp.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return fail("cannot write stamp");
        stamp.write(QByteArray::number(written.size()) + " files\n");
    }
    return 0;
}
