#pragma once

#include <regex>
#include <string>

namespace hvtest {

// A text or binary scene file with the time of its write blanked: two writes of one scene a second
// apart differ only there.
inline std::string withoutWriteTime(const std::string& scene)
{
    static const std::regex stamp("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}[+-][0-9]{4}");
    return std::regex_replace(scene, stamp, "TIME");
}

} // namespace hvtest
