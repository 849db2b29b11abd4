/*
 * Shows one person with face, name field and photo count, and carries out naming, merging and
 * training through the store. update() refreshes the widgets from the current state, while
 * prepareForPerson also resets the draft and, for an unnamed person, looks for a look-alike.
 * commitName picks one of three ways: naming within the collection, a check against a person of
 * the same name, or a plain rename. m_saving and m_mergeCandidate keep a second commit out
 * meanwhile. The tasks hold guarded pointers, because header and store can go while they wait.
 */
#include "views/faces/PersonHeader.h"

#include "store/LibraryStore.h"
#include "views/common/CompletingTextField.h"
#include "views/common/SystemColor.h"
#include "views/common/SystemSymbol.h"
#include "views/common/TextStyle.h"
#include "views/faces/FaceCompareSheet.h"
#include "views/faces/FaceThumbnail.h"
#include "views/faces/PersonText.h"
#include "views/faces/TrainSheet.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

PersonHeader::PersonHeader(LibraryStore *store, const Person &person, int photoCount, std::function<void()> onBack,
                           QWidget *parent)
    : QWidget(parent), m_store(store), m_person(person), m_photoCount(photoCount), m_onBack(std::move(onBack)),
      m_back(new QPushButton(SystemSymbol::icon(QStringLiteral("chevron.left")), QStringLiteral("Faces"), this)),
      m_face(new FaceThumbnail(store, person, 150, this)), m_badge(new QLabel(m_face)), m_nameLabel(new QLabel(this)),
      m_field(new CompletingTextField(this)), m_set(new QPushButton(QStringLiteral("Set"), this)),
      m_global(new QCheckBox(QStringLiteral("Set globally"), this)), m_count(new QLabel(this)),
      m_train(new QPushButton(SystemSymbol::icon(QStringLiteral("wand.and.stars")), QStringLiteral("Train"), this)),
      m_banner(new QFrame(this)), m_bannerFace(nullptr), m_bannerText(new QLabel(m_banner)),
      m_no(new QPushButton(QStringLiteral("No"), m_banner)), m_yes(new QPushButton(m_banner))
{
    setObjectName(QStringLiteral("PersonHeader"));
    m_back->setObjectName(QStringLiteral("backToFaces"));
    m_field->setObjectName(QStringLiteral("personName"));
    m_field->setFixedSize(240, std::max(24, m_field->sizeHint().height()));
    m_set->setObjectName(QStringLiteral("setName"));
    m_set->setAutoDefault(false);
    m_global->setObjectName(QStringLiteral("setGlobally"));
    m_global->setToolTip(QStringLiteral("On: name this person across your whole library. Off: name only their photos in this "
                                        "collection (the same face elsewhere stays separate)."));
    TextStyle::apply(m_global, TextStyle::Font::caption);
    TextStyle::makeSecondary(m_global);
    TextStyle::apply(m_nameLabel, TextStyle::Font::title2, true);
    m_nameLabel->setObjectName(QStringLiteral("personTitle"));
    m_count->setObjectName(QStringLiteral("personPhotoCount"));
    TextStyle::makeSecondary(m_count);
    m_train->setObjectName(QStringLiteral("train"));
    m_train->setToolTip(QStringLiteral("Find more photos of this person and confirm them"));
    m_train->setIconSize(QSize(20, 20));
    m_train->setMinimumHeight(34);

    // The kind's badge over the face's bottom trailing corner.
    const int badgeSize = 22;
    m_badge->setFixedSize(badgeSize, badgeSize);
    m_badge->setAlignment(Qt::AlignCenter);
    m_badge->setStyleSheet(QStringLiteral("background: rgba(255,255,255,0.75); border-radius: 11px;"));
    // The label is a child of the 150 pixel face, so 150 - 3 - 22 = 125 leaves 3 pixels to the
    // right and below.
    m_badge->move(150 - 3 - badgeSize, 150 - 3 - badgeSize);

    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(12, 12, 12, 12);
    stack->setSpacing(12);
    stack->addWidget(m_back, 0, Qt::AlignLeft);
    auto *row = new QHBoxLayout;
    row->setSpacing(16);
    row->addWidget(m_face, 0, Qt::AlignVCenter);
    auto *details = new QVBoxLayout;
    details->setSpacing(6);
    details->addStretch(1);
    details->addWidget(m_nameLabel);
    auto *fieldRow = new QHBoxLayout;
    fieldRow->setSpacing(8);
    fieldRow->addWidget(m_field);
    fieldRow->addWidget(m_set);
    fieldRow->addStretch(1);
    details->addLayout(fieldRow);
    details->addWidget(m_global);
    details->addWidget(m_count);
    details->addStretch(1);
    row->addLayout(details);
    row->addStretch(1);
    row->addWidget(m_train, 0, Qt::AlignVCenter);
    stack->addLayout(row);

    m_banner->setObjectName(QStringLiteral("lookAlikeBanner"));
    QColor tint = SystemColor::accent(this);
    tint.setAlphaF(0.10f);
    // HexArgb keeps the alpha in the colour's text, which the default form leaves out; the
    // selector by object name keeps the tint off the child widgets.
    m_banner->setStyleSheet(QStringLiteral("QFrame#lookAlikeBanner { background: %1; border-radius: 8px; }").arg(tint.name(QColor::HexArgb)));
    auto *bannerRow = new QHBoxLayout(m_banner);
    bannerRow->setContentsMargins(8, 8, 8, 8);
    bannerRow->setSpacing(10);
    m_bannerFace = new FaceThumbnail(store, Person{}, 40, m_banner);
    TextStyle::apply(m_bannerText, TextStyle::Font::callout);
    m_bannerText->setTextFormat(Qt::RichText);
    m_no->setObjectName(QStringLiteral("lookAlikeNo"));
    m_yes->setObjectName(QStringLiteral("lookAlikeYes"));
    m_no->setAutoDefault(false);
    m_yes->setAutoDefault(false);
    bannerRow->addWidget(m_bannerFace);
    bannerRow->addWidget(m_bannerText);
    bannerRow->addStretch(1);
    bannerRow->addWidget(m_no);
    bannerRow->addWidget(m_yes);
    stack->addWidget(m_banner);

    connect(m_back, &QPushButton::clicked, this, [this] {
        if (m_onBack)
            m_onBack();
    });
    m_field->setOnCommit([this] { commitName(); });
    // An edit rechecks whether Set applies; update() does not call setValue, so the typed text
    // stays.
    connect(m_field, &CompletingTextField::valueChanged, this, [this] { update(); });
    connect(m_set, &QPushButton::clicked, this, &PersonHeader::commitName);
    connect(m_global, &QCheckBox::toggled, this, [this](bool on) { m_setGlobally = on; });
    connect(m_train, &QPushButton::clicked, this, &PersonHeader::openTraining);
    connect(m_no, &QPushButton::clicked, this, [this] {
        if (m_looksLike)
            rejectLookAlike(*m_looksLike);
    });
    connect(m_yes, &QPushButton::clicked, this, [this] {
        if (m_looksLike)
            acceptLookAlike(*m_looksLike);
    });
    connect(store, &LibraryStore::selectedCollectionIDChanged, this, &PersonHeader::update);
    connect(store, &LibraryStore::personsChanged, this, &PersonHeader::update);
    // Comes last, since it refreshes the widgets made above and may start the search for a
    // look-alike.
    prepareForPerson();
}

QString PersonHeader::name() const
{
    return m_field->text();
}

void PersonHeader::setName(const QString &name)
{
    m_field->setValue(name);
    update();
}

void PersonHeader::setSetGlobally(bool on)
{
    // Set here as well, because toggled comes only when the box changes.
    m_setGlobally = on;
    m_global->setChecked(on);
}

void PersonHeader::setPerson(const Person &person)
{
    // The same person with new data keeps the draft, the box and a look-alike already found;
    // another id starts afresh.
    const bool another = person.id != m_person.id;
    m_person = person;
    if (another)
        prepareForPerson();
    else
        update();
}

void PersonHeader::setPhotoCount(int count)
{
    m_photoCount = count;
    update();
}

// Leaves out the person's own name whatever its case, so "rex" is not offered "Rex"; the rest keep
// their order.
QStringList PersonHeader::completions(const QStringList &names, const QString &ownName)
{
    QStringList result;
    for (const QString &n : names) {
        if (n.compare(ownName, Qt::CaseInsensitive) != 0)
            result.append(n);
    }
    return result;
}

void PersonHeader::prepareForPerson()
{
    // Raised for a named person too, so that a look-alike reply still on its way for the person
    // before is dropped.
    const quint64 serial = ++m_prepareSerial;
    m_field->setValue(m_person.name);
    setSetGlobally(true);
    m_looksLike.reset();
    update();
    if (!m_person.name.isEmpty())
        return;
    lookAlikeTask(QPointer<PersonHeader>(this), QPointer<LibraryStore>(m_store), serial, m_person.id);
}

void PersonHeader::update()
{
    m_face->setPerson(m_person);
    m_badge->setPixmap(SystemSymbol::pixmap(PersonText::isPet(m_person) ? QStringLiteral("pawprint.fill") : QStringLiteral("person.fill"),
                                            14, palette().color(QPalette::PlaceholderText), devicePixelRatioF()));
    m_nameLabel->setVisible(PersonText::isNamed(m_person));
    m_nameLabel->setText(m_person.name);
    m_field->setPlaceholderText(PersonText::isPet(m_person) ? QStringLiteral("Pet name") : QStringLiteral("Name"));
    m_field->setCandidates(completions(m_store->personNames(), m_person.name));
    // Compared as in commitName, with outer spaces cut: "Rex " for "Rex" leaves the button off.
    m_set->setEnabled(m_field->text().trimmed() != m_person.name);
    m_global->setVisible(m_store->selectedCollectionID().has_value());
    m_count->setText(PersonText::photoCount(m_photoCount));
    // A look-alike may still be held once the person has a name; the banner then stays hidden.
    const bool banner = m_person.name.isEmpty() && m_looksLike.has_value();
    m_banner->setVisible(banner);
    if (m_looksLike) {
        m_bannerFace->setPerson(*m_looksLike);
        const QString secondary = palette().color(QPalette::PlaceholderText).name();
        // One arg call fills in both values, so a name that contains %1 is not itself filled in.
        // The name is escaped because the label reads rich text.
        m_bannerText->setText(QStringLiteral("<span style=\"color:%1\">This looks like </span><b>%2</b><span style=\"color:%1\">?</span>")
                                  .arg(secondary, m_looksLike->name.toHtmlEscaped()));
        m_yes->setText(QStringLiteral("Yes, it's %1").arg(m_looksLike->name));
    }
}

void PersonHeader::commitName()
{
    const QString newName = m_field->text().trimmed();
    // A running task or an open compare sheet holds back a second commit, such as the field's own
    // followed by a click on Set.
    if (m_saving || m_mergeCandidate)
        return;
    if (newName == m_person.name)
        return;
    // An empty name skips this and the search for a namesake below, and goes straight to the
    // rename.
    if (!m_setGlobally && !newName.isEmpty() && m_store->selectedCollectionID()) {
        // Set before the call: the task runs at once up to its first wait, and could already have
        // cleared the flag when it returns.
        m_saving = true;
        nameInCollectionTask(QPointer<PersonHeader>(this), QPointer<LibraryStore>(m_store), m_person.id, newName);
        return;
    }
    if (!newName.isEmpty()) {
        for (const Person &other : m_store->persons()) {
            // The person is no match for itself, so a mere change of case, "rex" to "Rex", can
            // stay a plain rename. The first match in the list is taken.
            if (other.id != m_person.id && other.name.compare(newName, Qt::CaseInsensitive) == 0) {
                m_saving = true;
                mergeIfCloseTask(QPointer<PersonHeader>(this), QPointer<LibraryStore>(m_store), m_person.id, other, newName);
                return;
            }
        }
    }
    m_saving = true;
    renameTask(QPointer<PersonHeader>(this), QPointer<LibraryStore>(m_store), m_person.id, newName);
}

void PersonHeader::openCompareSheet(const Person &candidate)
{
    // Blocks commitName while the sheet is open; the finished handler lifts it.
    m_mergeCandidate = candidate;
    QPointer<PersonHeader> header(this);
    auto *sheet = new FaceCompareSheet(
        m_store, m_person, candidate,
        [header, candidate] {
            if (header)
                header->sameNameConfirmed(candidate);
        },
        [header] {
            if (header)
                header->sameNameRejected();
        },
        this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // Runs however the dialog finishes. An answer must have set m_confirmedMerge by then, or the
    // draft is put back.
    connect(sheet, &QDialog::finished, this, [this] {
        m_mergeCandidate.reset();
        compareSheetDismissed();
    });
    m_compareSheet = sheet;
    sheet->open();
}

void PersonHeader::sameNameConfirmed(const Person &candidate)
{
    // Tells compareSheetDismissed to leave the field alone. The rename below uses the candidate's
    // own spelling, so "rex" typed for "Rex" is sent as "Rex".
    m_confirmedMerge = true;
    m_saving = true;
    renameTask(QPointer<PersonHeader>(this), QPointer<LibraryStore>(m_store), m_person.id, candidate.name);
}

void PersonHeader::sameNameRejected()
{
    // Here the flag means only that the sheet was answered: the name is put back at once, and the
    // dismissal need not do it again.
    m_confirmedMerge = true;
    setName(m_person.name);
}

void PersonHeader::compareSheetDismissed()
{
    if (!m_confirmedMerge)
        setName(m_person.name);
    // Cleared for the next sheet, which would otherwise count as answered from the start.
    m_confirmedMerge = false;
}

void PersonHeader::rejectLookAlike(const Person &lookAlike)
{
    m_store->dismissSuggestion(lookAlike.id, m_person.id);
    // When the No button calls this, lookAlike refers to the value inside m_looksLike, so its id
    // has to be read before the reset.
    m_looksLike.reset();
    update();
}

void PersonHeader::acceptLookAlike(const Person &lookAlike)
{
    acceptLookAlikeTask(QPointer<PersonHeader>(this), QPointer<LibraryStore>(m_store), m_person.id, lookAlike.id);
}

void PersonHeader::openTraining()
{
    if (m_trainSheet)
        return;
    m_training = true;
    QPointer<PersonHeader> header(this);
    // The callback is needed to build the sheet and yet has to reach it, so it shares a holder
    // that is filled right after construction.
    auto sheetRef = std::make_shared<QPointer<TrainSheet>>();
    // The sheet's end closes it.
    auto done = [header, sheetRef] {
        if (*sheetRef)
            (*sheetRef)->accept();
        if (header)
            header->m_training = false;
    };
    auto *sheet = new TrainSheet(m_store, m_person, done, this);
    *sheetRef = sheet;
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    m_trainSheet = sheet;
    sheet->open();
}

QCoro::Task<> PersonHeader::lookAlikeTask(QPointer<PersonHeader> header, QPointer<LibraryStore> store, quint64 serial, qint64 id)
{
    if (!store)
        co_return;
    // Taken before the wait, so that a library change in between shows as superseded.
    const LibraryStore::LibraryTicket ticket = store->libraryTicket();
    const std::optional<Person> match = co_await store->bestMatch(id);
    // The header is tested first, as the serial is read through it; a different serial means it
    // has been prepared anew since this search began.
    if (!header || ticket.superseded() || header->m_prepareSerial != serial)
        co_return;
    header->m_looksLike = match;
    header->update();
}

QCoro::Task<> PersonHeader::renameTask(QPointer<PersonHeader> header, QPointer<LibraryStore> store, qint64 id, QString name)
{
    if (store)
        co_await store->renamePerson(id, name);
    // Cleared without a store too, or the header would refuse later commits.
    if (header)
        header->m_saving = false;
}

QCoro::Task<> PersonHeader::nameInCollectionTask(QPointer<PersonHeader> header, QPointer<LibraryStore> store, qint64 id,
                                                 QString name)
{
    std::optional<qint64> moved;
    if (store)
        moved = co_await store->nameInCollection(id, name);
    if (!header)
        co_return;
    // Done before the callback, after which the header may be gone.
    header->m_saving = false;
    // The faces on the page now belong to another person: the page closes.
    if (moved && header->m_onBack)
        header->m_onBack();
}

QCoro::Task<> PersonHeader::mergeIfCloseTask(QPointer<PersonHeader> header, QPointer<LibraryStore> store, qint64 id,
                                             Person other, QString name)
{
    if (!store)
        co_return;
    // The two persons are the library's open now: another one's of the same ids are not merged.
    const LibraryStore::LibraryTicket ticket = store->libraryTicket();
    const std::optional<double> distance = co_await store->distance(id, other.id);
    if (!header)
        co_return;
    // Released before the ticket is looked at, so that an outdated reply leaves the header usable.
    header->m_saving = false;
    if (ticket.superseded())
        co_return;
    // A distance up to and including the limit counts as the same person and needs no question.
    // Above it, or without a distance, the user compares the faces.
    if (distance && *distance <= sameFaceDistance) {
        header->m_saving = true;
        renameTask(header, store, id, name);
        co_return;
    }
    header->openCompareSheet(other);
}

QCoro::Task<> PersonHeader::acceptLookAlikeTask(QPointer<PersonHeader> header, QPointer<LibraryStore> store, qint64 id,
                                                qint64 into)
{
    if (store)
        co_await store->mergePerson(id, into);
    // Closes the page also when the merge failed.
    if (header && header->m_onBack)
        header->m_onBack();
}

#include "moc_PersonHeader.cpp"
