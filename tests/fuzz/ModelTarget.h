#pragma once

#include "FuzzTarget.h"

#include <functional>
#include <map>

// Every wire model's decoder, and the engine-error check, fed damaged JSON. A document that decodes
// must survive a round trip through the encoder unchanged, compare equal to itself with one hash,
// and give every display text of the model without a fault.
class ModelTarget : public FuzzTarget {
public:
    ModelTarget();
    QStringList selectors() const override;
    std::optional<QString> run(const QString &selector, const QByteArray &payload) override;

private:
    std::map<QString, std::function<std::optional<QString>(const QByteArray &)>> m_decoders;
};
