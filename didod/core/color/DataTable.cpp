#include "didod/core/color/DataTable.h"

#include <charconv>

#include "hv_core/log/Log.h"

namespace hv::didod {

std::vector<double> parseNumberTable(std::string const& text, char const* name, size_t expected)
{
    std::vector<double> out;
    out.reserve(expected);
    char const* p = text.c_str();
    char const* stop = p + text.size();
    while (*p) {
        if (*p == '#') {
            while (*p && *p != '\n') ++p;
            continue;
        }
        if (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') {
            ++p;
            continue;
        }
        double v = 0;
        auto [end, ec] = std::from_chars(p, stop, v);
        if (ec != std::errc() || end == p) {
            logError("Embedded table %s holds a malformed number.", name);
            return {};
        }
        out.push_back(v);
        p = end;
    }
    if (out.size() != expected) {
        logError("Embedded table %s holds %zu numbers, expected %zu.", name, out.size(), expected);
        return {};
    }
    return out;
}

} // namespace hv::didod
