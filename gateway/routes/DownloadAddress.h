#pragma once

#include <cstdint>
#include <optional>

class Call;

// Answers "url", "file_name" and "file_count" for the body's "pack_id" and
// "file_index": a short-lived signed address of that file of a published pack.
// With checkRights the caller must be allowed the pack (free preview, owned, or
// an active membership of accountId).
void answerDownloadAddress(Call& call, std::optional<std::int64_t> accountId, bool checkRights);
