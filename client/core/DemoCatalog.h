#pragma once

#include "core/Records.h"

#include <QList>

// The built-in catalog a new Store starts with, so the program is usable without a gateway.
namespace DemoCatalog {
QList<Source> sources();
QList<Pack> packs();
} // namespace DemoCatalog
