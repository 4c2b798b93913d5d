#pragma once

#include <map>
#include <string>
#include <vector>

// Orders header names without regard to case, as HTTP compares them.
struct HeaderNameLess {
    bool operator()(const std::string& left, const std::string& right) const;
};

// One request as the routes see it: the method, the decoded and normalised
// path, the query's parameters, the headers and, for ordinary routes, the whole
// body. Routes never see the bytes on the wire: the connection's parser decided
// the framing before anything here was filled in.
struct HttpRequest {
    std::string method;
    std::string target;                             // as the client wrote it
    std::string path;                               // percent-decoded, dot segments removed
    std::multimap<std::string, std::string> params; // of the query, and of a form body
    std::multimap<std::string, std::string, HeaderNameLess> headers;
    std::string body;
    std::string remoteAddress; // the peer of the connection

    bool hasHeader(const std::string& name) const;
    // The first line of that name; empty when there is none.
    std::string header(const std::string& name) const;
    // Every line of that name, in the order received.
    std::vector<std::string> headerValues(const std::string& name) const;
    // The first parameter of that name; empty when there is none.
    std::string param(const std::string& name) const;
};
