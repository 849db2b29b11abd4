// Saving the current view as a smart collection: the name prompt and the engine requests.
#include "app/ContentView.h"

#include "engine/EngineClient.h"
#include "engine/EngineError.h"
#include "store/LibraryStore.h"
#include "store/MessageBoard.h"
#include "views/common/TextPromptDialog.h"

#include <QLineEdit>

#include <algorithm>

TextPromptDialog *ContentView::smartCollectionPrompt() const
{
    return m_smartPrompt;
}

void ContentView::presentSmartCollectionPrompt()
{
    if (!m_savingSmart) {
        if (m_smartPrompt)
            m_smartPrompt->reject();
        return;
    }
    if (m_smartPrompt)
        return;
    auto *prompt = new TextPromptDialog(
        QStringLiteral("Save as Smart Collection"),
        QStringLiteral("Saves the current search and Show / AI / You filters as a named virtual collection."),
        QStringLiteral("Name"), QStringLiteral("Save"), window());
    prompt->setObjectName(QStringLiteral("saveSmartCollectionPrompt"));
    prompt->setAttribute(Qt::WA_DeleteOnClose);
    prompt->setText(m_smartNameDraft);
    m_smartPrompt = prompt;
    connect(prompt->field(), &QLineEdit::textEdited, this, &ContentView::setSmartNameDraft);
    connect(prompt, &TextPromptDialog::submitted, this, [this](const QString &name) {
        setSmartNameDraft(name);
        saveSmartCollection();
    });
    // Either button closes the prompt.
    connect(prompt, &QDialog::finished, this, [this] { setSavingSmart(false); });
    prompt->open();
}

QCoro::Task<> ContentView::saveSmartCollection()
{
    // The name and search as they are when "Save" is pressed.
    const QString name = m_smartNameDraft;
    const QString search = m_searching ? m_searchText : QString();
    setSavingSmart(false);
    co_await createSmartCollection(name, search);
}

QCoro::Task<> ContentView::createSmartCollection(QString name, QString search)
{
    LibraryStore *const store = m_store;
    // The smart collection is the library's open now: another one opened meanwhile hears nothing
    // of it.
    const LibraryStore::LibraryTicket ticket = store->libraryTicket();
    const QString show = caseName(m_filter);
    const int minAI = int(std::clamp(m_minAIRating, 0.0, 5.0));
    const int minUser = int(std::clamp(m_minUserStars, 0.0, 5.0));
    SmartCollection created;
    std::optional<QString> failure;
    try {
        const EngineClient engine = store->client();
        created = co_await engine.createSmartCollection(name, show, minAI, minUser, search);
    } catch (const std::exception &error) {
        failure = DescribedError::describe(error);
    }
    if (ticket.superseded())
        co_return;
    if (failure) {
        store->report(MessageBoard::Action::saveSmartCollection,
                      QStringLiteral("Couldn't save smart collection: ") + *failure);
        co_return;
    }
    store->reportSuccess(MessageBoard::Action::saveSmartCollection);
    std::optional<QList<SmartCollection>> lists;
    try {
        const EngineClient engine = store->client();
        lists = co_await engine.smartCollections();
    } catch (const std::exception &) {
    }
    if (ticket.superseded())
        co_return;
    if (lists)
        store->setSmartCollections(*lists);
    else // a failed reload keeps the list shown, with the new one added, rather than emptying it
        store->editSmartCollections([&](QList<SmartCollection> &shown) { shown.append(created); });
}
