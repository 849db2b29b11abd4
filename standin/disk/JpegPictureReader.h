#pragma once

#include "disk/PictureReader.h"

#include <memory>

class RowShrinker;

// A JPEG read with libjpeg: the header says the size, the colours and whether the decoder keeps the
// coefficients of the whole picture while it decodes (progressive, or colours in scans of their
// own); libjpeg scales by eighths as it decodes, and a reduced picture is gathered row by row from
// that. libjpeg's own limit on what it allocates is the decode's share of the budget. A file that
// ends before its picture does is cut short (still being written, perhaps), and its picture is what
// came; corrupt data is read as libjpeg reads it, with a warning; but a file far too short to hold
// the picture its header declares is damaged.
class JpegPictureReader : public PictureReader
{
public:
    explicit JpegPictureReader(QIODevice &device);
    ~JpegPictureReader() override;

    bool readHeader(QString *why) override;
    qint64 cost(QSize target) const override;
    QImage::Format madeFormat(QSize target) const override;
    QImage decode(QSize target, qint64 limit, QString *why) override;
    QString damage() const override { return m_damage; }
    bool cutShort() const override;
    QByteArray exif() const override { return m_exif; }

    // The eighths libjpeg decodes at for a picture of `stored` size asked at `target`: the fewest
    // that still cover it.
    static int eighthsFor(QSize stored, QSize target);

private:
    struct Decompressor; // libjpeg's state, its source and its error handling
    // The size libjpeg decodes to at `eighths`.
    QSize scaledSize(int eighths) const;
    bool readRows(QImage *whole, RowShrinker *shrinker);

    std::unique_ptr<Decompressor> m_jpeg;
    QByteArray m_exif;
    QString m_damage;
    bool m_gray = false;
    bool m_cmyk = false;
    int m_components = 0;
    int m_maxRowsPerGroup = 1;    // the tallest component's rows in one group of blocks
    qint64 m_coefficientBytes = 0; // held while decoding: nonzero when the whole picture's are kept
};
