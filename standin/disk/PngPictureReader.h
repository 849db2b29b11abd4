#pragma once

#include "disk/PictureReader.h"

#include <memory>

class QtPictureReader;
class RowShrinker;

// A PNG read with libpng: the header says the size, the depth and whether the rows are interlaced.
// A reduced picture of rows that come in order is gathered row by row (every depth read as 8 bits);
// an interlaced one, and the full size, which keeps the depth and the alpha, are Qt's whole decode.
class PngPictureReader : public PictureReader
{
public:
    explicit PngPictureReader(QIODevice &device);
    ~PngPictureReader() override;

    bool readHeader(QString *why) override;
    qint64 cost(QSize target) const override;
    QImage::Format madeFormat(QSize target) const override;
    QImage decode(QSize target, qint64 limit, QString *why) override;

private:
    struct Decompressor; // libpng's state and its error handling
    bool rowsWanted(QSize target) const;
    bool readRows(RowShrinker &shrinker);

    std::unique_ptr<Decompressor> m_png;
    std::unique_ptr<QtPictureReader> m_whole;
    qint64 m_resumeAt = 0; // where libpng stopped reading the header
    bool m_interlaced = false;
    bool m_alpha = false;
    qint64 m_storedRowBytes = 0;
};
