#pragma once

#include "core/OrderedJson.h"

#include <QByteArray>
#include <QList>

// The code export as it is written to disk: the UTF-8 byte-order mark, the header line, one
// line per fixed product code, one per membership code; lines joined by a line feed, none
// after the last.
QByteArray cardExportBytes(const QList<Json>& fixedCards, const QList<Json>& adminCards);
