#pragma once

// Library sizes a benchmark runs at, a budget that keeps one run within three minutes, and the
// targets it checks: the last line of a run says "targets met" or names each miss.

#include <QElapsedTimer>
#include <QList>
#include <QLocale>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>

class BenchSizes {
public:
    // The sizes are the program's arguments from `first` on, when there are any; else the defaults.
    BenchSizes(int argc, char **argv, QList<qint64> defaults = {10000, 200000, 1000000}, int first = 1)
        : m_sizes(std::move(defaults))
    {
        QList<qint64> given;
        for (int i = first; i < argc; ++i) {
            const qint64 size = std::atoll(argv[i]);
            if (size > 0)
                given.append(size);
        }
        if (!given.isEmpty())
            m_sizes = given;
        m_run.start();
    }

    const QList<qint64> &sizes() const { return m_sizes; }

    // Runs `measure` for each size in turn while the run is expected to stay within the budget; a
    // size is expected to take the last one's time times the ratio of the sizes raised to `growth`
    // (1: in proportion to the size; less where a run's steps are bounded). The first size always runs.
    void forEach(const std::function<void(qint64)> &measure, double growth = 1.0, double budgetSeconds = 180)
    {
        double lastSeconds = 0;
        qint64 lastSize = 0;
        for (const qint64 size : std::as_const(m_sizes)) {
            const double spent = double(m_run.elapsed()) / 1000.0;
            const double expected = lastSize > 0 ? lastSeconds * std::pow(double(size) / double(lastSize), growth) : 0;
            if (lastSize > 0 && spent + expected > budgetSeconds) {
                std::printf("\n%s: skipped, about %.0f s more would take the run past %.0f s\n", qPrintable(label(size)),
                            expected, budgetSeconds);
                continue;
            }
            QElapsedTimer one;
            one.start();
            measure(size);
            lastSeconds = double(one.elapsed()) / 1000.0;
            lastSize = size;
        }
    }

    static QString label(qint64 size) { return QLocale(QLocale::English).toString(size); }

private:
    QList<qint64> m_sizes;
    QElapsedTimer m_run;
};

class BenchTargets {
public:
    // A figure that must not exceed its limit.
    void atMost(const QString &what, double value, double limit)
    {
        ++m_checks;
        if (!(value <= limit))
            m_misses.append({QStringLiteral("%1 %2 > %3").arg(what).arg(value, 0, 'f', 1).arg(limit, 0, 'f', 1), value / limit});
    }
    // Prints the last line: "targets met", or the misses, the farthest first (a few of them).
    int finish()
    {
        if (m_misses.isEmpty()) {
            std::printf("targets met\n");
            return 0;
        }
        std::stable_sort(m_misses.begin(), m_misses.end(), [](const Miss &a, const Miss &b) { return a.ratio > b.ratio; });
        QStringList shown;
        for (qsizetype i = 0; i < std::min<qsizetype>(m_misses.size(), 6); ++i)
            shown << m_misses.at(i).text;
        if (m_misses.size() > shown.size())
            shown << QStringLiteral("…");
        std::printf("targets missed (%lld of %lld): %s\n", qlonglong(m_misses.size()), qlonglong(m_checks),
                    qPrintable(shown.join(QStringLiteral("; "))));
        return 0;
    }

private:
    struct Miss {
        QString text;
        double ratio = 0;
    };
    QList<Miss> m_misses;
    qsizetype m_checks = 0;
};
