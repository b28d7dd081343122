/*
 * Turns the manifest text into a list of entries with colour tokens replaced and groups expanded.
 * The text is read once from top to bottom: comments are cut, the line is split into words, and
 * the first word decides whether it declares something, opens a group, uses one, or describes a
 * file. Folder, colours and groups therefore have to appear above the lines that rely on them.
 * Problems are collected with their line numbers instead of ending the parse, so one run can
 * report several, and callers must check ok() before using the entries.
 */
#include "manifest.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>

namespace stavora::assets {

// A missing key reads as an empty string, which fails the conversion just like text that is not a
// number, so both give the fallback.
double Entry::num(const QString& key, double fallback) const {
    bool ok = false;
    const double v = params.value(key).toDouble(&ok);
    return ok ? v : fallback;
}

// Folders come out in order of first appearance, without repeats even if a folder is opened again
// later in the manifest.
QStringList Manifest::folders() const {
    QStringList out;
    for (const Entry& e : entries)
        if (!out.contains(e.folder)) out << e.folder;
    return out;
}

namespace {

// Splits a line into words; "double quoted" pieces stay one word (quotes removed),
// key="quoted value" keeps its key.
QStringList split_words(const QString& line) {
    QStringList words;
    QString cur;
    // any records that a word has begun, even an empty one, so "" still counts as a word and runs
    // of blanks produce none. For example, text="Sit up" becomes the single word text=Sit up.
    bool quoted = false, any = false;
    for (QChar c : line) {
        if (c == '"') {
            quoted = !quoted;
            any = true;
            continue;
        }
        if (!quoted && c.isSpace()) {
            if (any) words << cur;
            cur.clear();
            any = false;
            continue;
        }
        cur += c;
        any = true;
    }
    if (any) words << cur;
    return words;
}

QString strip_comment(const QString& line) {
    bool quoted = false;
    for (int i = 0; i < line.size(); ++i) {
        if (line[i] == '"') quoted = !quoted;
        // "# " starts a comment; "#2180C6" is a colour.
        const bool next_blank = i + 1 >= line.size() || line[i + 1].isSpace();
        if (line[i] == '#' && !quoted && (i == 0 || (line[i - 1].isSpace() && next_blank)))
            return line.left(i);
    }
    return line;
}

// State of one parse. The folder stays in force until the next [folder] line, and seen and
// definition together detect repeated paths.
struct Parser {
    Manifest m;
    QMap<QString, QList<QPair<int, QString>>> groups;
    QString folder;
    QSet<QString> seen;
    QMap<QString, QString> definition;  // path -> the words that defined it

    void error(int line, const QString& what) {
        m.errors << QStringLiteral("manifest line %1: %2").arg(line).arg(what);
    }

    QString resolve(const QString& v, int line) {
        if (!v.startsWith('$')) return v;
        const QString key = v.mid(1);
        // An unknown token still returns an empty value; the recorded error is what makes the
        // manifest unusable.
        if (!m.colors.contains(key)) error(line, "unknown colour token " + v);
        return m.colors.value(key);
    }

    void entry(const QStringList& w, int line) {
        if (folder.isEmpty()) return error(line, "file before any [folder]");
        if (w.size() < 3) return error(line, "expected: file size kind [key=value ...]");
        Entry e;
        e.folder = folder;
        e.file = w[0];
        e.line = line;
        if (w[1] != "-") {
            static const QRegularExpression re("^(\\d+)x(\\d+)$");
            const auto mt = re.match(w[1]);
            if (!mt.hasMatch()) return error(line, "bad size " + w[1]);
            e.size = QSize(mt.captured(1).toInt(), mt.captured(2).toInt());
        }
        e.kind = w[2];
        for (int i = 3; i < w.size(); ++i) {
            const int eq = w[i].indexOf('=');
            // Rejects a word without "=" and one with an empty key. Only the first "=" splits, so
            // a=b=c gives key a and value b=c.
            if (eq <= 0) return error(line, "expected key=value, got " + w[i]);
            e.params.insert(w[i].left(eq), resolve(w[i].mid(eq + 1), line));
        }
        const QString key = e.path();
        // Built from the split words, so differences in spacing or quoting do not make two
        // definitions differ. Tokens are compared as written, before they are resolved.
        const QString def = w.join(' ');
        if (seen.contains(key)) {
            // The same file from two bar groups is fine as long as both mean one picture.
            if (definition.value(key) != def) error(line, "two different definitions of " + key);
            return;
        }
        seen.insert(key);
        definition.insert(key, def);
        m.entries << e;
    }

    void use(const QStringList& w, int line) {
        if (w.size() < 2 || !groups.contains(w[1])) return error(line, "unknown group");
        QMap<QString, QString> args;
        for (int i = 2; i < w.size(); ++i) {
            const int eq = w[i].indexOf('=');
            if (eq <= 0) return error(line, "expected name=value after use");
            args.insert(w[i].left(eq), w[i].mid(eq + 1));
        }
        // The stored text is filled in before it is split, so an argument containing blanks yields
        // several words unless the group line quotes it. The entry lands in the folder current at
        // the use line, while errors carry the line number inside the group.
        for (const auto& [gline, text] : groups.value(w[1])) {
            QString t = text;
            for (auto it = args.cbegin(); it != args.cend(); ++it)
                t.replace("${" + it.key() + "}", it.value());
            if (t.contains("${")) {
                error(gline, "group argument missing in use at line " + QString::number(line));
                continue;
            }
            entry(split_words(t), gline);
        }
    }

    void run(const QString& text) {
        const QStringList lines = text.split('\n');
        QString open_group;
        for (int i = 0; i < lines.size(); ++i) {
            const int n = i + 1;
            const QString raw = strip_comment(lines[i]).trimmed();
            if (raw.isEmpty()) continue;
            const QStringList w = split_words(raw);
            // Lines inside a group are stored unparsed, since their ${name} places have no values
            // yet. Colour tokens in them are looked up at use, so a colour may be declared after
            // the group but must precede the use.
            if (!open_group.isEmpty()) {
                if (w[0] == "end")
                    open_group.clear();
                else
                    groups[open_group] << qMakePair(n, raw);
                continue;
            }
            // A keyword with the wrong number of words is not matched here and falls through to
            // entry(), which treats it as a file line.
            if (w[0] == "color" && w.size() == 3)
                m.colors.insert(w[1], w[2]);
            else if (w[0] == "icon" && w.size() == 3)
                m.icons.insert(w[1], w[2]);
            else if (w[0] == "group" && w.size() == 2)
                open_group = w[1];
            else if (w[0] == "use")
                use(w, n);
            else if (raw.startsWith('[') && raw.endsWith(']'))
                folder = raw.mid(1, raw.size() - 2).trimmed();
            else
                entry(w, n);
        }
        // An unclosed group has swallowed the rest of the text, so the error is placed at the last
        // line.
        if (!open_group.isEmpty()) error(lines.size(), "group " + open_group + " not closed");
    }
};

}  // namespace

Manifest parse_manifest_text(const QString& text) {
    Parser p;
    p.run(text);
    return p.m;
}

// An unreadable file gives a manifest holding one error, so callers handle it through the same
// ok() check as a parse error.
Manifest load_manifest(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        Manifest m;
        m.errors << "cannot read " + path;
        return m;
    }
    return parse_manifest_text(QString::fromUtf8(f.readAll()));
}

}  // namespace stavora::assets
