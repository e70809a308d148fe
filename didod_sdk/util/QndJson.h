#pragma once
// The JSON document of node-definition text and the helpers every definition reader shares.
// Readers check the kind of each value before reading it, so no JSON exception leaves them.
#include <vector>

#include <nlohmann/json.hpp>

#include "hv_core/text/String.h"

namespace hv::didod_sdk::impl {

using Json = nlohmann::json;

// Removes comments from library text and parses what is left as strict JSON. On a syntax
// error out is null and error holds the JSON reader's description.
bool parseQndJson(const hv::String& text, Json& out, hv::String& error);

// The JSON type name of a value: "null", "object", "array", "string", "boolean", "number".
inline const char* jsonTypeName(const Json& value) { return value.type_name(); }
// True when the value is an object with a member of that key whose value is not null.
bool jsonHas(const Json& value, const char* key);
// The member of an object, or null when the value is no object or has no such member.
const Json* jsonMember(const Json& value, const char* key);
// The text of a JSON string; empty for any other kind.
hv::String jsonString(const Json& value);
hv::String toHvString(const std::string& text);
// The member names of an object in byte order (the order definitions are read in).
std::vector<hv::String> sortedMemberNames(const Json& object);

// Errors of the readers are logged as "QND: <message>."; warnings as their text alone.
void qndError(const char* format, ...) __attribute__((format(printf, 1, 2)));
void qndWarning(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Nesting limit of object inputs, layouts and inheritance chains.
constexpr int kMaxDefNesting = 256;

} // namespace hv::didod_sdk::impl
