#pragma once

#include <QByteArray>
#include <QImage>

// A picture at a glance, made from a picture the analysis decoded anyway: its shape, its brightness
// over 16 x 16 cells and its colour over 4 x 4. A perceptual hash alone lets pictures of little
// texture (sky, snow, a studio backdrop, the night) and frames of one burst pass for one another;
// this second, independent comparison tells them apart. Stored with the photo (291 bytes), so a
// pass compares looks without decoding anything.
//
// Three degrees of likeness, each a comparison of two looks:
// - the same picture: a copy at another size or in another encoding (re-encoded, scaled down);
//   shape, brightness and colour agree cell by cell;
// - near-identical: frames of one still scene, a little apart in light or framing;
// - one scene: frames of a burst, the camera panned a little, something moved.
// And for a file that changed under its name, whether it still holds the picture it held: cropped,
// toned or with other metadata it does; another picture altogether it does not.
class PictureLook
{
public:
    static QByteArray of(const QImage &picture);

    static bool samePicture(const QByteArray &a, const QByteArray &b);
    static bool nearIdentical(const QByteArray &a, const QByteArray &b);
    static bool sameScene(const QByteArray &a, const QByteArray &b);
    // Whether `edited` may be `original` cropped (to three fifths of either side at the least)
    // and toned: its brightness follows a part of the original's.
    static bool mayBeCropOf(const QByteArray &original, const QByteArray &edited);

    static constexpr int cells = 16;
    static constexpr int colourCells = 4;
};
