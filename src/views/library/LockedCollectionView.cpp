/*
 * Builds a centred password prompt for one collection and runs the unlock attempt as a coroutine.
 * The button and Return both enter unlock(), which checks canUnlock(), marks the view busy and
 * hands a guarded pointer to unlockTask(). The outcome comes back through m_busy and m_error, and
 * refresh() turns these two and the typed text into what the widgets show. Code that changes
 * m_busy or m_error has to call refresh() afterwards, as neither emits a signal.
 */
#include "views/library/LockedCollectionView.h"

#include "store/LibraryStore.h"
#include "views/common/SystemColor.h"
#include "views/common/SystemSymbol.h"
#include "views/common/TextStyle.h"
#include "views/library/CollectionLockSheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

LockedCollectionView::LockedCollectionView(LibraryStore *store, PhotoCollection collection, QWidget *parent)
    : QWidget(parent), m_store(store), m_collection(std::move(collection))
{
    setObjectName(QStringLiteral("LockedCollectionView"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(20, 20, 20, 20);
    // Equal stretches here and after the column keep the prompt vertically centred.
    outer->addStretch(1);

    auto *column = new QVBoxLayout;
    column->setSpacing(16);
    auto *icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("icon"));
    icon->setPixmap(SystemSymbol::pixmap(QStringLiteral("lock.fill"), 48, SystemColor::orange(), devicePixelRatioF()));
    icon->setAlignment(Qt::AlignHCenter);
    column->addWidget(icon, 0, Qt::AlignHCenter);

    auto *title = new QLabel(QStringLiteral("\u201C%1\u201D is locked").arg(m_collection.name), this);
    title->setObjectName(QStringLiteral("title"));
    title->setAlignment(Qt::AlignHCenter);
    title->setWordWrap(true);
    TextStyle::apply(title, TextStyle::Font::title2, true);
    column->addWidget(title);

    auto *explanation =
        new QLabel(QStringLiteral("Its previews are encrypted. Enter the password to view it this session."), this);
    explanation->setObjectName(QStringLiteral("explanation"));
    explanation->setAlignment(Qt::AlignHCenter);
    explanation->setWordWrap(true);
    TextStyle::apply(explanation, TextStyle::Font::callout);
    TextStyle::makeSecondary(explanation);
    column->addWidget(explanation);

    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    m_password = new QLineEdit(this);
    m_password->setObjectName(QStringLiteral("password"));
    m_password->setPlaceholderText(QStringLiteral("Password"));
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setFixedWidth(240);
    row->addStretch(1);
    row->addWidget(m_password);
    m_unlock = new QPushButton(QStringLiteral("Unlock"), this);
    m_unlock->setObjectName(QStringLiteral("unlock"));
    m_unlock->setDefault(true);
    row->addWidget(m_unlock);
    row->addStretch(1);
    column->addLayout(row);

    m_errorLabel = new QLabel(this);
    m_errorLabel->setObjectName(QStringLiteral("error"));
    m_errorLabel->setAlignment(Qt::AlignHCenter);
    m_errorLabel->setWordWrap(true);
    TextStyle::apply(m_errorLabel, TextStyle::Font::callout);
    QPalette red = m_errorLabel->palette();
    red.setColor(QPalette::WindowText, SystemColor::red());
    m_errorLabel->setPalette(red);
    // Stays hidden until refresh() finds a value in m_error, so an empty line takes no room under
    // the field.
    m_errorLabel->hide();
    column->addWidget(m_errorLabel);

    outer->addLayout(column);
    outer->addStretch(1);

    connect(m_unlock, &QPushButton::clicked, this, &LockedCollectionView::unlock);
    // Return follows the button: nothing while the field is empty or an attempt runs.
    // The prompt that comes on screen takes the keys for its password.
    setFocusProxy(m_password);
    connect(m_password, &QLineEdit::returnPressed, this, &LockedCollectionView::unlock);
    connect(m_password, &QLineEdit::textChanged, this, &LockedCollectionView::refresh);
    // Runs last because refresh() dereferences all three member widgets; the empty field leaves
    // Unlock disabled at the start.
    refresh();
}

// One rule for both the button's enabled state and unlock() itself, which Return reaches even
// while the button is disabled. The text is not trimmed, so a password made of spaces counts as
// input.
bool LockedCollectionView::canUnlock() const
{
    return !m_busy && !m_password->text().isEmpty();
}

void LockedCollectionView::unlock()
{
    if (!canUnlock())
        return;
    // Set before the task starts: a second Return during the attempt then fails canUnlock(), so
    // attempts don't overlap. The old error goes at the same moment; typing alone leaves it on
    // screen.
    m_busy = true;
    m_error.reset();
    refresh();
    unlockTask(QPointer<LockedCollectionView>(this));
}

// Static, with a QPointer in place of this, because the view can be destroyed while the store
// works. What the attempt needs is copied out before the co_await, and self is tested again after
// it.
QCoro::Task<> LockedCollectionView::unlockTask(QPointer<LockedCollectionView> self)
{
    QPointer<LibraryStore> store = self->m_store;
    const qint64 id = self->m_collection.id;
    const QString password = self->m_password->text();
    if (!store)
        co_return;
    // Taken before the wait, so that superseded() can tell afterwards whether the attempt still
    // concerns the library it began in.
    const LibraryStore::LibraryTicket ticket = store->libraryTicket();
    const LibraryStore::UnlockOutcome outcome = co_await store->unlockCollectionOutcome(id, password);
    if (!self)
        co_return;
    // Clearing the field emits textChanged and so runs refresh() while m_busy is still true; the
    // refresh at the end brings the button's label back.
    if (outcome == LibraryStore::UnlockOutcome::unlocked)
        self->m_password->clear();
    else if (!ticket.superseded()) // the prompt of a library left says nothing
        self->m_error = CollectionLockSheet::unlockFailureText(outcome == LibraryStore::UnlockOutcome::refused, store);
    self->m_busy = false;
    self->refresh();
}

void LockedCollectionView::refresh()
{
    m_unlock->setText(m_busy ? QStringLiteral("\u2026") : QStringLiteral("Unlock"));
    m_unlock->setEnabled(canUnlock());
    m_errorLabel->setText(m_error.value_or(QString()));
    m_errorLabel->setVisible(m_error.has_value());
}

#include "moc_LockedCollectionView.cpp"
