/*
 * Splits an SQL script into statements in one pass from left to right. statements() remembers
 * where the current statement began and whether it holds any code, while the helpers jump over
 * quoted text, dollar-quoted bodies and block comments as a whole, so a ";" inside them is not
 * taken for an end. An opener without its closer raises DatabaseError.
 */
#include "storage/SqlScript.h"

#include "storage/Database.h"

#include <cctype>

namespace {

// The cast matters: std::isalnum is undefined for negative values, which a plain char can hold for
// non-ASCII bytes.
bool isTagCharacter(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// The "$tag$" opening a dollar-quoted body at position, or empty: the tag is
// letters, digits and "_", not starting with a digit ("$1" is a parameter).
std::string dollarTagAt(const std::string& script, std::size_t position) {
    // position must point at a "$". For "$fn$" at 10, end stops at 13 and four characters are
    // returned; "$$" gives an empty tag and is returned as it is.
    std::size_t end = position + 1;
    while (end < script.size() && isTagCharacter(script[end]))
        ++end;
    if (end >= script.size() || script[end] != '$') return {};
    if (end > position + 1 && std::isdigit(static_cast<unsigned char>(script[position + 1]))) return {};
    return script.substr(position, end - position + 1);
}

// The position just past a quoted run that opens at position with quote, where a
// doubled quote stands for itself.
std::size_t pastQuoted(const std::string& script, std::size_t position, char quote) {
    // For 'it''s' at 0, the quotes at 3 and 4 are skipped as a pair and the one at 6 closes, so 7
    // is returned.
    for (std::size_t at = position + 1; at < script.size(); ++at) {
        if (script[at] != quote) continue;
        if (at + 1 < script.size() && script[at + 1] == quote) {
            ++at;
            continue;
        }
        return at + 1;
    }
    throw DatabaseError(std::string("SQL script: a ") + (quote == '\'' ? "literal" : "quoted identifier") +
                        " does not end");
}

std::size_t pastEnd(const std::string& script, std::size_t from, const std::string& end, const char* what) {
    const std::size_t found = script.find(end, from);
    if (found == std::string::npos) throw DatabaseError(std::string("SQL script: ") + what + " does not end");
    return found + end.size();
}

} // namespace

namespace SqlScript {

std::vector<std::string> statements(const std::string& script) {
    std::vector<std::string> found;
    std::size_t start = 0;
    bool hasCode = false; // something besides blanks and comments since start
    std::size_t at = 0;
    while (at < script.size()) {
        const char c = script[at];
        const char following = at + 1 < script.size() ? script[at + 1] : '\0';
        if (c == '-' && following == '-') {
            // Reaching the end of the script inside a line comment is fine, unlike in the other
            // cases.
            const std::size_t lineEnd = script.find('\n', at);
            at = lineEnd == std::string::npos ? script.size() : lineEnd + 1;
        } else if (c == '/' && following == '*') {
            at = pastEnd(script, at + 2, "*/", "a /* comment");
        } else if (c == '\'' || c == '"') {
            at = pastQuoted(script, at, c);
            hasCode = true;
        } else if (const std::string tag = c == '$' ? dollarTagAt(script, at) : std::string(); !tag.empty()) {
            at = pastEnd(script, at + tag.size(), tag, "a dollar-quoted body");
            hasCode = true;
        } else if (c == ';') {
            // "SELECT 1; -- done" gives one statement: after the ";" just a blank and a comment
            // follow, so hasCode stays false.
            if (hasCode) found.push_back(script.substr(start, at - start));
            start = ++at;
            hasCode = false;
        } else {
            // A "$" that opens no body, or a lone "-" or "/", arrives here and counts as code.
            if (!std::isspace(static_cast<unsigned char>(c))) hasCode = true;
            ++at;
        }
    }
    // The last statement may lack its ";". Comments before or inside a statement stay in its text.
    if (hasCode) found.push_back(script.substr(start));
    return found;
}

} // namespace SqlScript
