#pragma once

#include "core/Json.h"

#include <cstdint>

class Database;

// "username", "member_until" (ISO text or null) and "owned" of one account: what
// sign-in, registration and the account refresh answer.
Json rightsAnswer(Database& db, std::int64_t accountId);
