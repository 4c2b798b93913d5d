/*
 * Takes the time from Qt's system clock and formats it in UTC with milliseconds.
 */
#include "core/Clock.h"

#include <QDateTime>

namespace Clock {

std::int64_t nowMs() {
    return QDateTime::currentMSecsSinceEpoch();
}

std::string isoTime(std::int64_t ms) {
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs).toStdString();
}

} // namespace Clock
