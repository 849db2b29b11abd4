// The application's style: flat scroll bars in the places the desktop style gives their parts, and
// item texts drawn from kept layouts exactly as the desktop style draws them.

#include "support/TestMain.h"

#include "app/AppStyle.h"
#include "core/Defaults.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QStyleOptionSlider>
#include <QTemporaryDir>

#include <memory>

namespace {

// Paints with AppStyle into off-screen images and compares pixels and geometry with the desktop
// style underneath it, baseStyle(). The scroll bar tests take an option from verticalBar(), find
// its parts with part() and paint it with drawn(). The text tests paint the same text through both
// styles with itemText() and demand equal images. The images start out magenta, so whatever a
// style left unpainted can be told apart.
QStyleOptionSlider verticalBar(int maximum)
{
    QStyleOptionSlider bar;
    bar.rect = QRect(0, 0, 14, 240);
    bar.orientation = Qt::Vertical;
    bar.minimum = 0;
    bar.maximum = maximum;
    // In Qt's common style the handle takes pageStep / (maximum - minimum + pageStep) of the
    // groove: 40 / 140 for a maximum of 100, and the whole groove for 0.
    bar.pageStep = 40;
    bar.sliderPosition = 0;
    bar.sliderValue = 0;
    bar.state = QStyle::State_Enabled;
    bar.subControls = QStyle::SC_All;
    // Fixed colours keep the lightness comparisons independent of the desktop's theme.
    bar.palette.setColor(QPalette::Window, Qt::white);
    bar.palette.setColor(QPalette::WindowText, Qt::black);
    return bar;
}

QImage drawn(const QStyle &style, const QStyleOptionSlider &bar)
{
    // The option's rect starts at 0,0 and the image has its size, so rects from subControlRect()
    // can be used directly as pixel positions.
    QImage image(bar.rect.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::magenta);
    QPainter painter(&image);
    style.drawComplexControl(QStyle::CC_ScrollBar, &bar, &painter);
    return image;
}

// A text drawn by `style` into an image of `dpr`, on a ground no text has.
QImage itemText(const QStyle &style, const QFont &font, const QRect &rect, int flags, const QString &text, bool enabled,
                QPalette::ColorRole role, qreal dpr)
{
    // 360 by 48 are logical units; at 1.5 the image is 540 by 72 pixels. With the ratio set before
    // the painter begins, the same rects and fonts hold at each scale.
    QImage image((QSizeF(360, 48) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::magenta);
    QPalette palette;
    // The colour is translucent, so a text painted twice or blended in another way changes the
    // pixels.
    palette.setColor(QPalette::WindowText, QColor(20, 40, 60, 190));
    palette.setColor(QPalette::ButtonText, QColor(200, 30, 30));
    QPainter painter(&image);
    painter.setLayoutDirection(Qt::LeftToRight); // as a widget's painter has it
    painter.setFont(font);
    // Differs from both palette colours. For QPalette::NoRole a style draws with the painter's own
    // pen, and the result then shows whether that pen was respected.
    painter.setPen(QColor(10, 120, 10));
    style.drawItemText(&painter, rect, flags, palette, enabled, text, role);
    return image;
}

// Runs from 0 for black to 255 for white.
int lightness(const QImage &image, const QPoint &at)
{
    return QColor(image.pixel(at)).lightness();
}

} // namespace

class AppStyleTest : public QObject {
    Q_OBJECT
private:
    // Keeps the settings file of the tests apart from the user's own. The directory lasts as long
    // as the test object, and init() opens the same file name in it for each test.
    QTemporaryDir m_dir;
    std::unique_ptr<Defaults> m_defaults;
    AppStyle *m_style = nullptr;

    QRect part(const QStyleOptionSlider &bar, QStyle::SubControl control) const
    {
        return m_style->subControlRect(QStyle::CC_ScrollBar, &bar, control, nullptr);
    }

private slots:
    void init()
    {
        m_defaults = std::make_unique<Defaults>(m_dir.filePath(QStringLiteral("settings.ini")));
        m_style = new AppStyle(*m_defaults);
    }
    void cleanup()
    {
        // The style was built on *m_defaults, so it goes before the defaults do.
        delete m_style;
        m_style = nullptr;
        m_defaults.reset();
    }

    void partsStayWhereTheDesktopStylePutsThem()
    {
        const QStyleOptionSlider bar = verticalBar(100);
        // The flat look may change how the parts are painted but not where they are, so clicks
        // land on the same parts as in the desktop style.
        for (const QStyle::SubControl control : {QStyle::SC_ScrollBarAddLine, QStyle::SC_ScrollBarSubLine,
                                                 QStyle::SC_ScrollBarSlider, QStyle::SC_ScrollBarGroove}) {
            QCOMPARE(part(bar, control), m_style->baseStyle()->subControlRect(QStyle::CC_ScrollBar, &bar, control));
        }
        QCOMPARE(m_style->pixelMetric(QStyle::PM_ScrollBarExtent),
                 m_style->baseStyle()->pixelMetric(QStyle::PM_ScrollBarExtent));
    }

    void paintsEveryPixelWithAHandleOverTheGroove()
    {
        const QStyleOptionSlider bar = verticalBar(100);
        const QImage image = drawn(*m_style, bar);
        // A pixel that is still magenta was left unpainted; the message gives its x,y.
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x)
                QVERIFY2(image.pixel(x, y) != QColor(Qt::magenta).rgb(), qPrintable(QString::asprintf("%d,%d", x, y)));
        }
        const QRect slider = part(bar, QStyle::SC_ScrollBarSlider);
        // 20 pixels below the handle. The next check makes sure that this is still the page area
        // and not the arrow button, or the lightness comparison would mean nothing.
        const QPoint page(slider.center().x(), slider.bottom() + 20);
        QVERIFY(part(bar, QStyle::SC_ScrollBarAddPage).contains(page));
        // The handle has to be more than 40 steps darker than the groove: with a groove of 240 it
        // must be below 200.
        QVERIFY(lightness(image, slider.center()) < lightness(image, page) - 40);
        // The arrows are drawn in their buttons.
        const QRect down = part(bar, QStyle::SC_ScrollBarAddLine);
        // Starts at white and keeps the darkest pixel found. The scan leaves out the button's
        // leftmost column, so a line along the bar's edge cannot pass for an arrow.
        int darkest = 255;
        for (int y = down.top(); y <= down.bottom(); ++y) {
            for (int x = down.left() + 1; x <= down.right(); ++x)
                darkest = std::min(darkest, lightness(image, QPoint(x, y)));
        }
        QVERIFY(darkest < 160);
    }

    void handleDarkensWhenHoveredAndPressed()
    {
        QStyleOptionSlider bar = verticalBar(100);
        const QPoint centre = part(bar, QStyle::SC_ScrollBarSlider).center();
        const int resting = lightness(drawn(*m_style, bar), centre);
        // The state flags below are about the part named here. They add up: the pressed handle is
        // also hovered, as it is under a real pointer. The slider position does not change, so
        // `centre` stays inside the handle.
        bar.activeSubControls = QStyle::SC_ScrollBarSlider;
        bar.state |= QStyle::State_MouseOver;
        const int hovered = lightness(drawn(*m_style, bar), centre);
        bar.state |= QStyle::State_Sunken;
        const int pressed = lightness(drawn(*m_style, bar), centre);
        QVERIFY(hovered < resting);
        QVERIFY(pressed < hovered);
    }

    void noHandleWhenNothingScrolls_data()
    {
        QTest::addColumn<int>("maximum");
        QTest::addColumn<bool>("enabled");
        // Two separate reasons for having no handle: a maximum equal to the minimum, and a bar
        // with a range that is disabled.
        QTest::newRow("no range") << 0 << true;
        QTest::newRow("disabled") << 100 << false;
    }

    void noHandleWhenNothingScrolls()
    {
        QFETCH(int, maximum);
        QFETCH(bool, enabled);
        QStyleOptionSlider bar = verticalBar(maximum);
        bar.state.setFlag(QStyle::State_Enabled, enabled);
        const QImage image = drawn(*m_style, bar);
        // The groove is taken from an enabled bar with a range, so both rows measure the same
        // strip.
        const QRect groove = part(verticalBar(100), QStyle::SC_ScrollBarGroove);
        // Sampled near the bottom, while a handle at position 0 would start at the top. Such a
        // handle would differ from this colour somewhere along the centre column. Two pixels at
        // either end are left out.
        const QRgb ground = image.pixel(groove.center().x(), groove.bottom() - 2);
        for (int y = groove.top() + 2; y < groove.bottom() - 2; ++y)
            QCOMPARE(image.pixel(groove.center().x(), y), ground);
    }

    // Labels and buttons: the kept layout lands where the desktop style's drawText puts the text,
    // pixel for pixel, at every scale, the first time and from the cache; texts it leaves alone too.
    void itemTextsLookAsTheDesktopStyleDrawsThem_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qreal>("points");
        QTest::addColumn<bool>("bold");
        QTest::addColumn<int>("flags");
        QTest::addColumn<QRect>("rect");
        QTest::addColumn<int>("role");
        // A label's own flags.
        const int label = Qt::AlignLeft | Qt::AlignAbsolute | Qt::AlignVCenter | Qt::TextExpandTabs | Qt::TextForceLeftToRight;
        QTest::newRow("position") << QStringLiteral("12 of 1000") << 9.5 << false << label << QRect(3, 2, 120, 17)
                                  << int(QPalette::WindowText);
        QTest::newRow("verdict with a symbol") << QStringLiteral("AI: 4★") << 11.0 << true << label << QRect(0, 0, 60, 15)
                                               << int(QPalette::WindowText);
        QTest::newRow("centred button") << QStringLiteral("Show in File Manager") << 10.0 << false
                                        << int(Qt::AlignCenter | Qt::TextShowMnemonic) << QRect(5, 5, 301, 30)
                                        << int(QPalette::ButtonText);
        // Wider than its 77 pixels, a right-aligned text begins left of its room, so the negative
        // offset and the clipping both have to match.
        QTest::newRow("right, wider than its room") << QStringLiteral("WWWWWWWWWWWWWWWWWWWWWWWWWWWWWW") << 12.5 << false
                                                    << int(Qt::AlignRight | Qt::AlignAbsolute | Qt::AlignTop)
                                                    << QRect(1, 1, 77, 13)
                                                    << int(QPalette::WindowText);
        // Here the text runs past its 40 pixels and has to stay visible there.
        QTest::newRow("not clipped") << QStringLiteral("WWWWWWWWWWWW") << 10.0 << false
                                     << int(Qt::AlignLeft | Qt::AlignBottom | Qt::TextDontClip) << QRect(4, 4, 40, 30)
                                     << int(QPalette::WindowText);
        // The outer spaces count when the text is centred. NoRole makes this the row that uses the
        // painter's pen.
        QTest::newRow("spaces kept") << QStringLiteral("  spaced  ") << 10.0 << false << int(Qt::AlignHCenter)
                                     << QRect(0, 0, 200, 20) << int(QPalette::NoRole);
        // Mixes scripts that may need several fonts with a right-to-left run.
        QTest::newRow("other scripts") << QStringLiteral("日本語 مرحبا ÅÄÖ") << 10.0 << false << label
                                       << QRect(2, 2, 250, 25) << int(QPalette::WindowText);
        // Has the same flags as the centred button, but here the & underlines the K and is not
        // drawn itself.
        QTest::newRow("mnemonic, drawn the usual way") << QStringLiteral("&Keep") << 10.0 << false
                                                       << int(Qt::AlignCenter | Qt::TextShowMnemonic)
                                                       << QRect(0, 0, 100, 24) << int(QPalette::ButtonText);
        QTest::newRow("tab, drawn the usual way") << QStringLiteral("one\ttwo") << 10.0 << false << label
                                                  << QRect(0, 0, 200, 20) << int(QPalette::WindowText);
        QTest::newRow("two lines, drawn the usual way") << QStringLiteral("one\ntwo") << 10.0 << false << label
                                                        << QRect(0, 0, 100, 40) << int(QPalette::WindowText);
    }
    void itemTextsLookAsTheDesktopStyleDrawsThem()
    {
        QFETCH(QString, text);
        QFETCH(qreal, points);
        QFETCH(bool, bold);
        QFETCH(int, flags);
        QFETCH(QRect, rect);
        QFETCH(int, role);
        QFont font = QApplication::font();
        font.setPointSizeF(points);
        font.setBold(bold);
        const QStyle &desktop = *m_style->baseStyle();
        // Three scales, each enabled and disabled, give six expected images a row, and each is
        // compared twice. At 1.5, logical positions can fall between pixels.
        for (const qreal dpr : {1.0, 1.5, 2.0}) {
            for (const bool enabled : {true, false}) {
                const QImage expected = itemText(desktop, font, rect, flags, text, enabled, QPalette::ColorRole(role), dpr);
                // The second pass repeats the same arguments, so it can be served from the layout
                // kept by the first.
                for (int time = 0; time < 2; ++time)
                    QCOMPARE(itemText(*m_style, font, rect, flags, text, enabled, QPalette::ColorRole(role), dpr), expected);
            }
        }
    }

    void toolTipDelayComesFromTheDefault()
    {
        // Set after init() has built the style, so a delay copied once at construction would fail
        // here.
        m_defaults->setValue(QStringLiteral("NSInitialToolTipDelay"), 123);
        QCOMPARE(m_style->styleHint(QStyle::SH_ToolTip_WakeUpDelay), 123);
    }
};

KORIMBEL_TEST_MAIN(AppStyleTest)
#include "tst_appstyle.moc"
