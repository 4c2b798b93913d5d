#pragma once

#include "core/Json.h"

class Database;

// {"texts": {key: text}}: the overrides of interface texts, for the public
// load and the administrators' editor alike.
Json textsAnswer(Database& db);
