#include "core/Store.h"

bool Store::permitted(const Pack& pack) const
{
    return pack.freePreview || owned.contains(pack.id) || memberActive();
}

bool Store::memberActive() const
{
    return memberUntil && *memberUntil > QDateTime::currentDateTime();
}
