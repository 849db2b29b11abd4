/*
 * Moves a picture's marks between photos with SQL built from the mark descriptions in PhotoMarks.
 * following() picks the marks, and both the test for any mark and the handover go through it, so
 * they agree on what counts; album places are added to each by hand.
 */
#include "catalog/PictureMarks.h"

#include "catalog/Catalog.h"
#include "catalog/PhotoMarks.h"

#include <QStringList>

namespace PictureMarks {

QList<PhotoMarks::Mark> following()
{
    QList<PhotoMarks::Mark> marks;
    for (const PhotoMarks::Mark &mark : PhotoMarks::marks()) {
        if (mark.key != u"source_ref" && mark.key != u"caption")
            marks.append(mark);
    }
    return marks;
}

QString anySql(const QString &alias)
{
    // The terms are joined by OR inside brackets, so that a caller such as any() can put AND
    // before them.
    QStringList held;
    for (const PhotoMarks::Mark &mark : following())
        held.append(mark.someSql(alias));
    held.append(QStringLiteral("EXISTS (SELECT 1 FROM album_files WHERE file_id = %1.id)").arg(alias));
    return u'(' + held.join(QStringLiteral(" OR ")) + u')';
}

bool any(Catalog &catalog, qint64 photo)
{
    return catalog.scalar(QStringLiteral("SELECT 1 FROM files f WHERE f.id = ? AND ") + anySql(QStringLiteral("f")), {photo}).isValid();
}

bool handOver(Catalog &catalog, qint64 from, qint64 to)
{
    for (const PhotoMarks::Mark &mark : following()) {
        QStringList columns = mark.columnNames();
        // The flag of exif is not among its columns; without it the copied values would arrive
        // unmarked as edited.
        if (!columns.contains(mark.flag))
            columns.append(mark.flag);
        const QString list = columns.join(QStringLiteral(", "));
        // The EXISTS test leaves the receiver's own value alone when the giver lacks this mark.
        catalog.run(QStringLiteral("UPDATE files SET (%1) = (SELECT %1 FROM files WHERE id = ?) WHERE id = ?"
                                   " AND EXISTS (SELECT 1 FROM files f WHERE f.id = ? AND %2)")
                        .arg(list, mark.someSql(QStringLiteral("f"))),
                    {from, to, from});
        // Runs after the copy, which reads this flag. Only the flag is reset, so the giver's EXIF
        // values stay in its row.
        catalog.run(QStringLiteral("UPDATE files SET %1 = %2 WHERE id = ?").arg(mark.flag, mark.none), {from});
    }
    // An album that already holds the receiver keeps that row, and the giver's place is deleted
    // either way.
    catalog.run(QStringLiteral("INSERT OR IGNORE INTO album_files (album_id, file_id, added_seq)"
                               " SELECT album_id, ?, added_seq FROM album_files WHERE file_id = ?"),
                {to, from});
    catalog.run(QStringLiteral("DELETE FROM album_files WHERE file_id = ?"), {from});
    return catalog.ok();
}

} // namespace PictureMarks
