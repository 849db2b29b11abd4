// The application's style: flat scroll bars in the places the desktop style gives their parts.

#include "support/TestMain.h"

#include "app/AppStyle.h"
#include "core/Defaults.h"

#include <QImage>
#include <QPainter>
#include <QStyleOptionSlider>
#include <QTemporaryDir>

#include <memory>

namespace {

QStyleOptionSlider verticalBar(int maximum)
{
    QStyleOptionSlider bar;
    bar.rect = QRect(0, 0, 14, 240);
    bar.orientation = Qt::Vertical;
    bar.minimum = 0;
    bar.maximum = maximum;
    bar.pageStep = 40;
    bar.sliderPosition = 0;
    bar.sliderValue = 0;
    bar.state = QStyle::State_Enabled;
    bar.subControls = QStyle::SC_All;
    bar.palette.setColor(QPalette::Window, Qt::white);
    bar.palette.setColor(QPalette::WindowText, Qt::black);
    return bar;
}

QImage drawn(const QStyle &style, const QStyleOptionSlider &bar)
{
    QImage image(bar.rect.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::magenta);
    QPainter painter(&image);
    style.drawComplexControl(QStyle::CC_ScrollBar, &bar, &painter);
    return image;
}

int lightness(const QImage &image, const QPoint &at)
{
    return QColor(image.pixel(at)).lightness();
}

} // namespace

class AppStyleTest : public QObject {
    Q_OBJECT
private:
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
        delete m_style;
        m_style = nullptr;
        m_defaults.reset();
    }

    void partsStayWhereTheDesktopStylePutsThem()
    {
        const QStyleOptionSlider bar = verticalBar(100);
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
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x)
                QVERIFY2(image.pixel(x, y) != QColor(Qt::magenta).rgb(), qPrintable(QString::asprintf("%d,%d", x, y)));
        }
        const QRect slider = part(bar, QStyle::SC_ScrollBarSlider);
        const QPoint page(slider.center().x(), slider.bottom() + 20);
        QVERIFY(part(bar, QStyle::SC_ScrollBarAddPage).contains(page));
        QVERIFY(lightness(image, slider.center()) < lightness(image, page) - 40);
        // The arrows are drawn in their buttons.
        const QRect down = part(bar, QStyle::SC_ScrollBarAddLine);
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
        const QRect groove = part(verticalBar(100), QStyle::SC_ScrollBarGroove);
        const QRgb ground = image.pixel(groove.center().x(), groove.bottom() - 2);
        for (int y = groove.top() + 2; y < groove.bottom() - 2; ++y)
            QCOMPARE(image.pixel(groove.center().x(), y), ground);
    }

    void toolTipDelayComesFromTheDefault()
    {
        m_defaults->setValue(QStringLiteral("NSInitialToolTipDelay"), 123);
        QCOMPARE(m_style->styleHint(QStyle::SH_ToolTip_WakeUpDelay), 123);
    }
};

KORIMBEL_TEST_MAIN(AppStyleTest)
#include "tst_appstyle.moc"
