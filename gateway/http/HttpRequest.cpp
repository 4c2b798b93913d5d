/*
 * Looks up headers without regard to case and parameters exactly as spelt. An empty result from
 * header() may mean a missing header or an empty one; hasHeader() tells them apart.
 */
#include "http/HttpRequest.h"

#include <algorithm>
#include <cctype>

bool HeaderNameLess::operator()(const std::string& left, const std::string& right) const {
    // Content-Type and content-type compare as equal keys. The unsigned char parameters matter,
    // since tolower is undefined for negative values other than EOF.
    return std::lexicographical_compare(
        left.begin(), left.end(), right.begin(), right.end(),
        [](unsigned char a, unsigned char b) { return std::tolower(a) < std::tolower(b); });
}

bool HttpRequest::hasHeader(const std::string& name) const {
    return headers.find(name) != headers.end();
}

std::string HttpRequest::header(const std::string& name) const {
    const auto found = headers.find(name);
    return found == headers.end() ? std::string() : found->second;
}

std::vector<std::string> HttpRequest::headerValues(const std::string& name) const {
    std::vector<std::string> values;
    const auto [first, last] = headers.equal_range(name);
    for (auto line = first; line != last; ++line)
        values.push_back(line->second);
    return values;
}

std::string HttpRequest::param(const std::string& name) const {
    const auto found = params.find(name);
    return found == params.end() ? std::string() : found->second;
}
