#pragma once

#include "core/OrderedJson.h"

#include <QList>
#include <QString>

// Reading the rows and values of administrator answers.

// The objects under key in an answer, in the gateway's order; an absent or null key gives
// no rows. Anything but a list of objects is a malformed answer and fails.
QList<Json> rowsOf(const Json& answer, const char* key);

// The text form of a row's value; a missing or null value reads null.
QString textOf(const Json& row, const char* key);

// True when key holds true or the number 1 (flags the gateway may send either way).
bool isTrueOrOne(const Json& row, const char* key);

// An amount in cents as yuan with exactly two decimals; absent, null or not a number gives 0.00.
QString twoDecimalYuan(const Json& row, const char* centsKey);
