#pragma once

#include <string>
#include <vector>

// The statements of a script of several, each without its closing ";". A ";"
// ends a statement only outside a "--" or "/* */" comment, a '...' literal (''
// stands for one quote inside it), a "..." identifier ("" likewise) and a
// PostgreSQL $tag$...$tag$ body. Statements holding nothing but comments are left
// out. Throws DatabaseError for a literal, identifier, body or comment that does
// not end.
namespace SqlScript {
std::vector<std::string> statements(const std::string& script);
}
