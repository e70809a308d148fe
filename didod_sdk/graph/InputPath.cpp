#include "didod_sdk/graph/InputPath.h"

#include "hv_core/log/Log.h"

namespace hv::didod_sdk::impl {

hv::ds::Vector<InputPathPart> splitInputPath(const hv::String& path)
{
    hv::ds::Vector<InputPathPart> parts;
    const unsigned long n = path.len();
    const char* text = path.buf();
    unsigned long start = 0;
    unsigned long p = 0;
    while (p < n) {
        const char c = text[p];
        if ((c == '.' || c == '[') && p > start) {
            InputPathPart part;
            part.name = path.substring(start, p - start);
            part.kind = parts.size == 0
                ? InputPathPart::First
                : (c == '.' ? InputPathPart::BeforeDot : InputPathPart::BeforeBracket);
            parts.push_back(part);
            start = p + 1;
            p = start;
            continue;
        }
        if (c == ']') {
            InputPathPart part;
            // The element text starts at the character that ended the previous part.
            if (start > 0) part.name = path.substring(start - 1, p - start + 2);
            const hv::String inner = part.name.trimChars("[", "]");
            if (inner == "*") {
                part.index = InputPathPart::AnyIndex;
            } else {
                // Digits only (no sign), and no more than a signed 64-bit index can hold.
                unsigned long digits = 0;
                for (unsigned long i = 0; i < inner.len(); ++i)
                    digits += hv::String::isDigit(inner[i]) ? 1 : 0;
                long value = 0;
                if (start > 0 && digits == inner.len() && digits <= 18 && hv::String::parse(inner, value)) {
                    part.index = value;
                } else {
                    hv::logError("Invalid element index in path: %s", path.buf());
                    part.index = InputPathPart::InvalidIndex;
                }
            }
            unsigned long next = p + 1;
            if (next < n && text[next] == '.') {
                part.kind = InputPathPart::BeforeDot;
                ++next;
            } else if (next < n && text[next] == '[') {
                // An element of an array of arrays: the next index follows at once.
                part.kind = InputPathPart::BeforeBracket;
                ++next;
            } else {
                part.kind = InputPathPart::Last;
            }
            parts.push_back(part);
            start = next;
            p = next;
            continue;
        }
        ++p;
    }
    if (start < n) {
        InputPathPart part;
        part.name = path.substring(start, n - start);
        part.kind = InputPathPart::Last;
        parts.push_back(part);
    }
    return parts;
}

} // namespace hv::didod_sdk::impl
