/*
 * Collects the gallery options, checks them and has the store publish, showing one of three
 * stacked pages. page() derives the page from m_publishedURL and m_busy, and refresh() brings the
 * widgets, the default button and the size in line with it, so a change of state has to be
 * followed by refresh(). publish() sets m_busy and starts publishTask(), which resolves the photo
 * ids, calls the store and then goes on to showPublished() or done(). The sheet doesn't close
 * itself: done() calls the owner's callback, and members must not be touched after it.
 */
#include "views/library/PublishSheet.h"

#include "core/Defaults.h"
#include "core/MakerServices.h"
#include "store/LibraryStore.h"
#include "views/common/ElidedText.h"
#include "views/common/SystemColor.h"
#include "views/common/SystemSymbol.h"
#include "views/common/TextStyle.h"
#include "views/library/IconTextRow.h"

#include <QCheckBox>
#include <QClipboard>
#include <QDesktopServices>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QStackedWidget>
#include <QTextBoundaryFinder>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Counted in grapheme clusters, not in QChar units.
constexpr int maxSubdomainLength = 32;
constexpr int contentWidth = 440; // 480 less the padding

// The user-perceived characters of the text.
QStringList graphemeClusters(const QString &text)
{
    QStringList clusters;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    // toNextBoundary() returns -1 past the end, so an empty text gives an empty list. An e
    // followed by a combining accent comes out as one entry although it is two QChars.
    for (qsizetype next = finder.toNextBoundary(); next != -1; next = finder.toNextBoundary()) {
        if (next > start)
            clusters.append(text.mid(start, next - start));
        start = next;
    }
    return clusters;
}

// A script without case, such as Hebrew, gives the same string for both conversions and is
// refused, as are spaces and punctuation. For a the two conversions differ and the lower form
// equals the input, so it passes.
bool isLowercaseLetter(const QString &cluster)
{
    const bool hasCase = cluster.toLower() != cluster.toUpper();
    return hasCase && cluster.toLower() == cluster;
}

// Judges the cluster by its first code point. toUcs4() keeps a digit outside the basic plane
// whole, where a single QChar would be half a surrogate pair. An empty cluster yields 0, which is
// no number.
bool isNumeric(const QString &cluster)
{
    const char32_t first = cluster.toUcs4().value(0);
    return QChar::isNumber(first);
}

// The page address as one line, shortened in the middle to the label's width.
class AddressLabel : public QLabel {
public:
    using QLabel::QLabel;
    void setAddress(const QString &address)
    {
        m_address = address;
        setToolTip(address);
        elide();
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QLabel::resizeEvent(event);
        elide();
    }

private:
    // Shortens from the full address in m_address, not from the text already cut, so a label that
    // grows again shows more of it. A label narrower than 40 pixels is treated as 40 wide.
    void elide() { setText(ElidedText::line(m_address, fontMetrics(), std::max(width(), 40), Qt::ElideMiddle)); }
    QString m_address;
};

// Push buttons in a QDialog are auto-default, so the focused one would take over Return. Turning
// that off leaves the choice to the explicit setDefault() calls.
QPushButton *makeButton(const QString &title, QWidget *parent)
{
    auto *button = new QPushButton(title, parent);
    button->setAutoDefault(false);
    return button;
}

} // namespace

// Lower-cases first, so typed capitals pass; publishTask() lower-cases the same way before
// sending. My-Site2 becomes my-site2, eight clusters, and is valid. -site fails on its first
// hyphen, and my site on the space, which is neither a hyphen, a cased letter nor a number.
bool PublishSheet::isValidSubdomain(const QString &subdomain)
{
    const QStringList clusters = graphemeClusters(subdomain.toLower());
    // Has to come before first() and last(), which need a list that isn't empty.
    if (clusters.isEmpty() || clusters.size() > maxSubdomainLength)
        return false;
    if (clusters.first() == u"-" || clusters.last() == u"-")
        return false;
    for (const QString &cluster : clusters) {
        if (cluster != u"-" && !isLowercaseLetter(cluster) && !isNumeric(cluster))
            return false;
    }
    return true;
}

// The store must not be null here, since the connect below dereferences it. Later the QPointer may
// become null, which refresh() and canPublish() allow for. resolveFileIDs is only kept now; it
// runs once publishing starts.
PublishSheet::PublishSheet(LibraryStore *store, QString scopeName, FileIDSource resolveFileIDs,
                           std::function<void()> onDone, QWidget *parent)
    : QDialog(parent), m_store(store), m_scopeName(std::move(scopeName)), m_resolveFileIDs(std::move(resolveFileIDs)),
      m_onDone(std::move(onDone)), m_openURL([](const QUrl &url) { QDesktopServices::openUrl(url); })
{
    setObjectName(QStringLiteral("PublishSheet"));
    setWindowTitle(QStringLiteral("Publish to Web"));
    setWindowModality(Qt::WindowModal);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(14);
    auto *heading = new QLabel(QStringLiteral("Publish \u201C%1\u201D to the web").arg(m_scopeName), this);
    heading->setObjectName(QStringLiteral("heading"));
    heading->setWordWrap(true);
    heading->setFixedWidth(contentWidth);
    TextStyle::apply(heading, TextStyle::Font::headline);
    layout->addWidget(heading);

    m_pages = new QStackedWidget(this);
    // Added in the order of the Page enumerators, because refresh() uses int(page()) as the stack
    // index: form 0, working 1, published 2.
    m_pages->addWidget(buildForm());
    m_pages->addWidget(buildWorking());
    m_pages->addWidget(buildPublished());
    m_pages->setFixedWidth(contentWidth);
    layout->addWidget(m_pages);
    // The sheet takes the height of the view it shows.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // The service address is the settings' and the environment's: read again whenever they change.
    connect(&m_store->defaults(), &Defaults::changed, this, &PublishSheet::refresh);
    // The builders must have run by now, since refresh() uses widgets of both the form and the
    // published page.
    refresh();
}

QWidget *PublishSheet::buildForm()
{
    auto *form = new QWidget(this);
    form->setObjectName(QStringLiteral("form"));
    auto *layout = new QVBoxLayout(form);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);

    const IconTextRow warning = makeIconTextRow(
        QStringLiteral("exclamationmark.triangle"),
        QStringLiteral("No publish service is configured yet. Set the service URL in Settings once it's deployed."),
        TextStyle::Font::callout, SystemColor::orange(), false, form);
    m_warning = warning.row;
    m_warning->setObjectName(QStringLiteral("serviceWarning"));
    layout->addWidget(m_warning);

    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(10);
    auto *subdomainLabel = new QLabel(QStringLiteral("Subdomain"), form);
    TextStyle::makeSecondary(subdomainLabel);
    grid->addWidget(subdomainLabel, 0, 0);
    auto *subdomainRow = new QHBoxLayout;
    subdomainRow->setSpacing(4);
    m_subdomain = new QLineEdit(form);
    m_subdomain->setObjectName(QStringLiteral("subdomain"));
    m_subdomain->setPlaceholderText(QStringLiteral("name"));
    m_subdomain->setFixedWidth(160);
    subdomainRow->addWidget(m_subdomain);
    auto *domain = new QLabel(QStringLiteral(".") + MakerServices::publishingDomain(), form);
    domain->setObjectName(QStringLiteral("domain"));
    TextStyle::apply(domain, TextStyle::Font::callout);
    TextStyle::makeSecondary(domain);
    subdomainRow->addWidget(domain);
    subdomainRow->addStretch(1);
    grid->addLayout(subdomainRow, 0, 1);
    auto *titleLabel = new QLabel(QStringLiteral("Title"), form);
    TextStyle::makeSecondary(titleLabel);
    grid->addWidget(titleLabel, 1, 0);
    m_title = new QLineEdit(form);
    m_title->setObjectName(QStringLiteral("title"));
    m_title->setPlaceholderText(QStringLiteral("Shown on the page"));
    grid->addWidget(m_title, 1, 1);
    grid->setColumnStretch(1, 1);
    layout->addLayout(grid);

    m_includeOriginals = new QCheckBox(QStringLiteral("Export originals too (downloadable on each photo)"), form);
    m_includeOriginals->setObjectName(QStringLiteral("includeOriginals"));
    layout->addWidget(m_includeOriginals);
    m_watermark = new QCheckBox(QStringLiteral("Watermark the photos (e.g. a preview)"), form);
    m_watermark->setObjectName(QStringLiteral("watermark"));
    layout->addWidget(m_watermark);
    m_watermarkText = new QLineEdit(form);
    m_watermarkText->setObjectName(QStringLiteral("watermarkText"));
    m_watermarkText->setPlaceholderText(QStringLiteral("Watermark text (defaults to the title)"));
    layout->addWidget(m_watermarkText);
    m_usePassword = new QCheckBox(QStringLiteral("Protect with a password"), form);
    m_usePassword->setObjectName(QStringLiteral("usePassword"));
    layout->addWidget(m_usePassword);
    m_password = new QLineEdit(form);
    m_password->setObjectName(QStringLiteral("password"));
    m_password->setPlaceholderText(QStringLiteral("Password"));
    m_password->setEchoMode(QLineEdit::Password);
    layout->addWidget(m_password);

    const IconTextRow note = makeIconTextRow(
        QStringLiteral("globe"),
        QStringLiteral("Publishing puts these photos on the public internet. Even with a password and a private store, "
                       "no web publishing is ever 100% safe \u2014 a shared password or link can expose them. Don't "
                       "publish anything you can't accept being seen. Your original files on disk are never modified."),
        TextStyle::Font::caption, QColor(), true, form);
    layout->addWidget(note.row);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = makeButton(QStringLiteral("Cancel"), form);
    cancel->setObjectName(QStringLiteral("cancel"));
    buttons->addWidget(cancel);
    m_publish = makeButton(QStringLiteral("Publish"), form);
    m_publish->setObjectName(QStringLiteral("publish"));
    m_publish->setDefault(true);
    buttons->addWidget(m_publish);
    layout->addLayout(buttons);

    connect(cancel, &QPushButton::clicked, this, &PublishSheet::done);
    connect(m_publish, &QPushButton::clicked, this, &PublishSheet::publish);
    for (QLineEdit *field : {m_subdomain, m_title, m_watermarkText, m_password})
        connect(field, &QLineEdit::textChanged, this, &PublishSheet::refresh);
    // The originals switch is left out because neither refresh() nor canPublish() reads it;
    // publishTask() picks up its value.
    for (QCheckBox *toggle : {m_watermark, m_usePassword})
        connect(toggle, &QCheckBox::toggled, this, &PublishSheet::refresh);
    return form;
}

// The page has no button, and reject() ignores Escape while it shows, so it stays up until
// publishTask() changes the state.
QWidget *PublishSheet::buildWorking()
{
    auto *working = new QWidget(this);
    working->setObjectName(QStringLiteral("working"));
    auto *layout = new QVBoxLayout(working);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto *label = new QLabel(QStringLiteral("Publishing\u2026"), working);
    layout->addWidget(label);
    auto *progress = new QProgressBar(working);
    progress->setRange(0, 0); // how far the engine is, the sheet can't tell
    progress->setTextVisible(false);
    layout->addWidget(progress);
    auto *detail = new QLabel(QStringLiteral("Building web-sized photos and uploading them."), working);
    TextStyle::apply(detail, TextStyle::Font::caption);
    TextStyle::makeSecondary(detail);
    layout->addWidget(detail);
    layout->addStretch(1);
    return working;
}

QWidget *PublishSheet::buildPublished()
{
    auto *published = new QWidget(this);
    published->setObjectName(QStringLiteral("published"));
    auto *layout = new QVBoxLayout(published);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    const IconTextRow done = makeIconTextRow(QStringLiteral("checkmark.circle.fill"), QStringLiteral("Published"),
                                             TextStyle::Font::headline, SystemColor::green(), false, published);
    layout->addWidget(done.row);

    auto *box = new QFrame(published);
    box->setObjectName(QStringLiteral("addressBox"));
    QColor fill = palette().color(QPalette::WindowText);
    fill.setAlphaF(0.06); // the faintest fill of the text colour
    // The #addressBox selector limits the style to the frame, so the label and the button inside
    // keep their own look.
    box->setStyleSheet(QStringLiteral("#addressBox { background: rgba(%1, %2, %3, %4); border-radius: 8px; }")
                           .arg(fill.red())
                           .arg(fill.green())
                           .arg(fill.blue())
                           .arg(fill.alphaF()));
    auto *boxLayout = new QHBoxLayout(box);
    boxLayout->setContentsMargins(10, 10, 10, 10);
    auto *address = new AddressLabel(box);
    address->setObjectName(QStringLiteral("address"));
    address->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // With the width ignored, the length of the text doesn't drive the layout: a long address is
    // shortened to fit the box instead of widening it.
    address->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // Held as a plain QLabel because AddressLabel is local to this source; showPublished() casts
    // it back.
    m_address = address;
    boxLayout->addWidget(address, 1);
    auto *copy = new QToolButton(box);
    copy->setObjectName(QStringLiteral("copyLink"));
    copy->setIcon(SystemSymbol::icon(QStringLiteral("doc.on.doc")));
    copy->setToolTip(QStringLiteral("Copy link"));
    copy->setAutoRaise(true);
    boxLayout->addWidget(copy);
    layout->addWidget(box);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *open = makeButton(QStringLiteral("Open in Browser"), published);
    open->setObjectName(QStringLiteral("openInBrowser"));
    buttons->addWidget(open);
    m_done = makeButton(QStringLiteral("Done"), published);
    m_done->setObjectName(QStringLiteral("done"));
    buttons->addWidget(m_done);
    layout->addLayout(buttons);

    connect(copy, &QToolButton::clicked, this, &PublishSheet::copyLink);
    connect(open, &QPushButton::clicked, this, &PublishSheet::openInBrowser);
    connect(m_done, &QPushButton::clicked, this, &PublishSheet::done);
    layout->addStretch(1);
    return published;
}

// The address is tested first, so a published result outranks m_busy.
PublishSheet::Page PublishSheet::page() const
{
    if (m_publishedURL)
        return Page::published;
    return m_busy ? Page::working : Page::form;
}

// The null check comes first because the last condition dereferences the store. The password
// counts only while its switch is on: switched off, an empty field doesn't block publishing;
// switched on, it does.
bool PublishSheet::canPublish() const
{
    if (!m_store)
        return false;
    return isValidSubdomain(m_subdomain->text()) && (!m_usePassword->isChecked() || !m_password->text().isEmpty())
        && !LibraryStore::publishServerURL(m_store->defaults()).isEmpty();
}

// Works everything out afresh from the state and the inputs, so it can follow any change without
// knowing what changed.
void PublishSheet::refresh()
{
    const bool noService = !m_store || LibraryStore::publishServerURL(m_store->defaults()).isEmpty();
    m_warning->setVisible(noService);
    m_watermarkText->setVisible(m_watermark->isChecked());
    m_password->setVisible(m_usePassword->isChecked());
    m_publish->setEnabled(canPublish());
    m_pages->setCurrentIndex(int(page()));
    // A dialog has one default button: Return means Publish on the form and Done once published.
    (page() == Page::published ? m_done : m_publish)->setDefault(true);
    // Only the page shown takes part in the sheet's size.
    for (int i = 0; i < m_pages->count(); ++i)
        m_pages->widget(i)->setSizePolicy(i == m_pages->currentIndex() ? QSizePolicy::Preferred : QSizePolicy::Ignored,
                                          i == m_pages->currentIndex() ? QSizePolicy::Preferred : QSizePolicy::Ignored);
    // The size policies changed above, so the layout has to ask the stack for its size again.
    m_pages->updateGeometry();
}

void PublishSheet::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The scope's name is offered once. If the user empties the title and the sheet is hidden and
    // shown again, the field stays empty because m_titleDefaulted is already true.
    if (m_title->text().isEmpty() && !m_titleDefaulted) {
        m_titleDefaulted = true;
        m_title->setText(m_scopeName);
    }
    refresh();
}

// Checks the conditions itself, as it is public and can be called without the button. Once an
// address is there page() is published, which bars a second run from the same sheet.
void PublishSheet::publish()
{
    if (m_busy || page() != Page::form || !canPublish())
        return;
    m_busy = true;
    refresh();
    publishTask(QPointer<PublishSheet>(this));
}

// Static with a guarded pointer because the sheet can be destroyed during either wait; self is
// tested after each one. The inputs are copied out of the widgets before the first wait, so what
// is sent is what stood in the form when publishing began.
QCoro::Task<> PublishSheet::publishTask(QPointer<PublishSheet> self)
{
    QPointer<LibraryStore> store = self->m_store;
    const QString subdomain = self->m_subdomain->text().toLower();
    const QString title = self->m_title->text();
    const bool includeOriginals = self->m_includeOriginals->isChecked();
    // A password typed before the switch went off is not sent.
    const QString password = self->m_usePassword->isChecked() ? self->m_password->text() : QString();
    const bool watermark = self->m_watermark->isChecked();
    const QString watermarkText = self->m_watermarkText->text();
    // A copy in the coroutine's own frame: if the source is a lambda coroutine, its captures live
    // in the function object, which must outlast the wait even when the sheet doesn't.
    const FileIDSource resolve = self->m_resolveFileIDs;
    if (!store)
        co_return;
    // The photo ids are read in the library open now; once another one opens they would name
    // unrelated photos there: nothing is published, and the sheet closes.
    const LibraryStore::LibraryTicket ticket = store->libraryTicket();

    QList<qint64> ids;
    try {
        ids = co_await resolve();
    } catch (const std::exception &) {
        ids.clear(); // the store then says there is nothing to publish
    }
    if (!self)
        co_return;
    if (ticket.superseded()) {
        // The state is put right before done(), because the callback may destroy the sheet.
        self->m_busy = false;
        self->done();
        co_return;
    }
    const std::optional<QString> page =
        co_await store->publish(ids, subdomain, title, includeOriginals, password, watermark, watermarkText);
    if (!self)
        co_return;
    // Cleared ahead of both outcomes; otherwise the refresh after a failure would keep the working
    // page up.
    self->m_busy = false;
    if (page) {
        self->showPublished(*page);
        co_return;
    }
    // No address came back. The sheet returns to the form first and calls done() last, since self
    // may be gone after that.
    self->refresh();
    self->done();
}

void PublishSheet::showPublished(const QString &url)
{
    m_publishedURL = url;
    // The cast holds because buildPublished() puts an AddressLabel into m_address.
    static_cast<AddressLabel *>(m_address)->setAddress(url);
    refresh();
    // Focus leaves the form's hidden fields once refresh() has brought up the published page.
    m_done->setFocus();
}

void PublishSheet::copyLink() const
{
    if (!m_publishedURL)
        return;
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(*m_publishedURL);
}

void PublishSheet::openInBrowser() const
{
    if (!m_publishedURL)
        return;
    // Strict mode refuses malformed text that the default tolerant mode would try to repair.
    const QUrl url(*m_publishedURL, QUrl::StrictMode);
    // Only a web page: an address of another scheme could start any program that claims it.
    const QString scheme = url.scheme().toLower();
    // The scheme alone is not enough: the host test also refuses an http address that names no
    // server.
    if (!url.isValid() || url.host().isEmpty() || (scheme != u"http" && scheme != u"https"))
        return;
    m_openURL(url);
}

// QDialog sends Escape and the window's close button here. QDialog::reject() is not called, so
// hiding the sheet is left to the owner through done().
void PublishSheet::reject()
{
    if (page() == Page::working)
        return;
    done();
}

// Hides QDialog::done(int), which is a different function: this one takes no result code and
// doesn't hide the dialog by itself. Without a callback it does nothing.
void PublishSheet::done()
{
    if (m_onDone)
        m_onDone();
}

#include "moc_PublishSheet.cpp"
