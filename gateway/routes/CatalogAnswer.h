#pragma once

#include "core/Json.h"
#include "storage/Records.h"

// One pack as the catalog answers list it: the public catalog and the administrators' whole
// catalog alike (the latter adds its "published" flag).
Json catalogPackJson(const PackRecord& pack);
