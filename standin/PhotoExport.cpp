#include "PhotoExport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QSaveFile>
#include <QTransform>

bool PhotoExport::isFormat(const QString &format)
{
    return format == u"original" || format == u"jpeg" || format == u"png" || format == u"tiff";
}

QString PhotoExport::freeName(const QString &dest, const QString &fileName)
{
    const QFileInfo info(fileName);
    QString candidate = QDir(dest).filePath(fileName);
    for (int n = 2; QFileInfo::exists(candidate); ++n) {
        const QString suffix = info.suffix().isEmpty() ? QString() : u'.' + info.suffix();
        candidate = QDir(dest).filePath(QStringLiteral("%1 (%2)%3").arg(info.completeBaseName()).arg(n).arg(suffix));
    }
    return candidate;
}

JobOutcome PhotoExport::run(const QList<Item> &items, const QString &dest, const QString &format, int quality, JobControl &control)
{
    control.setTotal(int(items.size()));
    int written = 0;
    QStringList failures;
    for (const Item &item : items) {
        if (control.cancelled())
            return {};
        const QFileInfo source(item.path);
        if (format == u"original") {
            if (QFile::copy(item.path, freeName(dest, source.fileName())))
                ++written;
            else
                failures << source.fileName();
        } else {
            QImageReader reader(item.path);
            reader.setAutoTransform(true);
            QImage image = reader.read();
            if (!image.isNull() && item.rotation != 0)
                image = image.transformed(QTransform().rotate(item.rotation));
            const QString extension = format == u"jpeg" ? QStringLiteral("jpg") : format == u"png" ? QStringLiteral("png") : QStringLiteral("tif");
            QSaveFile out(freeName(dest, source.completeBaseName() + u'.' + extension));
            bool ok = !image.isNull() && out.open(QIODevice::WriteOnly);
            if (ok) {
                QImageWriter writer(&out, format.toLatin1());
                writer.setQuality(quality);
                ok = writer.write(format == u"jpeg" ? image.convertToFormat(QImage::Format_RGB32) : image) && out.commit();
            }
            if (ok)
                ++written;
            else
                failures << source.fileName();
        }
        control.advance();
    }
    if (!items.isEmpty() && written == 0)
        return {QStringLiteral("no photo could be exported (%1)").arg(failures.first()), {}};
    QString result = QStringLiteral("%1 photos exported to %2").arg(written).arg(dest);
    if (!failures.isEmpty())
        result += QStringLiteral("; %1 failed").arg(failures.size());
    return {{}, result};
}
