#pragma once
// The line and field split of the spectral text formats, over the bytes without copies: lines end
// at line feeds (empty ones skipped), fields are runs between blanks and tabs, each trimmed of
// carriage returns (a field of carriage returns alone is an empty field).
#include <string_view>

namespace hv::didod_nodes {

struct TextFields {
    static constexpr int kKept = 3;
    std::string_view line;         // the line without its line feed
    std::string_view field[kKept]; // the first fields
    unsigned long count = 0;       // every field of the line
};

// Calls visit(const TextFields&) for every non-empty line, in order; visit returns false to stop.
template <class Visit>
void forEachTextLine(std::string_view text, Visit&& visit)
{
    std::string_view::size_type at = 0;
    while (at < text.size()) {
        std::string_view::size_type end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        TextFields f;
        f.line = text.substr(at, end - at);
        at = end + 1;
        if (f.line.empty()) continue;
        std::string_view::size_type i = 0;
        while (i < f.line.size()) {
            while (i < f.line.size() && (f.line[i] == ' ' || f.line[i] == '\t')) ++i;
            if (i == f.line.size()) break;
            std::string_view::size_type j = i;
            while (j < f.line.size() && f.line[j] != ' ' && f.line[j] != '\t') ++j;
            std::string_view piece = f.line.substr(i, j - i);
            while (!piece.empty() && piece.front() == '\r') piece.remove_prefix(1);
            while (!piece.empty() && piece.back() == '\r') piece.remove_suffix(1);
            if (f.count < TextFields::kKept) f.field[f.count] = piece;
            ++f.count;
            i = j;
        }
        if (!visit(f)) return;
    }
}

} // namespace hv::didod_nodes

#include "hv_core/text/String.h"

namespace hv::didod_nodes {

// hv::String::parse of a field.
inline bool parseField(std::string_view field, double& out)
{
    return !field.empty() && hv::String::parse(hv::String(field.data(), field.size()), out);
}

} // namespace hv::didod_nodes
