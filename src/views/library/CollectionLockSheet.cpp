/*
 * Asks for a password and then locks a collection, unlocks it or removes its protection, depending
 * on the mode fixed at construction. Each edit of a field runs refresh(), which enables the submit
 * button by canSubmit(); submit() marks the sheet busy and starts submitTask(), which calls the
 * store. Only an unlock that did not succeed returns to the form with an error; the other ways
 * through the store calls end in done(). That merely calls m_onDone, so hiding the dialog is up to
 * the callback.
 */
#include "views/library/CollectionLockSheet.h"

#include "store/LibraryStore.h"
#include "views/common/SystemColor.h"
#include "views/common/TextStyle.h"
#include "views/library/IconTextRow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QLineEdit *passwordField(const QString &placeholder, QWidget *parent)
{
    auto *field = new QLineEdit(parent);
    field->setPlaceholderText(placeholder);
    field->setEchoMode(QLineEdit::Password);
    return field;
}

void paintRed(QLabel *label)
{
    // Changes a copy of the label's palette, which leaves its other colours alone; WindowText is
    // the role a label draws its text with.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, SystemColor::red());
    label->setPalette(palette);
}

} // namespace

QString CollectionLockSheet::heading(Mode mode, const QString &name)
{
    switch (mode) {
    case Mode::lock:
        return QStringLiteral("Lock \u201C%1\u201D").arg(name);
    case Mode::unlock:
        return QStringLiteral("Unlock \u201C%1\u201D").arg(name);
    // The last mode leaves the switch for the final return, so the function returns a text on
    // every path.
    case Mode::remove:
        break;
    }
    return QStringLiteral("Remove protection from \u201C%1\u201D").arg(name);
}

QString CollectionLockSheet::submitTitle(Mode mode)
{
    switch (mode) {
    case Mode::lock:
        return QStringLiteral("Lock");
    case Mode::unlock:
        return QStringLiteral("Unlock");
    case Mode::remove:
        break;
    }
    return QStringLiteral("Remove Protection");
}

// An answered attempt means the store refused the password, which gets the fixed text. Otherwise
// the store's last message explains the failure, and the fixed text stands in when there is no
// message or no store.
QString CollectionLockSheet::unlockFailureText(bool answered, const LibraryStore *store)
{
    const QString wrong = QStringLiteral("Wrong password.");
    if (answered || !store)
        return wrong;
    return store->lastMessage().value_or(wrong);
}

CollectionLockSheet::CollectionLockSheet(LibraryStore *store, PhotoCollection collection, Mode mode,
                                         std::function<void()> onDone, QWidget *parent)
    : QDialog(parent), m_store(store), m_collection(std::move(collection)), m_mode(mode), m_onDone(std::move(onDone))
{
    setObjectName(QStringLiteral("CollectionLockSheet"));
    setWindowTitle(heading(m_mode, m_collection.name));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(460);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(14);
    const QString symbol = m_mode == Mode::unlock ? QStringLiteral("lock.open") : QStringLiteral("lock.fill");
    const IconTextRow title = makeIconTextRow(symbol, heading(m_mode, m_collection.name), TextStyle::Font::headline,
                                              QColor(), false, this);
    title.text->setObjectName(QStringLiteral("heading"));
    layout->addWidget(title.row);

    m_password = passwordField(QStringLiteral("Password"), this);
    m_password->setObjectName(QStringLiteral("password"));
    layout->addWidget(m_password);
    // The second field exists only for locking, where a mistyped password would lock the user out.
    // canSubmit() may read m_confirm only in this mode.
    if (m_mode == Mode::lock) {
        m_confirm = passwordField(QStringLiteral("Confirm password"), this);
        m_confirm->setObjectName(QStringLiteral("confirm"));
        layout->addWidget(m_confirm);
    }

    if (m_mode == Mode::lock) {
        const IconTextRow warning = makeIconTextRow(
            QStringLiteral("exclamationmark.triangle"),
            QStringLiteral("Encrypts the cache previews and hides this collection from the app and from AI/face/export "
                           "passes until unlocked. Your original photo files are NOT touched and stay readable on disk. "
                           "If you forget this password, the encrypted previews can't be recovered."),
            TextStyle::Font::caption, QColor(), true, this);
        warning.text->setObjectName(QStringLiteral("explanation"));
        layout->addWidget(warning.row);
    } else {
        auto *explanation = new QLabel(m_mode == Mode::unlock
                                           ? QStringLiteral("Makes the collection visible and eligible for passes again "
                                                            "for this session.")
                                           : QStringLiteral("Decrypts the previews back to normal and removes the "
                                                            "password permanently."),
                                       this);
        explanation->setObjectName(QStringLiteral("explanation"));
        explanation->setWordWrap(true);
        TextStyle::apply(explanation, TextStyle::Font::caption);
        TextStyle::makeSecondary(explanation);
        layout->addWidget(explanation);
    }

    m_errorLabel = new QLabel(this);
    m_errorLabel->setObjectName(QStringLiteral("error"));
    m_errorLabel->setWordWrap(true);
    TextStyle::apply(m_errorLabel, TextStyle::Font::callout);
    paintRed(m_errorLabel);
    m_errorLabel->hide();
    layout->addWidget(m_errorLabel);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("cancel"));
    cancel->setAutoDefault(false);
    buttons->addWidget(cancel);
    m_submit = new QPushButton(submitTitle(m_mode), this);
    m_submit->setObjectName(QStringLiteral("submit"));
    // With auto-default off on both buttons, focus on Cancel does not make it the default, and
    // Return keeps going to the submit button.
    m_submit->setAutoDefault(false);
    m_submit->setDefault(true);
    buttons->addWidget(m_submit);
    layout->addLayout(buttons);

    // This is the class's own done() without arguments, which hides QDialog::done(int).
    connect(cancel, &QPushButton::clicked, this, &CollectionLockSheet::done);
    connect(m_submit, &QPushButton::clicked, this, &CollectionLockSheet::submit);
    connect(m_password, &QLineEdit::textChanged, this, &CollectionLockSheet::refresh);
    if (m_confirm)
        connect(m_confirm, &QLineEdit::textChanged, this, &CollectionLockSheet::refresh);
    // Gives the button its first state: the password is empty, so it starts disabled.
    refresh();
}

bool CollectionLockSheet::canSubmit() const
{
    if (m_busy || m_password->text().isEmpty())
        return false;
    if (m_mode != Mode::lock)
        return true;
    // Both entries are brought to the composed form first, so an accented letter typed as one
    // character in one field and as letter plus combining accent in the other still matches.
    return m_confirm->text().normalized(QString::NormalizationForm_C)
        == m_password->text().normalized(QString::NormalizationForm_C);
}

void CollectionLockSheet::submit()
{
    // Guards calls that do not come through the enabled button, and stops a second submission
    // while one is running.
    if (!canSubmit())
        return;
    // Set before refresh(), which then shows the working text and disables the button, and before
    // the task, which clears it again after a failed unlock.
    m_busy = true;
    setError(std::nullopt);
    refresh();
    submitTask(QPointer<CollectionLockSheet>(this));
}

QCoro::Task<> CollectionLockSheet::submitTask(QPointer<CollectionLockSheet> self)
{
    // Everything needed later is copied out before the first co_await, since the sheet may be
    // destroyed during the wait. Using self untested is fine only here: submit() passes a live
    // sheet and the task runs at once up to its first suspension.
    QPointer<LibraryStore> store = self->m_store;
    const qint64 id = self->m_collection.id;
    const Mode mode = self->m_mode;
    const QString password = self->m_password->text();
    if (!store)
        co_return;
    // The collection is the library's open now; once another one opens, the sheet just closes.
    const LibraryStore::LibraryTicket ticket = store->libraryTicket();
    switch (mode) {
    case Mode::lock:
        // No outcome is read for locking or removing; the sheet closes once the call returns.
        co_await store->lockCollection(id, password);
        break;
    case Mode::remove:
        co_await store->removeProtection(id, password);
        break;
    case Mode::unlock: {
        const LibraryStore::UnlockOutcome outcome = co_await store->unlockCollectionOutcome(id, password);
        // The sheet may have gone during the wait, and the lines below write to it.
        if (!self)
            co_return;
        // An error is worth showing only while the same library is open. After a switch the failed
        // unlock takes the same way out as a successful one.
        if (outcome != LibraryStore::UnlockOutcome::unlocked && !ticket.superseded()) {
            const bool answered = outcome == LibraryStore::UnlockOutcome::refused;
            self->setError(unlockFailureText(answered, store));
            // The flag has to be cleared before refresh(), or the button would stay disabled. The
            // typed password is left in the field, so the user can correct it and try again.
            self->m_busy = false;
            self->refresh();
            co_return;
        }
        break;
    }
    }
    if (self)
        self->done();
}

// Passing no error empties and hides the label, so a retry starts without the previous message.
void CollectionLockSheet::setError(std::optional<QString> error)
{
    m_error = std::move(error);
    m_errorLabel->setText(m_error.value_or(QString()));
    m_errorLabel->setVisible(m_error.has_value());
}

void CollectionLockSheet::refresh()
{
    m_submit->setText(m_busy ? QStringLiteral("Working\u2026") : submitTitle(m_mode));
    m_submit->setEnabled(canSubmit());
}

// Replaces QDialog's own handling, so Escape does not hide the dialog directly but goes through
// the callback like the other ways out. It works during a running operation too, which is not
// cancelled by it.
void CollectionLockSheet::reject()
{
    done();
}

void CollectionLockSheet::done()
{
    // May run twice: once when the user dismisses a busy sheet and again when submitTask() ends,
    // if the sheet still exists then. The callback has to bear the second call.
    if (m_onDone)
        m_onDone();
}

#include "moc_CollectionLockSheet.cpp"
