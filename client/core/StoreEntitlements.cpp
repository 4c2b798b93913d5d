#include "core/Store.h"

bool Store::permitted(const Pack& pack) const
{
    return pack.freePreview || owned.contains(pack.id) || memberActive();
}

bool Store::memberActive() const
{
    return memberUntil && *memberUntil > QDateTime::currentDateTime();
}

// Stand-ins until the account area words them.
QString Store::memberExpiryText() const { return QString(); }
QString Store::memberBadgeText() const { return QString(); }
