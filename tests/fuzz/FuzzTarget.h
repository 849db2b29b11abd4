#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

class Mutator;

// One kind of input the driver feeds. An input is a first line naming what it is for (a wire model,
// an engine operation) and the payload after it; the driver keeps that line and lets the target
// mutate the payload.
class FuzzTarget {
public:
    virtual ~FuzzTarget() = default;

    // Once before the first input; false (with a message) when the target can't run here.
    virtual bool setUp(QString *message)
    {
        Q_UNUSED(message);
        return true;
    }
    // The first lines an input may carry; a mutation sometimes moves a payload to another one.
    virtual QStringList selectors() const = 0;
    // A damaged form of the payload.
    virtual QByteArray mutatePayload(const QByteArray &payload, const QByteArray &otherPayload, Mutator &mutator);
    // Runs one input; a text describing the fault when the input was mishandled.
    virtual std::optional<QString> run(const QString &selector, const QByteArray &payload) = 0;
    // Once after the last input: checks of what the whole run left behind.
    virtual std::optional<QString> tearDown() { return std::nullopt; }
    // The longest any single input may take before it counts as a hang.
    virtual int inputTimeoutMs() const { return 10000; }
};
