#pragma once

#include <string>
#include <vector>

class Database;

// The operator's command for membership codes sold elsewhere: count single-use
// codes on the terms of a plan (its days, or permanent). The codes are answered
// once, to be handed out; the store keeps only their hashes.
// Throws std::runtime_error for an unknown plan or a count outside 1 to 10,000.
std::vector<std::string> issueMembershipCodes(Database& db, const std::string& planId, int count);
