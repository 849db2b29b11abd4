/*
 * Builds a fixed-width dialog with two persons' faces, names and photo counts beside each other,
 * and reports the answer through two callbacks. The constructor lays out everything once, calling
 * column for each person, and nothing is refreshed afterwards. The dialog's result doesn't carry
 * the full answer: "Different" and "Cancel" both end in reject, so only the callback tells them
 * apart.
 */
#include "views/faces/FaceCompareSheet.h"

#include "views/common/ElidedText.h"
#include "views/common/SystemSymbol.h"
#include "views/common/TextStyle.h"
#include "views/faces/FaceThumbnail.h"
#include "views/faces/PersonText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

FaceCompareSheet::FaceCompareSheet(LibraryStore *store, const Person &personA, const Person &personB,
                                   std::function<void()> onSame, std::function<void()> onDifferent, QWidget *parent)
    : QDialog(parent), m_title(new QLabel(title(personA), this)),
      m_cancel(new QPushButton(QStringLiteral("Cancel"), this)),
      m_different(new QPushButton(SystemSymbol::icon(QStringLiteral("xmark")), QStringLiteral("Different"), this)),
      m_same(new QPushButton(SystemSymbol::icon(QStringLiteral("checkmark")), QStringLiteral("Same person"), this))
{
    setObjectName(QStringLiteral("FaceCompareSheet"));
    setWindowTitle(title(personA));
    setWindowModality(Qt::WindowModal);
    // The margins leave 480 - 48 = 432 px. Two columns of 180 and two gaps of 20 take 400, so 32
    // remain for the 26 px question mark; wider columns need a wider sheet.
    setFixedWidth(480);
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(24, 24, 24, 24);
    stack->setSpacing(18);
    TextStyle::apply(m_title, TextStyle::Font::headline);
    m_title->setAlignment(Qt::AlignCenter);
    stack->addWidget(m_title);
    auto *faces = new QHBoxLayout;
    faces->setSpacing(20);
    faces->addWidget(column(store, personA), 0, Qt::AlignTop);
    auto *question = new QLabel(this);
    question->setObjectName(QStringLiteral("compareQuestion"));
    QColor tint = palette().color(QPalette::PlaceholderText);
    question->setPixmap(SystemSymbol::pixmap(QStringLiteral("questionmark.circle"), 26, tint, devicePixelRatioF()));
    // Lowers the mark to about the middle of the 180 px faces: 70 + 13 puts its centre at 83.
    question->setContentsMargins(0, 70, 0, 0);
    faces->addWidget(question, 0, Qt::AlignTop);
    faces->addWidget(column(store, personB), 0, Qt::AlignTop);
    stack->addLayout(faces);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    m_cancel->setObjectName(QStringLiteral("compareCancel"));
    // Buttons in a dialog are auto-default unless told otherwise, and a focused one would then
    // take over the Enter key from "Same person".
    m_cancel->setAutoDefault(false);
    m_different->setObjectName(QStringLiteral("compareDifferent"));
    m_different->setAutoDefault(false);
    m_same->setObjectName(QStringLiteral("compareSame"));
    m_same->setDefault(true);
    buttons->addWidget(m_cancel);
    buttons->addStretch(1);
    buttons->addWidget(m_different);
    buttons->addWidget(m_same);
    stack->addLayout(buttons);

    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    // The callback may be empty. It runs while the sheet is still open and must not delete it,
    // because reject is called on it afterwards; the same goes for onSame and accept below.
    connect(m_different, &QPushButton::clicked, this, [this, onDifferent = std::move(onDifferent)] {
        if (onDifferent)
            onDifferent();
        reject();
    });
    connect(m_same, &QPushButton::clicked, this, [this, onSame = std::move(onSame)] {
        if (onSame)
            onSame();
        accept();
    });
}

QString FaceCompareSheet::title(const Person &personA)
{
    return QStringLiteral("Are these the same %1?").arg(PersonText::isPet(personA) ? QStringLiteral("pet") : QStringLiteral("person"));
}

QString FaceCompareSheet::titleText() const
{
    return m_title->text();
}

QStringList FaceCompareSheet::countLines() const
{
    QStringList lines;
    for (const QLabel *label : m_counts)
        lines.append(label->text());
    return lines;
}

// Also appends the count label to m_counts, so the order of the calls, first person A and then
// person B, is the order countLines returns.
QWidget *FaceCompareSheet::column(LibraryStore *store, const Person &person)
{
    auto *box = new QWidget(this);
    box->setFixedWidth(180);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(new FaceThumbnail(store, person, 180, box), 0, Qt::AlignHCenter);
    auto *name = new QLabel(box);
    TextStyle::apply(name, TextStyle::Font::callout);
    // The text is cut to the column's width with the label's own metrics, so the text style has to
    // be applied first.
    name->setText(ElidedText::line(PersonText::displayName(person), name->fontMetrics(), 180, Qt::ElideRight));
    name->setAlignment(Qt::AlignCenter);
    if (!PersonText::isNamed(person))
        TextStyle::makeSecondary(name);
    auto *count = new QLabel(PersonText::photoCount(person.count), box);
    TextStyle::apply(count, TextStyle::Font::caption2);
    TextStyle::makeSecondary(count);
    count->setAlignment(Qt::AlignCenter);
    m_counts.append(count);
    column->addWidget(name);
    column->addWidget(count);
    return box;
}

#include "moc_FaceCompareSheet.cpp"
