// Field extraction from server JSON: each operation reads one named member of
// an object into a typed target and says whether it found a usable value. A
// missing member, a member of another kind, null, or a value that is not an
// object is an ordinary outcome: the result is false (or the target stays
// untouched) and nothing throws.
#pragma once

#include "core/runtime/ObjectType.h"

#include <string>
#include <vector>

namespace web::json {
class value;
}

namespace teliq {
class guid;
}

namespace AdapterExtractUtilities {

// Integer members only. True when the member is an integer that fits the
// target, which then receives it; a fraction, an exponent or a value out of
// the target's range gives false and leaves the target untouched.
// Instantiated for int, long, long long, unsigned long and unsigned long long.
template <class T> bool extract(const web::json::value& json, const std::string& key, T& out);

// Unsigned 32-bit: a non-negative integer that fits 32 bits, never cut down.
bool extract(const web::json::value& json, const std::string& key, unsigned int& out);

// A string member parsed as a guid; text that is no guid gives the null guid and true.
bool extract(const web::json::value& json, const std::string& key, teliq::guid& out);
bool extract(const web::json::value& json, const std::string& key, std::string& out);
// Appends the string elements of an array member in order, skipping the others.
bool extract(const web::json::value& json, const std::string& key, std::vector<std::string>& out);

// A non-negative integer member is taken as it is; a string member is read as
// ISO-8601 time text (an unreadable text sets -1 and gives false).
bool extractTime(const web::json::value& json, const std::string& key, long& out);

// The compact JSON text of any member but null.
void extractJson(const web::json::value& json, const std::string& key, std::string& out);

// The "objectType" member of an activity object; NONE (and a Debug line) when it is unknown.
bool extract(const web::json::value& json, transport::ObjectType& type);

} // namespace AdapterExtractUtilities
