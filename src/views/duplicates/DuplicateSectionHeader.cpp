/*
 * Lays out symbol, title, count and subtitle in one row and refills them through setContent. The
 * title, the count, the symbol's side and heightHint share titleFont, so a change there moves all
 * four together.
 */
#include "views/duplicates/DuplicateSectionHeader.h"

#include "views/common/SystemSymbol.h"
#include "views/common/TextStyle.h"

#include <QHBoxLayout>
#include <QLabel>

namespace {

QFont titleFont()
{
    QFont font = TextStyle::font(TextStyle::Font::title3);
    font.setWeight(QFont::DemiBold);
    return font;
}

} // namespace

DuplicateSectionHeader::DuplicateSectionHeader(QWidget *parent)
    : QWidget(parent), m_symbol(new QLabel(this)), m_title(new QLabel(this)), m_count(new QLabel(this)),
      m_subtitle(new QLabel(this))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, topPadding, 0, 0);
    row->setSpacing(8);
    m_title->setFont(titleFont());
    m_count->setFont(titleFont());
    TextStyle::makeSecondary(m_count);
    TextStyle::apply(m_subtitle, TextStyle::Font::caption);
    TextStyle::makeTertiary(m_subtitle);
    row->addWidget(m_symbol, 0, Qt::AlignVCenter);
    // The texts share a baseline so the smaller subtitle sits on the title's line; the symbol is a
    // picture and is centred instead.
    row->addWidget(m_title, 0, Qt::AlignBaseline);
    row->addWidget(m_count, 0, Qt::AlignBaseline);
    row->addWidget(m_subtitle, 0, Qt::AlignBaseline);
    row->addStretch(1);
}

int DuplicateSectionHeader::heightHint()
{
    // Repeats the constructor's top margin plus one title line, so the height is known without an
    // instance; it must follow any change to those margins.
    return topPadding + QFontMetrics(titleFont()).height();
}

void DuplicateSectionHeader::setContent(const QString &symbol, const QString &title, qsizetype count,
                                        const QString &subtitle)
{
    // The pixmap is redrawn when the name changes, with the colour and pixel ratio of that moment.
    if (symbol != m_symbolName) {
        m_symbolName = symbol;
        QColor secondary = palette().color(QPalette::WindowText);
        secondary.setAlphaF(0.62f);
        const int side = QFontMetrics(titleFont()).height() - 4;
        m_symbol->setPixmap(SystemSymbol::pixmap(symbol, side, secondary, devicePixelRatioF()));
    }
    m_title->setText(title);
    m_count->setText(QStringLiteral("\u00B7 %1").arg(count));
    m_subtitle->setText(subtitle);
}

QString DuplicateSectionHeader::title() const { return m_title->text(); }
QString DuplicateSectionHeader::countText() const { return m_count->text(); }
QString DuplicateSectionHeader::subtitle() const { return m_subtitle->text(); }

#include "moc_DuplicateSectionHeader.cpp"
