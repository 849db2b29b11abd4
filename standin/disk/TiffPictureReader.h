#pragma once

#include "disk/PictureReader.h"

#include <memory>

class QtPictureReader;
class RowShrinker;

// A TIFF read with libtiff: the header says the size, the layout of the samples, the largest strip
// it reads at once and the orientation. A reduced picture of strips of 8- or 16-bit grey, RGB, CMYK
// or palette samples is gathered scanline by scanline; other layouts (tiles, separate planes, YCbCr,
// floats), and the full size, which keeps the depth and the alpha, are Qt's whole decode. libtiff's
// limit on one allocation is the decode's share of the budget.
class TiffPictureReader : public PictureReader
{
public:
    explicit TiffPictureReader(QIODevice &device);
    ~TiffPictureReader() override;

    bool readHeader(QString *why) override;
    qint64 cost(QSize target) const override;
    QImage::Format madeFormat(QSize target) const override;
    QImage decode(QSize target, qint64 limit, QString *why) override;

private:
    struct File; // an open libtiff handle over the device
    enum class Colours { unsupported, gray, grayInverted, rgb, cmyk, palette };
    bool rowsWanted(QSize target) const;
    bool readRows(File &file, RowShrinker &shrinker, QString *why) const;

    std::unique_ptr<QtPictureReader> m_whole;
    Colours m_colours = Colours::unsupported;
    int m_bitsPerSample = 0;
    int m_samplesPerPixel = 0;
    bool m_alpha = false;
    bool m_premultiplied = false;
    qint64 m_largestStrip = 0; // the largest strip as stored (compressed)
    qint64 m_scanlineBytes = 0;
};
