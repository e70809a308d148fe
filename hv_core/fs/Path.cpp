#include "hv_core/fs/Path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "hv_core/os/Error.h"

namespace hv {

namespace {

bool isWs(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool isSep(char c) { return c == '/' || c == '\\'; }

std::string_view trimmed(std::string_view s)
{
    size_t b = 0, e = s.size();
    while (b < e && isWs(s[b])) ++b;
    while (e > b && isWs(s[e - 1])) --e;
    return s.substr(b, e - b);
}

std::string_view sv(const String& s) { return std::string_view(s.buf(), s.len()); }
String str(std::string_view s) { return s.empty() ? String() : String(s.data(), s.size()); }

// Trimmed, backslashes turned into "/", every run of "/" collapsed to one.
std::string normalizeText(std::string_view text)
{
    std::string_view t = trimmed(text);
    std::string out;
    out.reserve(t.size());
    for (char c : t) {
        if (c == '\\') c = '/';
        if (c == '/' && !out.empty() && out.back() == '/') continue;
        out.push_back(c);
    }
    return out;
}

std::vector<std::string> splitComponents(std::string_view norm)
{
    std::vector<std::string> parts;
    size_t i = 0;
    while (i < norm.size()) {
        size_t j = norm.find('/', i);
        if (j == std::string_view::npos) j = norm.size();
        if (j > i) parts.emplace_back(norm.substr(i, j - i));
        i = j + 1;
    }
    return parts;
}

std::string joinTexts(const std::vector<std::string_view>& parts)
{
    std::string acc;
    for (std::string_view part : parts) {
        if (acc.empty()) {
            acc = normalizeText(part);
            continue;
        }
        std::string a = normalizeText(acc);
        std::string b = normalizeText(part);
        if (a.empty()) {
            acc = b;
        } else if (!b.empty()) {
            while (!a.empty() && isSep(a.back())) a.pop_back();
            size_t k = 0;
            while (k < b.size() && isSep(b[k])) ++k;
            acc = a + "/" + b.substr(k);
        } else {
            acc = a;
        }
    }
    return normalizeText(acc);
}

// The real path (and, given st, the state) of an existing entry from one look-up of its name: the
// entry opened for its path alone (O_PATH), named by the system (/proc/self/fd) and examined through
// the descriptor, where realpath(3) looks every component up again (dear on a FUSE drive). False
// where the name reaches nothing or the system cannot name the entry (no /proc, or it was removed).
bool examineOnce(const std::string& norm, std::string& real, struct stat* st)
{
    const int fd = ::open(norm.c_str(), O_PATH | O_CLOEXEC);
    if (fd < 0) return false;
    char link[32];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char buf[PATH_MAX];
    const ssize_t n = ::readlink(link, buf, sizeof buf);
    const bool stated = !st || ::fstat(fd, st) == 0;
    ::close(fd);
    if (n <= 0 || size_t(n) >= sizeof buf || buf[0] != '/' || !stated) return false;
    real.assign(buf, size_t(n));
    constexpr std::string_view kRemoved = " (deleted)";
    return !(real.size() >= kRemoved.size()
        && std::string_view(real).substr(real.size() - kRemoved.size()) == kRemoved);
}

std::string canonicalText(std::string_view text)
{
    if (text.empty()) return std::string();
    std::string norm = normalizeText(text);
    std::string real;
    if (examineOnce(norm, real, nullptr)) {
        os::clearCurrentError();
        return real;
    }
    os::clearCurrentError();
    char* resolved = ::realpath(norm.c_str(), nullptr);
    os::captureCurrentError(String("canonical"));
    std::string out;
    if (resolved) {
        out = resolved;
        ::free(resolved);
    }
    return out;
}

} // namespace

namespace impl {

class Path : public RefCounted {
public:
    Path(const hv::String& text, bool examine);

    int32_t kind = 0;
    bool examined = false;
    hv::String input;
    hv::String normalized;
    hv::String canonical;
    hv::StringVector components;
    hv::String root;
    hv::String directory;
    hv::String name;
    hv::String extension;
    bool unc = false;
    bool rootFlag = false;
    bool rooted = false;
    hv::String server;
    hv::String share;
    bool statRead = false;
    bool regular = false;
    uint64_t size = 0;
    int64_t mtime = 0;
    int64_t ctime = 0;
    int64_t atime = 0;
    fs::FileStamp stamp;
    os::ErrorRecord error;
};

Path::Path(const hv::String& text, bool examine) : examined(examine)
{
    if (text.len() == 0) return;
    input = text;
    std::string_view in = sv(text);
    std::string_view tin = trimmed(in);
    unc = tin.size() >= 2 && isSep(tin[0]) && isSep(tin[1]);
    std::string norm = normalizeText(in);
    normalized = str(norm);
    rootFlag = norm == "/";
    rooted = !norm.empty() && norm[0] == '/';
    if (rooted) root = hv::String("/");

    if (examine) {
        struct stat st { };
        std::string real;
        if (examineOnce(norm, real, &st)) {
            canonical = str(real);
            os::clearCurrentError();
            statRead = true;
        } else {
            canonical = str(canonicalText(norm));
            os::clearCurrentError();
            statRead = ::stat(norm.c_str(), &st) == 0;
        }
        os::captureCurrentError(hv::String("Path"));
        error = os::currentError();
        if (statRead) {
            mtime = st.st_mtim.tv_sec;
            ctime = st.st_ctim.tv_sec;
            atime = st.st_atim.tv_sec;
            stamp = fs::FileStamp::of(st);
            if (S_ISDIR(st.st_mode)) {
                kind = 2;
            } else {
                kind = 1;
                regular = S_ISREG(st.st_mode);
                size = uint64_t(st.st_size);
            }
        }
    }

    std::vector<std::string> parts = splitComponents(norm);
    for (const std::string& c : parts) components.push_back(str(c));
    if (parts.empty()) return;

    size_t first = 0;
    if (unc && parts.size() >= 2) {
        server = str(parts[0]);
        share = str(parts[1]);
        first = 2;
    }
    if (first >= parts.size()) return;
    size_t last = parts.size();
    if (kind != 2) {
        std::string nm = parts[last - 1];
        --last;
        size_t dot = nm.rfind('.');
        if (dot != std::string::npos && nm[0] != '.') {
            extension = str(std::string_view(nm).substr(dot + 1));
            nm.resize(dot);
        }
        name = str(nm);
    }
    if (last > first) {
        std::string d;
        for (size_t i = first; i < last; ++i) {
            if (i > first) d += '/';
            d += parts[i];
        }
        d = normalizeText(d);
        if (rooted) d = "/" + d;
        directory = str(d);
    } else if (rooted && !unc) {
        directory = hv::String("/");
    }
}

} // namespace impl

Path::Path() : RefersTo<IRefCounted>(new impl::Path(String(), true)) { }
Path::Path(const String& text, bool examine) : RefersTo<IRefCounted>(new impl::Path(text, examine)) { }
Path::Path(const char* text, bool examine) : RefersTo<IRefCounted>(new impl::Path(String(text), examine)) { }
Path::~Path() { }

const impl::Path* Path::p() const { return static_cast<const impl::Path*>(m_impl); }

int32_t Path::type() const { return p()->kind; }
String Path::input() const { return p()->input; }
String Path::normalized() const { return p()->normalized; }
String Path::canonical() const { return p()->canonical; }
StringVector Path::components() const { return p()->components; }
String Path::root() const { return p()->root; }
String Path::server() const { return p()->server; }
String Path::share() const { return p()->share; }
bool Path::isUnc() const { return p()->unc; }
bool Path::isRoot() const { return p()->rootFlag; }
bool Path::hasRoot() const { return p()->rooted; }
bool Path::statOK() const { return p()->statRead; }
uint64_t Path::size() const { return p()->size; }
int64_t Path::mtime() const { return p()->mtime; }
int64_t Path::ctime() const { return p()->ctime; }
int64_t Path::atime() const { return p()->atime; }
fs::FileStamp Path::stamp() const { return p()->stamp; }
os::ErrorRecord Path::info() const { return p()->error; }

bool Path::isEmpty() const { return p()->input.len() == 0; }

String Path::file(bool withExt) const
{
    if (withExt && p()->extension.len() > 0) return p()->name + "." + p()->extension;
    return p()->name;
}

String Path::ext(bool withDot) const
{
    if (!withDot) return p()->extension;
    if (p()->extension.len() == 0) return String();
    return String(".") + p()->extension;
}

String Path::dir() const
{
    if (!p()->unc) return p()->directory;
    std::vector<std::string_view> parts {sv(p()->server)};
    if (p()->share.len() > 0) parts.push_back(sv(p()->share));
    if (p()->directory.len() > 0) parts.push_back(sv(p()->directory));
    return str("//" + joinTexts(parts));
}

String Path::stripExt() const { return join(dir(), file(false)); }

bool Path::hasExt(const String& e) const
{
    std::string_view t = trimmed(sv(e));
    bool withDot = !t.empty() && t[0] == '.';
    return ext(withDot).compareNoCase(str(t)) == 0;
}

bool Path::isAbs() const { return p()->normalized == p()->canonical; }
bool Path::isRel() const { return !isAbs(); }
bool Path::isDir() const { return p()->kind == 2; }

bool Path::isFile() const
{
    if (p()->examined) return p()->statRead && p()->kind == 1;
    return p()->name.len() > 0 && p()->extension.len() > 0;
}

bool Path::exists() const { return p()->statRead; }
bool Path::isRegularFile() const { return p()->examined && p()->statRead && p()->regular; }
bool Path::dirExists() const { return Path(dir(), true).isDir(); }
String Path::toPosix() const { return p()->normalized; }

String Path::toWin32() const
{
    std::string s(sv(p()->normalized));
    for (char& c : s)
        if (c == '/') c = '\\';
    return str(s);
}

String Path::normalize(const String& text) { return str(normalizeText(sv(text))); }
String Path::canonical(const String& text) { return str(canonicalText(sv(text))); }

String Path::join(const StringVector& parts)
{
    std::vector<std::string_view> v;
    v.reserve(parts.size());
    for (size_t i = 0; i < parts.size(); ++i) v.push_back(sv(parts[i]));
    return str(joinTexts(v));
}

bool Path::isUnc(const String& text)
{
    std::string_view t = trimmed(sv(text));
    return t.size() >= 2 && isSep(t[0]) && isSep(t[1]);
}

bool Path::isRoot(const String& text) { return trimmed(sv(text)) == "/"; }

bool Path::hasRoot(const String& text)
{
    std::string_view t = trimmed(sv(text));
    return !t.empty() && t[0] == '/';
}

String Path::root(const String& text) { return hasRoot(text) ? String("/") : String(); }

bool Path::isRel(const String& text)
{
    std::string_view t = trimmed(sv(text));
    return !t.empty() && t[0] != '/';
}

bool Path::isAbs(const String& text) { return !isRel(text); }
String Path::dir(const String& text, bool examine) { return Path(text, examine).dir(); }
String Path::file(const String& text, bool examine, bool withExt)
{
    return Path(text, examine).file(withExt);
}
String Path::ext(const String& text, bool withDot) { return Path(text, false).ext(withDot); }
String Path::stripExt(const String& text) { return Path(text, false).stripExt(); }

String Path::changeExt(const String& path, const String& ext)
{
    String e = ext;
    if (e.len() == 0 || e.buf()[0] != '.') e = String(".") + e;
    if (path.len() == 0) return e;
    return normalize(join(dir(path, false), file(path, false, false) + e));
}

bool Path::isDir(const String& text, bool examine) { return Path(text, examine).isDir(); }
bool Path::isFile(const String& text, bool examine) { return Path(text, examine).isFile(); }
bool Path::exists(const String& text) { return Path(text, true).exists(); }
uint64_t Path::size(const String& text) { return Path(text, true).size(); }
int64_t Path::mtime(const String& text) { return Path(text, true).mtime(); }
int64_t Path::ctime(const String& text) { return Path(text, true).ctime(); }
int64_t Path::atime(const String& text) { return Path(text, true).atime(); }

String Path::quote(const String& text, bool on)
{
    if (!on) return text;
    std::string s(sv(text));
    if (s.empty() || s.front() != '\'') s.insert(s.begin(), '\'');
    if (s.size() < 2 || s.back() != '\'') s.push_back('\'');
    return str(s);
}

String Path::unquote(const String& text)
{
    std::string_view s = sv(text);
    size_t b = 0, e = s.size();
    auto q = [](char c) { return c == '\'' || c == '"'; };
    while (b < e && q(s[b])) ++b;
    while (e > b && q(s[e - 1])) --e;
    return str(s.substr(b, e - b));
}

} // namespace hv
