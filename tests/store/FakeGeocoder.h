/*
 * Stands in for a geocoder by looking scripted answers up under the position rounded to text. A
 * lookup notes the call, waits out the delay, then throws or returns.
 */
#pragma once

// A geocoder that answers as the test says and records what it was asked.

#include "platform/ReverseGeocoder.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QCoroTimer>

#include <chrono>
#include <stdexcept>

namespace testing {

class FakeGeocoder : public ReverseGeocoder {
public:
    // Unscripted positions have no placemark.
    void answer(double latitude, double longitude, std::optional<Placemark> placemark)
    {
        m_answers.insert(key(latitude, longitude), placemark);
        m_failures.remove(key(latitude, longitude));
    }
    void answerLocality(double latitude, double longitude, const QString &locality)
    {
        Placemark place;
        place.locality = locality;
        answer(latitude, longitude, place);
    }
    void fail(double latitude, double longitude) { m_failures.insert(key(latitude, longitude)); }

    // Each answer comes after this long.
    std::chrono::milliseconds delay{0};
    QList<QPair<double, double>> calls;

    QCoro::Task<std::optional<Placemark>> reverseGeocode(double latitude, double longitude) override
    {
        // Noted before the wait, so a test sees the call while its answer is still pending.
        calls.append({latitude, longitude});
        const QString position = key(latitude, longitude);
        if (delay.count() > 0)
            co_await QCoro::sleepFor(delay);
        // Looked up after the wait: what the test scripts during the delay still counts. A failure
        // wins over an answer until answer() clears it.
        if (m_failures.contains(position))
            throw std::runtime_error("geocoding failed");
        co_return m_answers.value(position);
    }

private:
    // Six decimals make nearby doubles one position: 1.0000001 and 1.0 both give "1.000000".
    static QString key(double latitude, double longitude) { return QString::asprintf("%.6f,%.6f", latitude, longitude); }

    QHash<QString, std::optional<Placemark>> m_answers;
    QSet<QString> m_failures;
};

} // namespace testing
