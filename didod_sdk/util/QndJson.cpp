#include "didod_sdk/util/QndJson.h"

#include <algorithm>
#include <cstdarg>
#include <new>

#include "hv_core/log/Log.h"
#include "hv_core/os/Failures.h"

namespace hv::didod_sdk::impl {

bool parseQndJson(const hv::String& text, Json& out, hv::String& error)
{
    const hv::String stripped = text.stripComments();
    out = Json();
    try {
        out = Json::parse(stripped.buf(), stripped.buf() + stripped.len());
        return true;
    } catch (const Json::exception& e) {
        out = Json();
        error = hv::String(e.what());
        return false;
    } catch (const std::bad_alloc&) {
        out = Json();
        char text[256];
        error = hv::String(hv::os::outOfMemoryText(text, sizeof text, "the definitions cannot be parsed"));
        return false;
    } catch (const std::exception& e) {
        out = Json();
        error = hv::String(e.what());
        return false;
    }
}

bool jsonHas(const Json& value, const char* key)
{
    const Json* member = jsonMember(value, key);
    return member && !member->is_null();
}

const Json* jsonMember(const Json& value, const char* key)
{
    if (!value.is_object()) return nullptr;
    auto it = value.find(key);
    return it == value.end() ? nullptr : &*it;
}

hv::String toHvString(const std::string& text)
{
    return text.empty() ? hv::String() : hv::String(text.c_str(), text.size());
}

std::vector<hv::String> sortedMemberNames(const Json& object)
{
    std::vector<hv::String> names;
    for (auto it = object.begin(); it != object.end(); ++it) names.push_back(toHvString(it.key()));
    std::sort(names.begin(), names.end());
    return names;
}

hv::String jsonString(const Json& value)
{
    return value.is_string() ? toHvString(value.get_ref<const std::string&>()) : hv::String();
}

void qndError(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const hv::String text = hv::String::formatv(format, args);
    va_end(args);
    hv::logError("QND: %s.", text.buf());
}

void qndWarning(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const hv::String text = hv::String::formatv(format, args);
    va_end(args);
    hv::logMessage(hv::LogType::Warning, text);
}

} // namespace hv::didod_sdk::impl
