/*
 * Shows a threshold as five star buttons and reports what a click would make of it. A click
 * changes nothing here: it emits thresholdPicked, and the stars follow once the owner passes the
 * new value to setThreshold. redraw then gives every star its icon from the stored threshold.
 */
#include "app/RatingStarRow.h"

#include "views/common/SystemSymbol.h"
#include "views/common/TextStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

RatingStarRow::RatingStarRow(const QString &symbol, const QString &label, const QColor &colour, const QString &help,
                             QWidget *parent)
    : QWidget(parent), m_colour(colour)
{
    setToolTip(help);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(3);
    auto *icon = new QLabel(this);
    icon->setPixmap(SystemSymbol::pixmap(symbol, 13, colour, devicePixelRatioF()));
    row->addWidget(icon);
    auto *text = new QLabel(label, this);
    TextStyle::apply(text, TextStyle::Font::caption);
    TextStyle::makeSecondary(text);
    text->setFixedWidth(24);
    row->addWidget(text);
    for (int number = 1; number <= 5; ++number) {
        auto *star = new QToolButton(this);
        star->setObjectName(QStringLiteral("star%1").arg(number));
        star->setAutoRaise(true);
        star->setIconSize(QSize(13, 13));
        star->setToolTip(help);
        star->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0px; }"));
        connect(star, &QToolButton::clicked, this, [this, number] { emit thresholdPicked(clicked(number, m_threshold)); });
        row->addWidget(star);
        m_stars.append(star);
    }
    redraw();
}

// With a threshold of 3, star 3 gives 0 and star 5 gives 5. A threshold of 3.5 equals no star, so
// star 3 gives 3.
double RatingStarRow::clicked(int number, double value)
{
    return value == number ? 0 : number;
}

void RatingStarRow::setThreshold(double value)
{
    if (value == m_threshold)
        return;
    m_threshold = value;
    redraw();
}

void RatingStarRow::redraw()
{
    QColor secondary = palette().color(QPalette::WindowText);
    secondary.setAlphaF(0.5f);
    for (int number = 1; number <= m_stars.size(); ++number) {
        // A fraction fills no extra star: 3.5 fills stars 1 to 3 and leaves 4 and 5 in outline.
        const bool reached = m_threshold >= number;
        QToolButton *star = m_stars.at(number - 1);
        star->setIcon(QIcon(SystemSymbol::pixmap(reached ? QStringLiteral("star.fill") : QStringLiteral("star"), 13,
                                                 reached ? m_colour : secondary, devicePixelRatioF())));
        // Lets the state be read from the button without comparing icons.
        star->setProperty("filled", reached);
    }
}

#include "moc_RatingStarRow.cpp"
