#pragma once

#include <QImage>
#include <QSize>

// The pixels of a large picture a decoder makes, in pages mapped for it alone and faulted in at once
// (huge pages where the system allows them). A buffer of a megabyte or more is mapped afresh and
// given back when freed (the engine's memory follows its decode budget), and on some machines the
// fault of each fresh page on its first touch costs more than the decode that fills it: a preview
// of 12 MB is 3000 of them. The picture's memory is the same as a QImage's, and given back with it.
namespace PicturePages {

// A picture of `size` in `format`, its pixels not set; null without memory for it.
QImage make(QSize size, QImage::Format format);

} // namespace PicturePages
