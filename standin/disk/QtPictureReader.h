#pragma once

#include "disk/PictureReader.h"

// A picture Qt's own reader decodes whole: the formats with no reader of rows here, and the
// full-size decodes of PNG and TIFF, which keep their depth and alpha as Qt reads them. A reduced
// picture is made from the whole one. The reader's allocation limit is the decode's share of the
// budget.
class QtPictureReader : public PictureReader
{
public:
    explicit QtPictureReader(QIODevice &device);

    bool readHeader(QString *why) override;
    qint64 cost(QSize target) const override;
    QImage::Format madeFormat(QSize target) const override;
    QImage decode(QSize target, qint64 limit, QString *why) override;

    // The format Qt decodes the picture to.
    QImage::Format format() const { return m_format; }

private:
    QImage::Format m_format = QImage::Format_Invalid;
};
