/*
 * Stacks value, label and detail in a column without outer margins, so the spacing between blocks
 * is left to the layout that holds them; the label is fixed at construction, while setValue
 * replaces value and detail together.
 */
#include "views/duplicates/DuplicateStatBlock.h"

#include "views/common/TextStyle.h"

#include <QLabel>
#include <QVBoxLayout>

DuplicateStatBlock::DuplicateStatBlock(const QString &label, QWidget *parent)
    : QWidget(parent), m_value(new QLabel(this)), m_label(new QLabel(label, this)), m_detail(new QLabel(this))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    TextStyle::apply(m_value, TextStyle::Font::title3, true);
    TextStyle::apply(m_label, TextStyle::Font::caption);
    TextStyle::makeSecondary(m_label);
    TextStyle::apply(m_detail, TextStyle::Font::caption2);
    TextStyle::makeTertiary(m_detail);
    column->addWidget(m_value);
    column->addWidget(m_label);
    column->addWidget(m_detail);
}

void DuplicateStatBlock::setValue(const QString &value, const QString &detail)
{
    m_value->setText(value);
    m_detail->setText(detail);
}

// The getters read the labels back, so there is no second copy of the text to keep in step.
QString DuplicateStatBlock::value() const { return m_value->text(); }
QString DuplicateStatBlock::label() const { return m_label->text(); }
QString DuplicateStatBlock::detail() const { return m_detail->text(); }

#include "moc_DuplicateStatBlock.cpp"
