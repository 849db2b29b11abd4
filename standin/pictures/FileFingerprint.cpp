/*
 * Reads a file through once for its content hash and then again for a reduced decode, and gathers
 * both results in one value. A file that cannot be opened or read gives only an error, while a
 * picture that cannot be decoded still leaves the size and content hash filled.
 */
#include "pictures/FileFingerprint.h"

#include "disk/ContentHash.h"
#include "disk/DecodeGate.h"
#include "disk/FileStamp.h"
#include "pictures/QualityScores.h"

#include <QFile>

FileFingerprint FileFingerprint::of(const QString &path)
{
    FileFingerprint print;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        print.error = QStringLiteral("cannot open %1: %2").arg(path, file.errorString());
        return print;
    }
    const std::optional<ContentHash> content = ContentHash::of(file);
    if (!content) {
        print.error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return print;
    }
    print.size = content->bytes;
    if (const std::optional<FileStamp> stamp = FileStamp::of(path))
        print.modTimeNs = stamp->modTimeNs;
    print.contentHash = content->hex;

    // The bytes still count when the picture can't be read.
    const DecodeGate::Decoded decoded = file.seek(0) ? DecodeGate::decode(file, {decodeEdge}) : DecodeGate::Decoded();
    // Checked apart from ok(), so a refused picture whose stored size is known keeps its
    // dimensions.
    if (decoded.storedSize.isValid()) {
        print.width = decoded.uprightSize().width();
        print.height = decoded.uprightSize().height();
    }
    if (decoded.ok()) {
        print.phash = QualityScores::perceptualHash(decoded.picture);
    } else if (decoded.refusal == DecodeGate::Refusal::tooLarge || decoded.refusal == DecodeGate::Refusal::damaged) {
        print.refusal = DecodeGate::countedAs(decoded.refusal);
        print.refusalReason = decoded.reason;
    }
    return print;
}

std::optional<quint64> FileFingerprint::phashBits(const QString &phash)
{
    // Sixteen hex digits make exactly 64 bits. A shorter text is turned away here, since "ff"
    // would otherwise parse as the hash 255.
    if (phash.size() != 16)
        return std::nullopt;
    bool ok = false;
    const quint64 bits = phash.toULongLong(&ok, 16);
    return ok ? std::optional<quint64>(bits) : std::nullopt;
}
