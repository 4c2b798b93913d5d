/*
 * Derives pack rights and membership wording from the stored expiry and the owned packs. The clock
 * is read on each call, so a membership lapses without any field being written.
 */
#include "core/IsoDate.h"
#include "core/Store.h"

namespace {
// The gateway writes a permanent membership as an expiry in this year or later.
constexpr int permanentMembershipYear = 2099;
} // namespace

bool Store::permitted(const Pack& pack) const {
    return pack.freePreview || owned.contains(pack.id) || memberActive();
}

bool Store::memberActive() const {
    return memberUntil && *memberUntil > QDateTime::currentDateTime();
}

QString Store::memberExpiryText() const {
    if (!memberActive() || !memberUntil) return QStringLiteral("未开通");
    // The year is taken in local time: an expiry of 2098-12-31 20:00 UTC is already 2099 at UTC+8
    // and reads as permanent there.
    if (memberUntil->toLocalTime().date().year() >= permanentMembershipYear)
        return QStringLiteral("永久有效");
    return localDateText(*memberUntil) + QStringLiteral(" 到期");
}

QString Store::memberBadgeText() const {
    if (memberUntil && memberUntil->toLocalTime().date().year() >= permanentMembershipYear)
        return QStringLiteral("永久钻石会员");
    if (!memberActive()) return QStringLiteral("会员至 未开通");
    return QStringLiteral("会员至 ") + localDateText(*memberUntil);
}
