#pragma once

// Repeated comparisons for the client's benchmarks: each figure is measured in several rounds
// that alternate the reference and ours, and reported as the median with the smallest and the
// largest value, so that one lucky or unlucky run does not make the figure.

#include <QList>
#include <QString>
#include <QStringList>
#include <algorithm>

namespace BenchRounds {

constexpr int defaultRounds = 5;

// "--rounds N" among the arguments, at least 1; 5 without it.
inline int fromArguments(const QStringList& arguments) {
    const qsizetype at = arguments.indexOf(QStringLiteral("--rounds"));
    const int asked = at >= 0 && at + 1 < arguments.size() ? arguments[at + 1].toInt() : defaultRounds;
    return std::max(1, asked);
}

// Runs both sides of one round: in even rounds the reference goes first, in odd ones ours, so
// neither always meets a warmer cache or a quieter machine.
template <typename Reference, typename Ours> void alternate(int round, Reference reference, Ours ours) {
    if (round % 2 == 0) {
        reference();
        ours();
    } else {
        ours();
        reference();
    }
}

struct Spread {
    double median = 0;
    double min = 0;
    double max = 0;
};

inline Spread spreadOf(QList<double> values) {
    if (values.isEmpty()) return {};
    std::sort(values.begin(), values.end());
    const qsizetype middle = values.size() / 2;
    const double median = values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
    return {median, values.first(), values.last()};
}

// "1.05 (min 0.98, max 1.12, 5 rounds)"
inline QString describe(const QList<double>& values, int precision = 2) {
    const Spread spread = spreadOf(values);
    return QStringLiteral("%1 (min %2, max %3, %4 rounds)")
        .arg(spread.median, 0, 'f', precision)
        .arg(spread.min, 0, 'f', precision)
        .arg(spread.max, 0, 'f', precision)
        .arg(values.size());
}

} // namespace BenchRounds
