/*
 * Builds a centred column of symbol, title and description between two equal stretches, and adds a
 * button row to it on demand. The setters write straight into the labels, and title and
 * description are read back from there, so no second copy of the texts has to be kept in step.
 */
#include "views/common/EmptyStateView.h"

#include "views/common/SystemSymbol.h"
#include "views/common/TextStyle.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

EmptyStateView::EmptyStateView(const QString &symbol, const QString &title, const QString &description,
                               QWidget *parent)
    : QWidget(parent), m_symbol(new QLabel(this)), m_title(new QLabel(title, this)),
      m_description(new QLabel(description, this))
{
    setObjectName(QStringLiteral("EmptyStateView"));
    auto *layout = new QVBoxLayout(this);
    layout->addStretch(1);
    setSymbol(symbol);
    m_symbol->setAlignment(Qt::AlignCenter);
    TextStyle::apply(m_title, TextStyle::Font::title2, true);
    m_title->setAlignment(Qt::AlignCenter);
    m_description->setAlignment(Qt::AlignCenter);
    m_description->setWordWrap(true);
    TextStyle::makeSecondary(m_description);
    layout->addWidget(m_symbol);
    layout->addSpacing(8);
    layout->addWidget(m_title);
    layout->addWidget(m_description);
    layout->addStretch(1);
}

QPushButton *EmptyStateView::setAction(const QString &title)
{
    // Later calls reuse the button and change only its text, so connections made to it earlier
    // stay in place.
    if (!m_action) {
        m_action = new QPushButton(this);
        m_action->setDefault(true);
        auto *row = new QHBoxLayout;
        row->addStretch(1);
        row->addWidget(m_action);
        row->addStretch(1);
        auto *column = static_cast<QVBoxLayout *>(layout());
        // The last item is the bottom stretch, and both inserts must land above it to keep the
        // column centred. Of the first six items the stretch is at 5: the spacing goes in there,
        // then the row at 6.
        column->insertSpacing(column->count() - 1, 12);
        column->insertLayout(column->count() - 1, row);
    }
    m_action->setText(title);
    return m_action;
}

void EmptyStateView::setSymbol(const QString &symbol)
{
    QColor tint = palette().color(QPalette::WindowText);
    tint.setAlphaF(0.45f);
    m_symbol->setPixmap(SystemSymbol::pixmap(symbol, 56, tint, devicePixelRatioF()));
}

void EmptyStateView::setTitle(const QString &title) { m_title->setText(title); }
void EmptyStateView::setDescription(const QString &description) { m_description->setText(description); }
QString EmptyStateView::title() const { return m_title->text(); }
QString EmptyStateView::description() const { return m_description->text(); }

#include "moc_EmptyStateView.cpp"
