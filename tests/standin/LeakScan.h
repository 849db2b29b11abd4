#pragma once

// What a protected collection's close must leave nowhere: the names, paths, captions and person
// names of its tree, read from the catalog just before the close, less what also shows outside it.
// After the close every byte of the library's folder (the catalog, its -wal and -shm, previews,
// galleries, everything) and of the engine's output is searched for each of them as UTF-8, UTF-16
// (either order), JSON-escaped (as Qt writes it, and with every non-ASCII character as \uXXXX) and
// percent-encoded (whole, and with '/' kept).

#include "CatalogRows.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QStringEncoder>
#include <QUrl>

namespace leakscan {

// The spellings of a text a file may hold it in, each with what it is called.
inline QList<std::pair<QByteArray, const char *>> formsOf(const QString &text)
{
    QList<std::pair<QByteArray, const char *>> forms;
    const auto add = [&forms](const QByteArray &bytes, const char *what) {
        if (!bytes.isEmpty() && std::none_of(forms.cbegin(), forms.cend(), [&](const auto &form) { return form.first == bytes; }))
            forms.append({bytes, what});
    };
    add(text.toUtf8(), "UTF-8");
    QStringEncoder little(QStringConverter::Utf16LE);
    add(little(text), "UTF-16LE");
    QStringEncoder big(QStringConverter::Utf16BE);
    add(big(text), "UTF-16BE");
    const QByteArray json = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    add(json.mid(2, json.size() - 4), "JSON-escaped");
    QByteArray ascii;
    for (const QChar c : text) {
        if (c.unicode() < 0x80 && c != u'"' && c != u'\\')
            ascii += char(c.unicode());
        else if (c == u'"' || c == u'\\')
            ascii += '\\' + QByteArray(1, char(c.unicode()));
        else
            ascii += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0')).toLatin1();
    }
    add(ascii, "JSON-escaped as ASCII");
    add(QUrl::toPercentEncoding(text), "percent-encoded");
    add(QUrl::toPercentEncoding(text, "/"), "percent-encoded path");
    return forms;
}

// The texts a closing tree's close must take out of the library, read from its catalog now.
inline QStringList secretsOf(const QString &library, qint64 root)
{
    const QString tree = QStringLiteral("WITH RECURSIVE tree(id) AS (SELECT %1 UNION SELECT c.id FROM collections c JOIN tree ON"
                                        " c.parent_id = tree.id), treeFiles(id) AS (SELECT id FROM files WHERE collection_id IN tree) ")
                             .arg(root);
    const auto texts = [&](const QString &sql) {
        QSet<QString> found;
        for (const QVariantList &row : standin::catalogRows(library, tree + sql)) {
            for (const QVariant &value : row) {
                if (!value.toString().isEmpty())
                    found.insert(value.toString());
            }
        }
        return found;
    };
    QSet<QString> secret = texts(QStringLiteral("SELECT dir_path FROM collections WHERE id IN tree"))
                           + texts(QStringLiteral("SELECT name FROM collections WHERE id IN tree AND id <> %1").arg(root))
                           + texts(QStringLiteral("SELECT path, description FROM files WHERE id IN treeFiles"))
                           + texts(QStringLiteral("SELECT name FROM persons WHERE id IN (SELECT person_id FROM faces WHERE file_id IN treeFiles)"
                                                  " AND id NOT IN (SELECT person_id FROM faces WHERE file_id NOT IN treeFiles)"))
                           + texts(QStringLiteral("SELECT name FROM albums WHERE id IN (SELECT album_id FROM album_files WHERE file_id IN"
                                                  " treeFiles) AND id NOT IN (SELECT album_id FROM album_files WHERE file_id NOT IN"
                                                  " treeFiles)"));
    // A file's name only where no photo outside the tree has it.
    secret += texts(QStringLiteral("SELECT name FROM files WHERE id IN treeFiles AND name NOT IN (SELECT name FROM files WHERE id NOT IN"
                                   " treeFiles)"));
    // What shows outside the tree tells nothing.
    const QSet<QString> shown = texts(QStringLiteral("SELECT name, dir_path FROM collections WHERE id NOT IN tree OR id = %1").arg(root))
                                + texts(QStringLiteral("SELECT path, name, description FROM files WHERE id NOT IN treeFiles"))
                                + texts(QStringLiteral("SELECT name FROM persons WHERE id IN (SELECT person_id FROM faces WHERE file_id NOT IN"
                                                       " treeFiles)"))
                                + texts(QStringLiteral("SELECT name FROM albums WHERE id IN (SELECT album_id FROM album_files WHERE file_id NOT"
                                                       " IN treeFiles)"));
    QStringList kept;
    for (const QString &text : std::as_const(secret)) {
        const bool showsElsewhere = std::any_of(shown.cbegin(), shown.cend(), [&](const QString &one) { return one.contains(text); });
        if (!showsElsewhere && text.size() >= 3)
            kept << text;
    }
    kept.sort();
    return kept;
}

// "<file>: <text> (<form>)" for each text some file below the library, or the engine's output,
// holds in some form; the files named below `base`.
inline QStringList leaks(const QString &library, const QByteArray &engineOutput, const QStringList &secrets)
{
    QStringList found;
    QList<std::pair<QString, QList<std::pair<QByteArray, const char *>>>> forms;
    for (const QString &secret : secrets)
        forms.append({secret, formsOf(secret)});
    const auto search = [&](const QString &where, const QByteArray &bytes) {
        for (const auto &[secret, spellings] : forms) {
            for (const auto &[spelled, what] : spellings) {
                if (bytes.contains(spelled)) {
                    found << QStringLiteral("%1: \"%2\" (%3)").arg(where, secret, QLatin1String(what));
                    break;
                }
            }
        }
    };
    QDirIterator it(library, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            search(QDir(library).relativeFilePath(path), file.readAll());
    }
    search(QStringLiteral("the engine's output"), engineOutput);
    return found;
}

} // namespace leakscan
