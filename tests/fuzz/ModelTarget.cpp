/*
 * Feeds wire decoders payloads that may be broken JSON: refusing one is a fine outcome, and
 * accepting it obliges the value to hold together. The constructor fills a map from selector to
 * function, with an entry for each listed model and each listed HTTP status, and run() looks the
 * function up and calls it. A returned text is a fault that stops the driver, while an empty
 * result covers both a refusal and a passed check.
 */
#include "ModelTarget.h"

#include "engine/EngineClient.h"
#include "engine/models/AlbumsResponse.h"
#include "engine/models/BackupEstimate.h"
#include "engine/models/Bookmarks.h"
#include "engine/models/CollectionStats.h"
#include "engine/models/CollectionsResponse.h"
#include "engine/models/ComputeProfile.h"
#include "engine/models/DupGroupsResponse.h"
#include "engine/models/DupReport.h"
#include "engine/models/EngineSettings.h"
#include "engine/models/FacesStatus.h"
#include "engine/models/ImagesResponse.h"
#include "engine/models/InterruptedPass.h"
#include "engine/models/JobsResponse.h"
#include "engine/models/LearnSummary.h"
#include "engine/models/LightroomInfo.h"
#include "engine/models/ModelsResponse.h"
#include "engine/models/NameProposalsResponse.h"
#include "engine/models/OllamaStatus.h"
#include "engine/models/PersonsResponse.h"
#include "engine/models/SmartCollectionsResponse.h"
#include "engine/models/SuggestionsResponse.h"
#include "engine/models/UsageStats.h"

namespace {

// The display texts and rules that read a decoded value; what they return does not matter here,
// only that none of them misbehaves on a value the decoder let through.
void readHelpers(const ImageItem &image)
{
    (void)image.shutterText();
    (void)image.captureDate();
    (void)image.aiStarsText();
    (void)image.exifRows();
    (void)image.exifLine();
    (void)image.captureDateText();
    (void)image.issueLabels();
    (void)image.shownStars();
    (void)image.readableRejectReasons();
    for (const char *status : {"survivors", "kept", "rejects", "aiRejects", "toDelete", "all"})
        (void)image.matchesStatusFilter(QLatin1String(status));
    for (double minimum : {0.0, 1.0, 2.5, 5.0})
        (void)image.meetsMinimumAIStars(minimum);
}
void readHelpers(const ImagesResponse &page)
{
    for (const ImageItem &image : page.images)
        readHelpers(image);
}
void readHelpers(const DupMember &member)
{
    (void)member.dateText();
}
void readHelpers(const DupGroup &group)
{
    for (const DupMember &member : group.members)
        readHelpers(member);
}
void readHelpers(const DupGroupsResponse &page)
{
    for (const DupGroup &group : page.groups)
        readHelpers(group);
}
void readHelpers(const ComputeProfile &profile)
{
    (void)profile.acceleratorLabel();
}
// Fallback for models without an overload above; an exact non-template overload wins over it. A
// new overload must stand above decodeOne(), or this empty one is picked there without a word from
// the compiler.
template <class T>
void readHelpers(const T &)
{
}

// Decodes, encodes, then decodes and encodes again. The two encodings are compared with each other
// and not with body, whose layout the value does not carry. Only a DecodeError counts as a
// refusal; another type of exception is not caught here.
template <class T>
std::optional<QString> decodeOne(const QByteArray &body)
{
    T value;
    try {
        value = wire::decode<T>(body);
    } catch (const DecodeError &) {
        return std::nullopt; // refused as a whole: what must happen to a bad document
    }
    readHelpers(value);
    const QJsonValue encoded = wire::encodeValue(value);
    T again;
    try {
        again = wire::decode<T>(encoded);
    } catch (const DecodeError &error) {
        return QStringLiteral("a decoded value does not decode again after encoding: %1").arg(error.description());
    }
    if (wire::encodeValue(again) != encoded)
        return QStringLiteral("a decoded value changed in a round trip through the encoder");
    // Decided at compile time: for a model without operator== the block is dropped, and the
    // comparison of the encodings above is what remains.
    if constexpr (requires { value == again; }) {
        if (!(value == again))
            return QStringLiteral("a decoded value is unequal to its own round trip");
    }
    // Past the checks above the two values count as equal, so their hashes must match, or a QHash
    // could miss an equal key. The seed only has to be the same on both sides.
    if constexpr (requires { qHash(value, size_t(0)); }) {
        if (qHash(value, size_t(7)) != qHash(again, size_t(7)))
            return QStringLiteral("equal values hash differently");
    }
    return std::nullopt;
}

// validate() answers by throwing, so a return without an exception means the reply was accepted,
// which is right for 200 to 299 alone. For 404, a BadStatus error must carry 404; a negative
// status must come back as -1.
std::optional<QString> validateOne(int status, const QByteArray &body)
{
    try {
        EngineClient::validate(EngineReply{status, body});
    } catch (const EngineError &error) {
        if (status >= 200 && status <= 299)
            return QStringLiteral("a 2xx reply failed the engine-error check");
        if (error.kind() == EngineError::Kind::BadStatus && error.status() != (status < 0 ? -1 : status))
            return QStringLiteral("the engine-error check reported HTTP %1 for HTTP %2").arg(error.status()).arg(status);
        // An error text has to come from the reply, so the word error must occur somewhere in the
        // body.
        if (error.kind() == EngineError::Kind::Message && (status < 0 || !body.contains("error")))
            return QStringLiteral("the engine-error check made up an error text");
        return std::nullopt;
    }
    if (status < 200 || status > 299)
        return QStringLiteral("HTTP %1 passed the engine-error check").arg(status);
    return std::nullopt;
}

} // namespace

ModelTarget::ModelTarget()
{
#define KORIMBEL_FUZZ_MODEL(Type) m_decoders[QStringLiteral(#Type)] = decodeOne<Type>;
    // The macro takes the selector from the type's own name, so renaming a type renames its
    // selector, and corpus files with the old first line are then refused by loadCorpus().
    KORIMBEL_FUZZ_MODEL(ImageItem)
    KORIMBEL_FUZZ_MODEL(ImagesResponse)
    KORIMBEL_FUZZ_MODEL(LearnSummary)
    KORIMBEL_FUZZ_MODEL(CollectionStats)
    KORIMBEL_FUZZ_MODEL(PhotoCollection)
    KORIMBEL_FUZZ_MODEL(CollectionsResponse)
    KORIMBEL_FUZZ_MODEL(SmartCollection)
    KORIMBEL_FUZZ_MODEL(SmartCollectionsResponse)
    KORIMBEL_FUZZ_MODEL(Album)
    KORIMBEL_FUZZ_MODEL(AlbumsResponse)
    KORIMBEL_FUZZ_MODEL(Bookmarks)
    KORIMBEL_FUZZ_MODEL(LightroomInfo)
    KORIMBEL_FUZZ_MODEL(LightroomAdjustment)
    KORIMBEL_FUZZ_MODEL(BackupEstimate)
    KORIMBEL_FUZZ_MODEL(UsageStats)
    KORIMBEL_FUZZ_MODEL(Person)
    KORIMBEL_FUZZ_MODEL(PersonsResponse)
    KORIMBEL_FUZZ_MODEL(SuggestionsResponse)
    KORIMBEL_FUZZ_MODEL(NameProposal)
    KORIMBEL_FUZZ_MODEL(NameProposalsResponse)
    KORIMBEL_FUZZ_MODEL(FacesStatus)
    KORIMBEL_FUZZ_MODEL(DupReport)
    KORIMBEL_FUZZ_MODEL(DupGroup)
    KORIMBEL_FUZZ_MODEL(DupMember)
    KORIMBEL_FUZZ_MODEL(DupGroupsResponse)
    KORIMBEL_FUZZ_MODEL(Job)
    KORIMBEL_FUZZ_MODEL(JobsResponse)
    KORIMBEL_FUZZ_MODEL(InterruptedPass)
    KORIMBEL_FUZZ_MODEL(EngineSettings)
    KORIMBEL_FUZZ_MODEL(CullChecks)
    KORIMBEL_FUZZ_MODEL(ExternalAI)
    KORIMBEL_FUZZ_MODEL(ComputeProfile)
    KORIMBEL_FUZZ_MODEL(OllamaStatus)
    KORIMBEL_FUZZ_MODEL(OllamaModel)
    KORIMBEL_FUZZ_MODEL(ModelsResponse)
#undef KORIMBEL_FUZZ_MODEL
    for (int status : {-1, 200, 204, 400, 404, 409, 500})
        m_decoders[QStringLiteral("validate %1").arg(status)] = [status](const QByteArray &body) {
            // status is captured by value, because the function runs after the loop variable is
            // gone.
            return validateOne(status, body);
        };
}

QStringList ModelTarget::selectors() const
{
    QStringList names;
    for (const auto &[name, decoder] : m_decoders)
        names.append(name);
    return names;
}

std::optional<QString> ModelTarget::run(const QString &selector, const QByteArray &payload)
{
    // at() throws for an unknown selector; the driver passes only names from selectors(), either
    // checked on loading or drawn from that list.
    return m_decoders.at(selector)(payload);
}
