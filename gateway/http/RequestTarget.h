#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

// The request target (origin form "/path?query" or absolute form
// "http://host/path?query"), read by Boost.URL: the path percent-decoded with
// its dot segments removed, so that "/%6Fbjects/x" and "/a/../objects/x" route
// as "/objects/x", and the query's parameters decoded as a form ("+" is a space).
struct RequestTarget {
    std::string path;
    std::multimap<std::string, std::string> params;

    // Nothing for a target that is not a valid URI reference, or whose path
    // decodes to a NUL.
    static std::optional<RequestTarget> parse(std::string_view target);
    // The fields of an application/x-www-form-urlencoded body, decoded the same way.
    static std::multimap<std::string, std::string> formFields(std::string_view body);
};
