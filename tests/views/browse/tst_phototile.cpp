// What a photo tile shows: rating colour, badges, exposure strip, border, tooltips and the strip
// switches read from the defaults.

#include "core/Defaults.h"
#include "views/browse/PhotoTileView.h"
#include "views/browse/RatingColor.h"
#include "views/browse/ThumbnailCache.h"
#include "views/browse/ThumbnailImage.h"
#include "views/browse/ThumbnailLoader.h"
#include "views/browse/TileImageCache.h"
#include "views/browse/TileTextCache.h"
#include "views/common/SystemColor.h"
#include "support/TestMain.h"

#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Leaves vlmFlags as a fresh ImageItem has it when no flags are given, so a photo without flags
// differs from one given an empty string by hand. The defaults make an unrated, unflagged photo
// that is not rejected.
ImageItem tilePhoto(qint64 stars = 0, const QString &flags = {}, bool hardReject = false, const QString &reasons = {})
{
    ImageItem item;
    item.id = 7;
    item.path = QStringLiteral("/photos/shoot/IMG_0001.JPG");
    item.stars = stars;
    if (!flags.isEmpty())
        item.vlmFlags = flags;
    item.hardReject = hardReject;
    item.reasons = reasons;
    return item;
}

// Starts from a three star photo without flags, so what a test then sees beyond that comes from
// the user's decision. userStars stays apart from the photo's own stars: with 0 the decision badge
// names no stars, although the photo itself has three.
ImageItem decided(const QString &decision, qint64 userStars = 0)
{
    ImageItem item = tilePhoto(3);
    item.userDecision = decision;
    item.userStars = userStars;
    return item;
}

// A tile painter over its own defaults, with a thumbnail loader at `scale` whose cache the test fills.
struct TileRig {
    // The scale is captured by value because the loader keeps the function and may call it long
    // after this constructor's argument is gone.
    explicit TileRig(qreal scale) : tiles(defaults), loader(cache)
    {
        loader.setDisplayScale([scale] { return scale; });
    }
    // Members are built in this order and destroyed in reverse, so the order matters: the
    // directory must exist before the defaults name a file in it, and the defaults before the tile
    // view that reads them.
    QTemporaryDir dir;
    Defaults defaults{dir.filePath(QStringLiteral("settings.ini"))};
    const PhotoTileView tiles;
    // Declared before the loader, which takes it in its constructor, and so destroyed after it.
    ThumbnailCache cache;
    ThumbnailLoader loader;
};

} // namespace

// Qt Test runs each private slot as a case, and a slot with a partner ending in _data once per row
// of that table. The early cases ask the static functions for texts, colours and rectangles
// without painting. The later ones paint into a QImage and read single pixels, or compare two
// images made in different ways that must agree in each pixel.
class PhotoTileTest : public QObject {
    Q_OBJECT
private slots:
    // Three stars are yellow with no flag or a mild one and orange with a severe one, the colour
    // of two stars. The pairs of rows hold the stars fixed so that only the flag can make the
    // difference.
    void ratingColour_data()
    {
        QTest::addColumn<ImageItem>("item");
        QTest::addColumn<QColor>("colour");
        // Five stars alone would be green, so this row shows that a hard reject is decided before
        // the stars are looked at.
        QTest::newRow("hard reject") << tilePhoto(5, {}, true) << SystemColor::red();
        QTest::newRow("severe at 3") << tilePhoto(3, "motion_blur") << SystemColor::orange();
        QTest::newRow("three") << tilePhoto(3) << SystemColor::yellow();
        QTest::newRow("three, mild flag") << tilePhoto(3, "noisy") << SystemColor::yellow();
        // QColor compares its stored components, so the expected value is built from fractions
        // rather than from rounded 0 to 255 values, which could miss by a little.
        QTest::newRow("four") << tilePhoto(4) << QColor::fromRgbF(0.45f, 0.78f, 0.35f);
        QTest::newRow("five") << tilePhoto(5) << SystemColor::green();
        QTest::newRow("two") << tilePhoto(2) << SystemColor::orange();
        // A rating with no colour of its own, such as 9, falls back to the colour of two stars.
        QTest::newRow("out of range") << tilePhoto(9) << SystemColor::orange();
    }
    void ratingColour()
    {
        QFETCH(ImageItem, item);
        QFETCH(QColor, colour);
        QCOMPARE(ratingColor(item), colour);
    }

    void ratingBadge_data()
    {
        QTest::addColumn<ImageItem>("item");
        QTest::addColumn<QString>("text");
        // The commas between reasons become middle dots but the underscores stay, unlike in the
        // issue badge, where motion_blur is shown as "motion blur".
        QTest::newRow("reasons as codes") << tilePhoto(0, {}, true, "out_of_focus,duplicate") << "out_of_focus · duplicate";
        QTest::newRow("no reasons") << tilePhoto(0, {}, true) << "rejected";
        QTest::newRow("four stars") << tilePhoto(4) << "4★";
        // A severe flag caps the rating shown: five stars with overexposed read as two. This fits
        // the orange that ratingColour expects for severe flags.
        QTest::newRow("severe five") << tilePhoto(5, "overexposed") << "2★";
        QTest::newRow("no stars") << tilePhoto(0) << "0★";
    }
    void ratingBadge()
    {
        QFETCH(ImageItem, item);
        QFETCH(QString, text);
        QCOMPARE(PhotoTileView::ratingBadge(item).text, text);
        // Compared with ratingColor itself rather than a fixed colour, so the badge and the rating
        // colour cannot drift apart.
        QCOMPARE(PhotoTileView::ratingBadge(item).color, ratingColor(item));
    }

    void issueBadge()
    {
        // A photo without flags has no badge at all, rather than one with an empty text.
        QVERIFY(!PhotoTileView::issueBadge(tilePhoto(3)));
        const auto severe = PhotoTileView::issueBadge(tilePhoto(5, "overexposed"));
        QCOMPARE(severe->text, QStringLiteral("overexposed"));
        QCOMPARE(severe->color, SystemColor::orange());
        QCOMPARE(severe->symbol, QStringLiteral("exclamationmark.triangle.fill"));
        QCOMPARE(PhotoTileView::issueBadge(tilePhoto(3, "noisy"))->color, SystemColor::gray());
        // With several flags one is named and the others are counted: three flags give "motion
        // blur" and 3 - 1 = 2, so "+2". The flag named is both the first in the list and a severe
        // one, so this case does not settle which of the two picks it. The tooltip names all three
        // in the order of the list.
        const ImageItem three = tilePhoto(3, "motion_blur,noisy,tilted");
        QCOMPARE(PhotoTileView::issueBadge(three)->text, QStringLiteral("motion blur +2"));
        QCOMPARE(PhotoTileView::issueTooltip(three), QStringLiteral("Vision pass flagged: motion blur, noisy, tilted"));
    }

    void decisionAndClusterBadges()
    {
        // The photo under the decision has three stars of its own, yet the text is plain "keep":
        // the number in the badge is the user's rating, and is left out at 0.
        QCOMPARE(PhotoTileView::decisionBadge(decided("keep"))->text, QStringLiteral("keep"));
        QCOMPARE(PhotoTileView::decisionBadge(decided("keep", 3))->text, QStringLiteral("keep 3★"));
        QCOMPARE(PhotoTileView::decisionBadge(decided("keep", 3))->color, SystemColor::green());
        QCOMPARE(PhotoTileView::decisionBadge(decided("delete"))->text, QStringLiteral("delete"));
        QCOMPARE(PhotoTileView::decisionBadge(decided("delete"))->color, SystemColor::red());
        QVERIFY(!PhotoTileView::decisionBadge(decided("")));
        // A decision word that is neither keep nor delete is treated like no decision.
        QVERIFY(!PhotoTileView::decisionBadge(decided("maybe")));

        ImageItem frame = tilePhoto(3);
        // A photo alone in its cluster is no burst, so the badge needs a size above 1.
        frame.clusterSize = 1;
        QVERIFY(!PhotoTileView::clusterBadge(frame));
        frame.clusterSize = 5;
        // Rank comes first and size second: rank 2 of 5 reads "burst 2/5".
        frame.rankInCluster = 2;
        QCOMPARE(PhotoTileView::clusterBadge(frame)->text, QStringLiteral("burst 2/5"));
        // The float literal matches what alphaF() returns: QCOMPARE wants the same type on both
        // sides, and compares floats with a small tolerance.
        QCOMPARE(PhotoTileView::clusterBadge(frame)->color.alphaF(), 0.8f);
    }

    // The first two rows carry a delete decision that would be red and 3 wide by itself, so they
    // show that a selection outranks the decision in both colour and width. Without a selection, a
    // decision gives 3 and no decision a faint line of 1.
    void border_data()
    {
        QTest::addColumn<ImageItem>("item");
        QTest::addColumn<PhotoTileView::Framing>("framing");
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<qreal>("width");
        // Must be the same colour as the accent that border() passes in, or the "selected delete"
        // row cannot match.
        const QColor accent(10, 20, 200);
        using Framing = PhotoTileView::Framing;
        QTest::newRow("selected delete") << decided("delete") << Framing::active << accent << qreal(4);
        QTest::newRow("selected elsewhere") << decided("delete") << Framing::inactive << SystemColor::gray() << qreal(4);
        QTest::newRow("keep") << decided("keep") << Framing::none << SystemColor::green() << qreal(3);
        QTest::newRow("delete") << decided("delete") << Framing::none << SystemColor::red() << qreal(3);
        QTest::newRow("undecided") << decided("") << Framing::none << SystemColor::withOpacity(Qt::white, 0.1) << qreal(1);
    }
    void border()
    {
        QFETCH(ImageItem, item);
        QFETCH(PhotoTileView::Framing, framing);
        QFETCH(QColor, colour);
        QFETCH(qreal, width);
        const PhotoTileView::Border b = PhotoTileView::border(item, framing, QColor(10, 20, 200));
        QCOMPARE(b.color, colour);
        QCOMPARE(b.width, width);
    }

    void exposureStrip_data()
    {
        QTest::addColumn<PhotoTileView::Overlay>("overlay");
        QTest::addColumn<bool>("exposed");
        QTest::addColumn<QString>("text");
        // A default Overlay has the strip and its four parts switched on, as the first row's text
        // shows.
        const PhotoTileView::Overlay all;
        QTest::newRow("everything") << all << true << "ISO 400  ƒ2.8  1/250s  35mm";
        // The first value switches the strip as a whole and the other four its parts. With the
        // first off the text is empty even though the four parts are on.
        QTest::newRow("strip off") << PhotoTileView::Overlay{false, true, true, true, true} << true << "";
        QTest::newRow("every part off") << PhotoTileView::Overlay{true, false, false, false, false} << true << "";
        // Parts switched off leave no gap: the two that remain are joined by the same two spaces
        // as in the full text.
        QTest::newRow("aperture and focal only") << PhotoTileView::Overlay{true, false, true, false, true} << true
                                                 << "ƒ2.8  35mm";
        // The switches are on but the photo has no exposure values, so the parts have nothing to
        // show and the text is empty.
        QTest::newRow("no exposure data") << all << false << "";
    }
    void exposureStrip()
    {
        QFETCH(PhotoTileView::Overlay, overlay);
        QFETCH(bool, exposed);
        QFETCH(QString, text);
        ImageItem item = tilePhoto(3);
        // Otherwise the fields keep what a fresh ImageItem holds, which stands for a photo without
        // exposure data. The time is stored in seconds, so 1.0 / 250 = 0.004 has to come back as
        // "1/250s".
        if (exposed) {
            item.iso = 400;
            item.fnumber = 2.8;
            item.exposureTime = 1.0 / 250;
            item.focalLength = 35;
        }
        QCOMPARE(PhotoTileView::exifOverlayText(item, overlay), text);
    }

    void switchesFollowTheDefaults()
    {
        QTemporaryDir dir;
        Defaults defaults(dir.filePath(QStringLiteral("settings.ini")));
        PhotoTileView tiles(defaults);
        // The settings file is new and holds no keys, so this checks that reading missing switches
        // gives the same values as a default Overlay.
        QCOMPARE(tiles.overlay(), PhotoTileView::Overlay());
        QSignalSpy changed(&tiles, &PhotoTileView::changed);
        defaults.setValue(QStringLiteral("overlayShutter"), false);
        QCOMPARE(changed.size(), 1);
        QVERIFY(!tiles.overlay().shutter);
        // Neither a key the tiles do not read nor writing the value already stored may tell a
        // change, as views would repaint for nothing. The count therefore stays at 1 after both
        // writes.
        defaults.setValue(QStringLiteral("someOtherKey"), 1);
        defaults.setValue(QStringLiteral("overlayShutter"), false);
        QCOMPARE(changed.size(), 1);
        // Removing the key brings the switch back to its default, on. That differs from the stored
        // false, so it counts as the second change.
        defaults.remove(QStringLiteral("overlayShutter"));
        QCOMPARE(changed.size(), 2);
        QVERIFY(tiles.overlay().shutter);
    }

    void tooltipsSitOnTheirParts()
    {
        QTemporaryDir dir;
        Defaults defaults(dir.filePath(QStringLiteral("settings.ini")));
        const PhotoTileView tiles(defaults);
        const QRectF tile(20, 40, 170, 170);
        const ImageItem flagged = tilePhoto(4, "noisy");
        // The badge's place depends on the photo as well as the tile, since its text sets what is
        // drawn and a photo without flags has no rectangle. The tooltip is then asked for at the
        // centre of that same rectangle, so the two must agree.
        const auto issue = PhotoTileView::issueBadgeRect(tile, flagged);
        QVERIFY(issue);
        QVERIFY(PhotoTileView::geometry(tile).picture.contains(*issue));
        QCOMPARE(tiles.toolTipAt(issue->center(), tile, flagged, false), QStringLiteral("Vision pass flagged: noisy"));
        QVERIFY(!PhotoTileView::issueBadgeRect(tile, tilePhoto(4)));

        // The mark's rectangle is worked out without knowing whether the photo is bookmarked. That
        // is why toolTipAt takes the flag: the same point gives the text for a bookmarked photo
        // and an empty string for another.
        const QRectF mark = tiles.bookmarkRect(tile, flagged);
        QVERIFY(PhotoTileView::geometry(tile).picture.contains(mark));
        QCOMPARE(tiles.toolTipAt(mark.center(), tile, flagged, true), QStringLiteral("Bookmarked — where you left off"));
        QCOMPARE(tiles.toolTipAt(mark.center(), tile, flagged, false), QString());
        // The middle of the picture belongs to no badge or mark, so it has no tooltip even when
        // the photo is bookmarked.
        QCOMPARE(tiles.toolTipAt(PhotoTileView::geometry(tile).picture.center(), tile, flagged, true), QString());
    }

    void paintsTheSelectionBorder()
    {
        QTemporaryDir dir;
        Defaults defaults(dir.filePath(QStringLiteral("settings.ini")));
        const PhotoTileView tiles(defaults);
        QImage image(200, 200, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPalette palette;
        // The palette's highlight is the accent colour of an active selection. Pure blue cannot be
        // mistaken for the red of the delete decision painted below.
        palette.setColor(QPalette::Highlight, QColor(0, 0, 255));
        {
            // The inner block ends the painter before the image is read, here and in the other
            // painting cases.
            QPainter painter(&image);
            tiles.paint(painter, QRectF(10, 10, 170, 170), decided("delete"), PhotoTileView::Framing::active, true, nullptr, palette);
        }
        // The left edge of the picture, half way down, carries the 4-point accent border.
        QCOMPARE(image.pixelColor(11, 60), QColor(0, 0, 255));
    }

    void paintsThePictureInItsRoundedFrame()
    {
        QTemporaryDir dir;
        Defaults defaults(dir.filePath(QStringLiteral("settings.ini")));
        defaults.setValue(QStringLiteral("showExifOverlay"), false);
        const PhotoTileView tiles(defaults);
        ThumbnailCache cache;
        ThumbnailLoader loader(cache);
        loader.setDisplayScale([] { return 1.0; });
        const QUrl url(QStringLiteral("http://127.0.0.1:1/api/images/7/cache"));
        QImage square(256, 256, QImage::Format_RGB32);
        square.fill(Qt::red);
        // The key has to be built just as ThumbnailImage builds its own: 170 points at scale 1 ask
        // for the 256 pixel size. With another size the lookup would miss and no picture would be
        // there to paint.
        cache.insert(ThumbnailImage::cacheKey(ThumbnailImage::requestURL(url, 256), 256), square);
        ThumbnailImage thumb(loader);
        thumb.setSource(url, 170);
        thumb.load();
        // Stops here if the cache was missed. The checks below would otherwise fail on colours,
        // which says little about the cause.
        QVERIFY(thumb.hasImage());

        const QRectF tile(10, 10, 170, 170);
        const QRectF picture = PhotoTileView::geometry(tile).picture;
        QImage image(200, 200, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        // The tile is painted on the window's ground, here the white page.
        QPalette page;
        page.setColor(QPalette::Window, Qt::white);
        {
            QPainter painter(&image);
            tiles.paint(painter, tile, tilePhoto(3), PhotoTileView::Framing::none, false, &thumb, page);
        }
        // The square picture is as high as the frame and centred in it: red in the middle, the
        // dark backdrop beside it, and the white page outside the rounded corner.
        const QPoint middle = picture.center().toPoint();
        QCOMPARE(image.pixelColor(middle.x(), int(picture.bottom()) - 4), QColor(Qt::red));
        // Equal red and blue mean that the red picture does not reach this point. The next check
        // adds that it is dark, below 60 on a scale of 255. The 4 pixel inset keeps the sample
        // clear of the border line.
        QCOMPARE(image.pixelColor(int(picture.left()) + 4, middle.y()).red(), image.pixelColor(int(picture.left()) + 4, middle.y()).blue());
        QVERIFY(image.pixelColor(int(picture.left()) + 4, middle.y()).lightness() < 60);
        QCOMPARE(image.pixelColor(int(picture.left()), int(picture.top())), QColor(Qt::white));
    }

    // Under an opaque picture the backdrop is left out: the tile looks exactly as with the whole
    // backdrop drawn (the same pixels with an opaque alpha channel take that way). The pictures
    // have the frame's width, so both are shown as they are, without scaling.
    void opaquePictureHidesTheBackdropExactly_data()
    {
        QTest::addColumn<qreal>("scale");
        QTest::addColumn<double>("aspect"); // height / width
        QTest::newRow("1x, wide") << 1.0 << 0.66;
        QTest::newRow("2x, wide") << 2.0 << 0.5;
        QTest::newRow("1.5x, wide") << 1.5 << 0.75;
        // The closer the height comes to the width, the less backdrop is left above and below,
        // until the picture itself meets the rounded corners and has to be cut by them.
        QTest::newRow("1x, nearly filling (corners cut)") << 1.0 << 0.98;
    }
    void opaquePictureHidesTheBackdropExactly()
    {
        QFETCH(qreal, scale);
        QFETCH(double, aspect);
        TileRig rig(scale);
        const PhotoTileView &tiles = rig.tiles;
        ThumbnailCache &cache = rig.cache;
        ThumbnailLoader &loader = rig.loader;
        // The half point puts the tile off the pixel grid at 1x, and at 1.5x its left edge falls
        // on 15.75 pixels, so rounding of the frame is tested too.
        const QRectF tile(10.5, 7, 170, 200);
        const ThumbnailFrame frame = PhotoTileView::pictureFrame(tile, scale);
        QImage source(frame.size.width(), int(frame.size.width() * aspect), QImage::Format_RGB32);
        // Red and green rise slowly across and down, while blue jumps by 7 per column and 13 per
        // row, modulo 256. Neighbouring pixels therefore differ, and a picture shifted by one
        // pixel or smoothed by scaling would not pass for the same.
        for (int y = 0; y < source.height(); ++y) {
            for (int x = 0; x < source.width(); ++x)
                source.setPixel(x, y, qRgb(255 * x / source.width(), 255 * y / source.height(), (x * 7 + y * 13) % 256));
        }
        // Guards the premise of the case: the frame must take the source at its own size. If it
        // were scaled, the two formats could be resampled differently and differ for a reason
        // unrelated to the backdrop.
        QCOMPARE(frame.fittedSize(source.size()), source.size());
        // Each id gives its own URL and so its own cache key. With one id for both, the second
        // picture would replace the first in the cache under the same key.
        const auto painted = [&](qint64 id, const QImage &shown) {
            const QUrl url(QStringLiteral("http://127.0.0.1:1/api/images/%1/cache").arg(id));
            const int pixels = ThumbnailImage::pixelSize(170, scale);
            cache.insert(ThumbnailImage::cacheKey(ThumbnailImage::requestURL(url, pixels), pixels), shown);
            ThumbnailImage thumb(loader);
            thumb.setSource(url, 170);
            thumb.load();
            QImage image((QSizeF(200, 220) * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
            // With the ratio set, the painter works in points while the image holds device pixels:
            // 200 by 220 points at 1.5x are 300 by 330 pixels.
            image.setDevicePixelRatio(scale);
            image.fill(QColor(236, 236, 236));
            {
                QPainter painter(&image);
                tiles.paint(painter, tile, decided("keep", 4), PhotoTileView::Framing::none, false, &thumb, QPalette());
            }
            return image;
        };
        const QImage opaque = painted(1, source);
        const QImage withAlpha = painted(2, source.convertToFormat(QImage::Format_ARGB32));
        QCOMPARE(opaque, withAlpha);
    }

    void paintsTheCaptionLines()
    {
        QTemporaryDir dir;
        Defaults defaults(dir.filePath(QStringLiteral("settings.ini")));
        const PhotoTileView tiles(defaults);
        ImageItem dated = tilePhoto(2);
        dated.datetimeOriginal = QStringLiteral("2024-05-06T07:08:09Z");
        const QRectF tile(0, 0, 170, 170);
        const PhotoTileView::Geometry g = PhotoTileView::geometry(tile);
        // True as soon as one pixel in the rectangle is not pure white, so faint smoothed edges of
        // letters count as ink. The right and bottom edges are left out of the scan.
        auto inked = [](const QImage &image, const QRectF &rect) {
            for (int y = int(rect.top()); y < int(rect.bottom()); ++y)
                for (int x = int(rect.left()); x < int(rect.right()); ++x)
                    if (image.pixelColor(x, y) != QColor(Qt::white))
                        return true;
            return false;
        };
        for (const ImageItem &item : {dated, tilePhoto(2)}) {
            QImage image(170, 170, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::white);
            QPalette palette;
            palette.setColor(QPalette::WindowText, Qt::black);
            {
                QPainter painter(&image);
                // Twice: the second paint uses the shaped texts the first one kept.
                tiles.paint(painter, tile, item, PhotoTileView::Framing::none, false, nullptr, palette);
                // Wipes what the first paint left, so the ink found below can only come from the
                // second paint, the one that uses the kept texts.
                image.fill(Qt::white);
                tiles.paint(painter, tile, item, PhotoTileView::Framing::none, false, nullptr, palette);
            }
            QVERIFY(inked(image, g.name));
            // The undated photo must leave the date line blank, the dated one must not. The name
            // line above has ink for both.
            QCOMPARE(inked(image, g.date), !item.datetimeOriginal.isEmpty());
        }
    }

    // A scroll paints a tile a band at a time, leaving out the parts outside the band: the bands
    // put together are the tile painted whole, every badge, mark, text and picture included.
    void tilePaintedInBandsIsTheWholeTile_data()
    {
        QTest::addColumn<qreal>("scale");
        QTest::addColumn<int>("band"); // device pixels
        QTest::addColumn<bool>("across"); // bands side by side instead of one above the other
        // Bands of 3 pixels are thinner than a badge or a line of text, so these parts are cut
        // several times and have to join without a seam.
        QTest::newRow("1x, thin bands") << 1.0 << 3 << false;
        QTest::newRow("1x, scroll steps") << 1.0 << 23 << false;
        QTest::newRow("2x, scroll steps") << 2.0 << 41 << false;
        // 17 pixels at 1.5x are 11.33 points, so the band edges fall on fractions of a point,
        // where rounding outwards or inwards would show.
        QTest::newRow("1.5x, odd bands") << 1.5 << 17 << false;
        QTest::newRow("1x, columns") << 1.0 << 29 << true;
    }
    void tilePaintedInBandsIsTheWholeTile()
    {
        QFETCH(qreal, scale);
        QFETCH(int, band);
        QFETCH(bool, across);
        TileRig rig(scale);
        const PhotoTileView &tiles = rig.tiles;
        ThumbnailCache &cache = rig.cache;
        ThumbnailLoader &loader = rig.loader;
        const QUrl url(QStringLiteral("http://127.0.0.1:1/api/images/7/cache"));
        const int pixels = ThumbnailImage::pixelSize(170, scale);
        // Wider than high, so the backdrop stays visible above and below the picture and is part
        // of what the bands must reproduce.
        QImage picture(pixels, pixels * 2 / 3, QImage::Format_RGB32);
        picture.fill(QColor(40, 120, 200));
        cache.insert(ThumbnailImage::cacheKey(ThumbnailImage::requestURL(url, pixels), pixels), picture);
        ThumbnailImage thumb(loader);
        thumb.setSource(url, 170);
        thumb.load();
        QVERIFY(thumb.hasImage());

        // Every part a tile can show: rating, issue, decision, burst, bookmark, strip and caption.
        ImageItem item = decided("keep", 4);
        item.vlmFlags = QStringLiteral("motion_blur");
        item.clusterSize = 3;
        item.rankInCluster = 2;
        item.iso = 400;
        item.fnumber = 2.8;
        item.datetimeOriginal = QStringLiteral("2024-05-06T07:08:09Z");
        const QRectF tile(10.5, 7, 170, 200);
        QPalette palette;
        // The same colour fills the blank pages below, since a tile is painted on the window's
        // ground and may blend its edges with it.
        palette.setColor(QPalette::Window, QColor(236, 236, 236));
        const QSize size = (QSizeF(200, 220) * scale).toSize();
        const auto blank = [&] {
            QImage image(size, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(scale);
            image.fill(palette.color(QPalette::Window));
            return image;
        };
        QImage whole = blank();
        {
            QPainter painter(&whole);
            tiles.paint(painter, tile, item, PhotoTileView::Framing::active, true, &thumb, palette);
        }
        QImage banded = blank();
        const int length = across ? size.width() : size.height();
        // The last band may run past the edge: 220 pixels in steps of 23 take ten bands, the tenth
        // from 207 to 230. What lies outside the image is simply not drawn.
        for (int from = 0; from < length; from += band) {
            const QRect pixelsOfBand = across ? QRect(from, 0, band, size.height()) : QRect(0, from, size.width(), band);
            const QRectF exposed(QPointF(pixelsOfBand.topLeft()) / scale, QSizeF(pixelsOfBand.size()) / scale);
            // A new painter for each band, so no clip or other state is carried over from the band
            // before.
            QPainter painter(&banded);
            // The clip is needed besides the exposed argument. That argument only lets paint()
            // skip parts wholly outside the band; a part that crosses the edge is still drawn, and
            // without the clip its translucent pixels would be blended twice.
            painter.setClipRect(exposed);
            tiles.paint(painter, tile, item, PhotoTileView::Framing::active, true, &thumb, palette, exposed);
        }
        QCOMPARE(banded, whole);
    }

    // A kept image knows the part of it its drawing left empty only when every pixel there is,
    // so leaving that part out draws the same pixels.
    void keptImageKnowsItsEmptyPart_data()
    {
        QTest::addColumn<qreal>("scale");
        QTest::addColumn<bool>("dotInTheMiddle");
        QTest::addColumn<QRect>("clear");
        // The kept part is in device pixels, though it is asked for in points: (10, 10, 80, 40) at
        // 1.5x becomes (15, 15, 120, 60).
        QTest::newRow("1x, ring only") << 1.0 << false << QRect(10, 10, 80, 40);
        QTest::newRow("2x, ring only") << 2.0 << false << QRect(20, 20, 160, 80);
        QTest::newRow("1.5x, ring only") << 1.5 << false << QRect(15, 15, 120, 60);
        QTest::newRow("1x, a dot inside") << 1.0 << true << QRect();
    }
    void keptImageKnowsItsEmptyPart()
    {
        QFETCH(qreal, scale);
        QFETCH(bool, dotInTheMiddle);
        QFETCH(QRect, clear);
        TileImageCache images;
        const QSizeF size(100, 60);
        const auto ring = [&](QPainter &p) {
            p.setPen(QPen(Qt::white, 4));
            p.drawRoundedRect(QRectF(2, 2, 96, 56), 6, 6);
            // A fifth of a point on each side, smaller than one pixel. A single faintly touched
            // pixel must be enough to give up the clear part, which a check of a few sample points
            // would miss.
            if (dotInTheMiddle)
                p.fillRect(QRectF(49.5, 29.5, 0.2, 0.2), Qt::red);
        };
        TileImageCache::Key key;
        key.kind = 1;
        const TileImageCache::Kept kept = images.kept(key, size, scale, QRectF(10, 10, 80, 40), ring);
        QCOMPARE(kept.clear, clear);
        // Asked again, the same image and the same answer come from the cache.
        const TileImageCache::Kept again = images.kept(key, size, scale, QRectF(10, 10, 80, 40), ring);
        // Equal cache keys mean that both QImages share the same data, so the second request did
        // not draw the ring again.
        QCOMPARE(again.image.cacheKey(), kept.image.cacheKey());
        QCOMPARE(again.clear, kept.clear);

        // The position 7.3 is off the pixel grid, so the two ways of drawing must also round it
        // alike. In the dot row the clear part is empty and drawAround has nothing to leave out.
        const auto drawn = [&](bool around) {
            QImage page((QSizeF(120, 80) * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
            page.setDevicePixelRatio(scale);
            page.fill(QColor(30, 60, 90));
            QPainter painter(&page);
            if (around)
                TileImageCache::drawAround(painter, QPointF(7.3, 5), kept.image, kept.clear);
            else
                TileImageCache::draw(painter, QPointF(7.3, 5), kept.image);
            painter.end();
            return page;
        };
        QCOMPARE(drawn(true), drawn(false));
    }

    // An opaque kept image knows the part of it that is one colour only when every pixel there is,
    // so filling that part draws the same pixels as copying it, around a hole or not.
    void opaqueImageFillsItsOneColourPart_data()
    {
        QTest::addColumn<qreal>("scale");
        QTest::addColumn<bool>("dotInTheMiddle");
        // In device pixels of the kept image, which is 100 by 60 at 1x, 150 by 90 at 1.5x and 200
        // by 120 at 2x. The first two holes span the full width and the 2x one lies inside, so
        // there is backdrop on all four sides of it.
        QTest::addColumn<QRect>("hole");
        QTest::addColumn<bool>("uniform");
        QTest::newRow("1x") << 1.0 << false << QRect() << true;
        QTest::newRow("1x, a picture across") << 1.0 << false << QRect(0, 20, 100, 30) << true;
        QTest::newRow("1.5x, a picture across") << 1.5 << false << QRect(0, 31, 150, 40) << true;
        QTest::newRow("2x, a picture inside") << 2.0 << false << QRect(30, 10, 60, 100) << true;
        QTest::newRow("1x, a dot inside") << 1.0 << true << QRect(0, 20, 100, 30) << false;
    }
    void opaqueImageFillsItsOneColourPart()
    {
        QFETCH(qreal, scale);
        QFETCH(bool, dotInTheMiddle);
        QFETCH(QRect, hole);
        QFETCH(bool, uniform);
        TileImageCache images;
        const QSizeF size(100, 60);
        const QColor ground(236, 236, 236);
        // The brush is translucent, but over the ground it gives one solid colour: 236 * 0.15 is
        // about 35 in each channel. Only the rounded corners mix in more of the ground.
        const auto backdrop = [&](QPainter &p) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor::fromRgbF(0, 0, 0, 0.85f));
            p.drawRoundedRect(QRectF(QPointF(0, 0), size), 8, 8);
            if (dotInTheMiddle)
                p.fillRect(QRectF(49.5, 29.5, 0.2, 0.2), Qt::red);
        };
        TileImageCache::Key key;
        key.kind = 2;
        // 9 points in from each side, just past the corner radius of 8, so the smoothed corners
        // cannot spoil the single colour.
        const QRectF inside(9, 9, 82, 42);
        const TileImageCache::Kept kept = images.opaque(key, size, scale, ground, inside, backdrop);
        // Only whether there is such a part is checked, not its exact rectangle. The dot lies
        // within the part asked about, so that row must come back empty.
        QCOMPARE(!kept.uniform.isEmpty(), uniform);
        const TileImageCache::Kept again = images.opaque(key, size, scale, ground, inside, backdrop);
        QCOMPARE(again.image.cacheKey(), kept.image.cacheKey());
        QCOMPARE(again.uniform, kept.uniform);

        const auto drawn = [&](bool around) {
            QImage page((QSizeF(120, 80) * scale).toSize(), QImage::Format_RGB32);
            page.setDevicePixelRatio(scale);
            // Must be the ground the image was made over, because the opaque image carries that
            // colour in its corners.
            page.fill(ground);
            QPainter painter(&page);
            const QPointF at(7.3, 5);
            if (around)
                TileImageCache::drawAround(painter, at, kept, hole);
            else
                TileImageCache::draw(painter, at, kept.image);
            // What covers the hole, the same in both.
            if (!hole.isEmpty()) {
                // The two ways may differ inside the hole, as one of them leaves it out. Covering
                // it with the same picture makes the comparison judge only what stays visible
                // around it.
                QImage picture(hole.size(), QImage::Format_RGB32);
                picture.setDevicePixelRatio(scale);
                picture.fill(QColor(200, 40, 40));
                // The hole is in pixels and the painter works in points, hence the division: a top
                // of 31 at 1.5x is 20.67 points below the image's own position.
                TileImageCache::draw(painter, at + QPointF(hole.topLeft()) / scale, picture);
            }
            painter.end();
            return page;
        };
        QCOMPARE(drawn(true), drawn(false));
    }

    void shapedTextsAreKeptByWhatTheyShow()
    {
        TileTextCache texts;
        const QFont &font = Badge::font();
        // Each reference returned by line() is read before the next call, so the case does not
        // depend on how long one stays valid while the cache grows.
        const TileTextCache::Line &whole = texts.line(QStringLiteral("IMG_0001.JPG"), font);
        QCOMPARE(whole.shaped.text(), QStringLiteral("IMG_0001.JPG"));
        QVERIFY(whole.width > 30);
        // The check above showed the whole name to be wider than 30, so this limit forces a cut.
        // The limit is part of what a line is kept by: the same text and font give a different
        // line here.
        const TileTextCache::Line &cut = texts.line(QStringLiteral("IMG_0001.JPG"), font, 30);
        QVERIFY(cut.shaped.text().endsWith(u'…'));
        QVERIFY(cut.width <= 30);

        // Markup is shown as it stands.
        QCOMPARE(texts.line(QStringLiteral("<b>x</b>"), font).shaped.textFormat(), Qt::PlainText);

        // A derived text is made once and kept apart from a literal text with the same source.
        const QString path = QStringLiteral("/photos/shoot/IMG_0001.JPG");
        int made = 0;
        auto fileName = [&] {
            ++made;
            return QStringLiteral("IMG_0001.JPG");
        };
        QCOMPARE(texts.line(TileTextCache::Source::fileName, path, font, 0, Qt::ElideMiddle, fileName).shaped.text(),
                 QStringLiteral("IMG_0001.JPG"));
        // Same source kind, path, font and limit as before, so the kept line is returned and
        // fileName is not called again; made stays at 1.
        QCOMPARE(texts.line(TileTextCache::Source::fileName, path, font, 0, Qt::ElideMiddle, fileName).shaped.text(),
                 QStringLiteral("IMG_0001.JPG"));
        QCOMPARE(made, 1);
        // The path asked for as a literal must come back as the path, not as the file name derived
        // from it. This is why the source kind has to be part of the key.
        QCOMPARE(texts.line(path, font).shaped.text(), path);

        // Sources that derive the same text share its shaped line.
        const qsizetype lines = texts.count();
        // Gives the same day whatever the source, so the two timestamps below differ as sources
        // but not in the text they show.
        auto day = [] { return QStringLiteral("6 May 2024"); };
        const TileTextCache::Line &morning = texts.line(TileTextCache::Source::captureDate,
                                                        QStringLiteral("2024-05-06T07:08:09Z"), font, 0, Qt::ElideNone, day);
        QCOMPARE(morning.shaped.text(), QStringLiteral("6 May 2024"));
        texts.line(TileTextCache::Source::captureDate, QStringLiteral("2024-05-06T09:00:00Z"), font, 0, Qt::ElideNone, day);
        // Two sources were asked for but only one line was added, as both show "6 May 2024".
        // Keeping a line per source would make this lines + 2.
        QCOMPARE(texts.count(), lines + 1);
    }
};

// The test class uses Q_OBJECT inside a .cpp file, so the moc output for it has to be included
// here, after the class is complete.
KORIMBEL_TEST_MAIN(PhotoTileTest)
#include "tst_phototile.moc"
