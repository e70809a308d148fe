// Escaping for quoted text and comment stripping.
#include "hv_core/text/ScratchText.h"
#include "hv_core/text/String.h"

namespace hv {

String String::escape() const
{
    if (isEmpty()) return String();
    impl::ScratchText out(2 * len() + 1);
    for (const char* p = buf(); *p; ++p) {
        if (*p == '"' || *p == '\\') out.append('\\');
        out.append(*p);
    }
    return out.take();
}

String String::unescape() const
{
    if (isEmpty()) return String();
    impl::ScratchText out(len() + 1);
    for (const char* p = buf(); *p; ++p) {
        if (*p == '\\' && (p[1] == '\\' || p[1] == '"')) ++p;
        out.append(*p);
    }
    return out.take();
}

String String::escapeHex(bool nonPrintable, bool) const
{
    if (isEmpty()) return String();
    static const char kDigits[] = "0123456789ABCDEF";
    impl::ScratchText out(4 * len() + 1);
    for (const char* p = buf(); *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        const bool always = c == '\\' || c == '\n' || c == '\r' || c == '"';
        if (always || (nonPrintable && (c < 0x20 || c > 0x7E))) {
            const char e[4] = {'\\', 'x', kDigits[c >> 4], kDigits[c & 15]};
            out.append(e, 4);
        } else {
            out.append(*p);
        }
    }
    return out.take();
}

String String::unescapeHex() const
{
    if (isEmpty()) return String();
    impl::ScratchText out(len() + 1);
    for (const char* p = buf(); *p; ++p) {
        if (p[0] == '\\' && p[1] == 'x') {
            if (isHexDigit(p[2]) && isHexDigit(p[3])) {
                const char byte = static_cast<char>(toHexDigit(p[2]) * 16 + toHexDigit(p[3]));
                if (byte == '\0') break; // a string ends at its first NUL
                out.append(byte);
                p += 3;
            } else {
                out.append('X');
            }
            continue;
        }
        out.append(*p);
    }
    return out.take();
}

String String::stripComments() const
{
    if (isEmpty()) return String();
    impl::ScratchText out(2 * len() + 1);
    const char* p = buf();
    const char* end = p + len();
    bool quoted = false;
    while (p < end) {
        const char c = *p;
        if (!quoted) {
            if (c == '/' && p + 1 < end && p[1] == '/') {
                while (p < end && *p != '\r' && *p != '\n') ++p;
                continue;
            }
            if (c == '/' && p + 1 < end && p[1] == '*') {
                const char* q = p + 1; // the closing search starts at the opening asterisk
                while (q + 1 < end && !(q[0] == '*' && q[1] == '/')) ++q;
                p = q + 1 < end ? q + 2 : end;
                continue;
            }
            if (c == '"') quoted = true;
            out.append(c);
            ++p;
            continue;
        }
        if (c == '"') {
            quoted = false;
            out.append(c);
            ++p;
        } else if (c == '\r' || c == '\n') {
            out.append("\\n", 2);
            p += (c == '\r' && p + 1 < end && p[1] == '\n') ? 2 : 1;
        } else {
            out.append(isPrintable(c) ? c : ' ');
            ++p;
        }
    }
    return out.take();
}

} // namespace hv
