/*
 * Reads body fields for the administration handlers, which get either a usable value or a Refusal
 * that ends the request.
 */
#include "routes/AdminFields.h"

#include "http/Call.h"
#include "http/Refusal.h"

#include <QString>

std::string requiredTrimmed(Call& call, const std::string& key, const char* emptyMessage) {
    // QString trims Unicode white space too, so a name made only of full-width spaces counts as
    // empty.
    const std::string trimmed = QString::fromStdString(call.text(key)).trimmed().toStdString();
    if (trimmed.empty()) throw Refusal(400, emptyMessage);
    return trimmed;
}

bool flagField(Call& call, const std::string& key, std::optional<bool> fallback) {
    const Json& body = call.body();
    const auto found = body.find(key);
    // Null counts as absent here, but only with a fallback; without one it falls through to the
    // 400 below.
    if ((found == body.end() || found->is_null()) && fallback) return *fallback;
    if (found != body.end() && found->is_boolean()) return found->get<bool>();
    // Only the integers 0 and 1 pass: 2, 1.0 and "1" are refused.
    if (found != body.end() && found->is_number_integer() && (*found == 0 || *found == 1)) return *found == 1;
    throw Refusal(400, Refusals::badField(key));
}

std::optional<std::int64_t> optionalInteger(Call& call, const std::string& key) {
    const Json& body = call.body();
    const auto found = body.find(key);
    if (found == body.end() || found->is_null()) return std::nullopt;
    return call.integer(key);
}
