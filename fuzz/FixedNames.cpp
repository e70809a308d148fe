// Linked into every fuzz target: the process id is fixed, and so are the names of the temporary
// files and folders made from a template. The code under test writes its id into names (an
// archive's expansion folder) and walks the paths it makes, so with an id of four digits on one run
// and five on the next the same inputs would reach other counts; the random letters that take the
// place of "XXXXXX" differ on every run as well. Each name is the first free one of a fixed
// sequence. The working folder is "/proc/self/cwd", in the answers of getcwd and realpath alike:
// the code under test makes relative paths absolute (a stage names its layers by absolute path,
// paths are made canonical) and walks them, so a tree of a longer path would reach other counts;
// that link names the real folder to every call that opens a path. These definitions in the executable take the place of the C library's for the program
// and the libraries it loads, libFuzzer's own temporary files (fork and merge modes) included; the
// sanitizers and the scratch folder (fuzz/FuzzScratch.h) read the real id by system call.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>

namespace {

constexpr pid_t kFixedPid = 4242;

// Fills the six "X" before the last suffix bytes of the template with the first name that make()
// creates (it answers a descriptor or 0 on success, -1 with errno set otherwise).
template <class Make>
int firstFree(char* tmpl, size_t suffix, Make&& make)
{
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    const size_t n = std::strlen(tmpl);
    if (n < 6 + suffix || std::memcmp(tmpl + n - suffix - 6, "XXXXXX", 6) != 0) {
        errno = EINVAL;
        return -1;
    }
    char* x = tmpl + n - suffix - 6;
    for (unsigned long k = 0; k < 100000; ++k) {
        unsigned long v = k;
        for (int i = 5; i >= 0; --i, v /= 62) x[i] = digits[v % 62];
        const int r = make(tmpl);
        if (r >= 0 || errno != EEXIST) return r;
    }
    errno = EEXIST;
    return -1;
}

int openFirstFree(char* tmpl, size_t suffix, int flags)
{
    flags = (flags & ~O_ACCMODE) | O_RDWR | O_CREAT | O_EXCL;
    return firstFree(tmpl, suffix, [flags](const char* p) { return ::open(p, flags, 0600); });
}

constexpr char kCwd[] = "/proc/self/cwd";

} // namespace

extern "C" {

pid_t getpid() noexcept { return kFixedPid; }

char* getcwd(char* buf, size_t size) noexcept
{
    if (buf && size < sizeof kCwd) {
        errno = size == 0 ? EINVAL : ERANGE;
        return nullptr;
    }
    if (!buf) {
        buf = static_cast<char*>(::malloc(size > sizeof kCwd ? size : sizeof kCwd));
        if (!buf) {
            errno = ENOMEM;
            return nullptr;
        }
    }
    std::memcpy(buf, kCwd, sizeof kCwd);
    return buf;
}

// The C library's answer, with the real working folder at its start written as getcwd's.
char* realpath(const char* path, char* resolved) noexcept
{
    using Real = char* (*)(const char*, char*);
    static const Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "realpath"));
    char* out = real ? real(path, resolved) : nullptr;
    char cwd[PATH_MAX];
    if (!out || ::syscall(SYS_getcwd, cwd, sizeof cwd) < 0) return out;
    const size_t n = std::strlen(cwd), length = std::strlen(out);
    const size_t fixed = sizeof kCwd - 1;
    if (n <= 1 || std::strncmp(out, cwd, n) != 0 || (out[n] != '/' && out[n] != '\0')) return out;
    if (length - n + fixed >= PATH_MAX) return out;
    if (!resolved && n < fixed) {
        char* grown = static_cast<char*>(::realloc(out, length - n + fixed + 1));
        if (!grown) return out;
        out = grown;
    }
    std::memmove(out + fixed, out + n, length - n + 1);
    std::memcpy(out, kCwd, fixed);
    return out;
}

int mkstemp(char* tmpl) { return openFirstFree(tmpl, 0, 0); }

int mkstemps(char* tmpl, int suffix)
{
    return suffix < 0 ? (errno = EINVAL, -1) : openFirstFree(tmpl, size_t(suffix), 0);
}

int mkostemp(char* tmpl, int flags) { return openFirstFree(tmpl, 0, flags); }

int mkostemps(char* tmpl, int suffix, int flags)
{
    return suffix < 0 ? (errno = EINVAL, -1) : openFirstFree(tmpl, size_t(suffix), flags);
}

char* mkdtemp(char* tmpl) noexcept
{
    return firstFree(tmpl, 0, [](const char* p) { return ::mkdir(p, 0700); }) == 0 ? tmpl : nullptr;
}
}
