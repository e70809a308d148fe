// Inlined icon text is made inert: it comes from definition files and icon folders.
#include <string>

#include "didod_sdk/defs/NodeHelp.h"

namespace hv::didod_sdk::impl {

namespace {

std::string lower(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c + 32);
    return s;
}

bool isNameChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'
        || c == ':' || c == '.';
}

// End of the tag that starts at i (the position after its '>'), quotes respected.
size_t tagEnd(const std::string& s, size_t i)
{
    char quote = 0;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'')
            quote = c;
        else if (c == '>')
            return i + 1;
    }
    return s.size();
}

bool dropped(const std::string& name) { return name == "script" || name == "foreignobject"; }

// The tag with "on..." attributes and non-fragment references removed.
std::string cleanTag(const std::string& tag)
{
    std::string out;
    size_t i = 1;
    out += '<';
    while (i < tag.size() && (isNameChar(tag[i]) || tag[i] == '/')) out += tag[i++];
    while (i < tag.size()) {
        const char c = tag[i];
        if (!isNameChar(c)) {
            out += c;
            ++i;
            continue;
        }
        size_t n = i;
        while (n < tag.size() && isNameChar(tag[n])) ++n;
        const std::string name = lower(tag.substr(i, n - i));
        size_t v = n;
        while (v < tag.size() && (tag[v] == ' ' || tag[v] == '\t' || tag[v] == '\r' || tag[v] == '\n')) ++v;
        std::string value;
        size_t end = n;
        if (v < tag.size() && tag[v] == '=') {
            ++v;
            while (v < tag.size() && (tag[v] == ' ' || tag[v] == '\t' || tag[v] == '\r' || tag[v] == '\n'))
                ++v;
            if (v < tag.size() && (tag[v] == '"' || tag[v] == '\'')) {
                const char q = tag[v];
                size_t close = tag.find(q, v + 1);
                if (close == std::string::npos) close = tag.size() - 1;
                value = tag.substr(v + 1, close - v - 1);
                end = close + 1;
            } else {
                size_t e = v;
                while (e < tag.size() && tag[e] != ' ' && tag[e] != '>' && tag[e] != '/' && tag[e] != '\t')
                    ++e;
                value = tag.substr(v, e - v);
                end = e;
            }
        }
        const bool isHref
            = name == "href" || (name.size() > 5 && name.compare(name.size() - 5, 5, ":href") == 0);
        size_t first = value.find_first_not_of(" \t\r\n");
        const bool fragment = first != std::string::npos && value[first] == '#';
        if (!(name.rfind("on", 0) == 0) && !(isHref && !fragment))
            out += tag.substr(i, end - i);
        else
            while (!out.empty()
                && (out.back() == ' ' || out.back() == '\t' || out.back() == '\r' || out.back() == '\n'))
                out.pop_back();
        i = end;
    }
    return out;
}

} // namespace

hv::String sanitizeSvgText(const hv::String& svg)
{
    const std::string s(svg.buf(), svg.len());
    std::string out;
    size_t i = 0;
    while (i < s.size()) {
        const size_t open = s.find('<', i);
        if (open == std::string::npos) {
            out += s.substr(i);
            break;
        }
        out += s.substr(i, open - i);
        if (s.compare(open, 4, "<!--") == 0) {
            size_t close = s.find("-->", open + 4);
            close = close == std::string::npos ? s.size() : close + 3;
            out += s.substr(open, close - open);
            i = close;
            continue;
        }
        if (s.compare(open, 9, "<![CDATA[") == 0) {
            size_t close = s.find("]]>", open + 9);
            i = close == std::string::npos ? s.size() : close + 3;
            continue;
        }
        const size_t end = tagEnd(s, open + 1);
        const std::string tag = s.substr(open, end - open);
        size_t n = 1;
        const bool closing = n < tag.size() && tag[n] == '/';
        if (closing) ++n;
        size_t e = n;
        while (e < tag.size() && isNameChar(tag[e])) ++e;
        const std::string name = lower(tag.substr(n, e - n));
        if (dropped(name)) {
            const bool selfClosed = tag.size() >= 2 && tag[tag.size() - 2] == '/';
            i = end;
            if (!closing && !selfClosed) {
                // Skip to the matching end tag, nested ones included.
                int depth = 1;
                const std::string ls = lower(s);
                while (depth > 0 && i < s.size()) {
                    const size_t next = ls.find("<", i);
                    if (next == std::string::npos) {
                        i = s.size();
                        break;
                    }
                    const size_t after = tagEnd(s, next + 1);
                    if (ls.compare(next, 2 + name.size(), "</" + name) == 0)
                        --depth;
                    else if (ls.compare(next, 1 + name.size(), "<" + name) == 0 && s[after - 2] != '/')
                        ++depth;
                    i = after;
                }
            }
            continue;
        }
        if (tag.size() > 1 && (tag[1] == '?' || tag[1] == '!'))
            out += tag;
        else
            out += cleanTag(tag);
        i = end;
    }
    return hv::String(out.c_str(), out.size());
}

} // namespace hv::didod_sdk::impl
