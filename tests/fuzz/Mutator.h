#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QList>

#include <random>

// Turns one input into a damaged neighbour: byte flips, cuts, repeats, and, where the input is
// JSON, values of the wrong type, numbers at and beyond what 53 and 64 bits hold, deep nesting,
// long texts, invalid UTF-8 and NUL bytes. Deterministic for a given seed.
class Mutator {
public:
    explicit Mutator(quint64 seed, qsizetype maxLength);

    quint64 below(quint64 bound); // uniform in [0, bound); 0 for a bound of 0
    bool chance(int percent);

    // One to four stacked mutations; `other` is a second corpus input to splice from.
    QByteArray mutate(const QByteArray &input, const QByteArray &other);
    // One mutation that knows nothing of the input's structure.
    QByteArray mutateBytes(QByteArray data);
    // One mutation of one value of a JSON document; a byte mutation when the input is not JSON.
    QByteArray mutateJson(const QByteArray &json, const QByteArray &other);

    qsizetype maxLength() const { return m_maxLength; }

private:
    QByteArray randomToken();
    QByteArray edgeNumber();
    QByteArray damagedText();
    QByteArray deepNesting();
    QJsonValue randomScalar(int exceptType);

    std::mt19937_64 m_random;
    qsizetype m_maxLength;
};
