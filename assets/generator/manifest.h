#pragma once
// The asset manifest: design tokens, icon names and every file the build writes.
// Format in assets/manifest.txt; groups let the navigation bar be declared once
// and placed into each folder that hosts a bar page.
#include <QList>
#include <QMap>
#include <QSize>
#include <QString>
#include <QStringList>

namespace stavora::assets {

struct Entry {
    QString folder;  // below the program folder; "." for the folder itself
    QString file;
    QSize size;                     // pixels; empty for sounds
    QString kind;                   // drawer name
    QMap<QString, QString> params;  // colour tokens already resolved
    int line = 0;

    QString path() const { return folder == "." ? file : folder + "/" + file; }
    QString param(const QString& key, const QString& fallback = {}) const {
        return params.value(key, fallback);
    }
    double num(const QString& key, double fallback = 0) const;
};

struct Manifest {
    QMap<QString, QString> colors;  // token -> #RRGGBB(AA)
    QMap<QString, QString> icons;   // icon name -> hex code point in the icon font
    QList<Entry> entries;           // in manifest order, groups expanded
    QStringList errors;

    bool ok() const { return errors.isEmpty(); }
    QStringList folders() const;
};

Manifest parse_manifest_text(const QString& text);
Manifest load_manifest(const QString& path);

}  // namespace stavora::assets
