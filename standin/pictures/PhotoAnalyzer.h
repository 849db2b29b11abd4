#pragma once

#include "disk/DecodeGate.h"
#include "disk/ExifInfo.h"
#include "disk/FileStamp.h"
#include "pictures/QualityScores.h"

#include <QByteArray>
#include <QImage>
#include <QString>

// Reads one photo file: its size and hash, EXIF, its preview (JPEG bytes that the import stores,
// sealed when the photo's collection is protected) and the quality scores. Safe to run on many
// worker threads at once.
struct PhotoAnalysis
{
    QString path;
    QString error; // empty when the photo was read
    // Why the file was refused, counted apart from the unreadable ones; empty otherwise.
    QString refusal;
    static QString tooLarge() { return DecodeGate::countedAs(DecodeGate::Refusal::tooLarge); }
    static QString damaged() { return DecodeGate::countedAs(DecodeGate::Refusal::damaged); }
    // Changed while it was read (its size, time or identity), or a JPEG that ends before its
    // picture: a file still being written, left for a later read.
    bool unsettled = false;
    // A JPEG that ends before its picture: still being written, or damaged when it looked the same
    // at an earlier import (UnfinishedJpegs).
    bool endsEarly = false;
    static QString damagedError(const QString &path)
    {
        return QStringLiteral("%1 is a damaged JPEG (it ends before its picture does)").arg(path);
    }
    // The file as it was read whole (its end reached or not); empty when it was not read.
    FileStamp stamp;
    qint64 size = 0;
    qint64 modTimeNs = 0;
    QString contentHash;
    ExifInfo exif;
    int width = 0;
    int height = 0;
    QString previewFile; // where the preview goes
    QByteArray previewJpeg;
    QualityScores scores;
    QString phash;
    QByteArray look; // PictureLook of the preview
    // A digest of the decoded picture (PhotoAnalyzer::pixelDigest): a copy with other metadata has
    // the same one.
    QString pixelHash;
};

class PhotoAnalyzer
{
public:
    static bool isPhotoFile(const QString &fileName);
    static PhotoAnalysis analyze(const QString &path, const QString &previewFile, const QualityScores::Checks &checks);
    // The digest of a decoded picture, its size and pixels: taken of the picture the analysis
    // decodes already, so that no decode is made for it alone.
    static QString pixelDigest(const QImage &picture);
};
