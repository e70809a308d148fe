#include "hv_core/fs/AtomicSave.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <utility>

#include "hv_core/fs/Fs.h"
#include "hv_core/fs/Path.h"

namespace hv::fs {

namespace {

constexpr size_t kMostTargetBytes = 64;

// The stem split after the target's folder (with its '/'): the name's start is the second part.
std::pair<std::string, std::string> stemParts(const String& target)
{
    const std::string path(target.buf(), target.len());
    const size_t slash = path.rfind('/');
    const size_t at = slash == std::string::npos ? 0 : slash + 1;
    const std::string name = path.substr(at);
    size_t keep = std::min(name.size(), kMostTargetBytes);
    // Never half a UTF-8 character: back off over continuation bytes.
    while (keep > 0 && keep < name.size() && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
    return {path.substr(0, at), name.substr(0, keep) + ".didod-save-"};
}

} // namespace

String saveTemporaryStem(const String& target)
{
    const auto [folder, start] = stemParts(target);
    return String((folder + start).c_str());
}

int makeSaveTemporary(const String& target, const String& suffix, String& made)
{
    const auto [folder, start] = stemParts(target);
    removeLeftovers(Path::dir(target, false), String(start.c_str()), 0);
    std::string pattern = folder + start + std::to_string(::getpid()) + "-XXXXXX";
    const std::string end(suffix.buf(), suffix.len());
    pattern += end;
    const int fd = ::mkostemps(pattern.data(), int(end.size()), O_CLOEXEC);
    const int code = errno;
    made = String(pattern.c_str());
    errno = code;
    return fd;
}

AtomicSave::AtomicSave(const String& target, const String& suffix) : m_target(target)
{
    // A device or a pipe is never replaced; a folder in the way fails at the move.
    struct stat st { };
    const bool folder = ::stat(target.buf(), &st) == 0 && S_ISDIR(st.st_mode);
    if (!folder && !canReplaceWithFile(target)) {
        m_temp = target;
        errno = EINVAL;
        return;
    }
    const int fd = makeSaveTemporary(target, suffix, m_temp);
    if (fd >= 0) {
        m_listed.list(m_temp);
        ::close(fd);
        m_made = true;
    }
}

AtomicSave::~AtomicSave()
{
    if (m_made && !m_committed) ::unlink(m_temp.buf());
}

namespace {

// Flushes the file's data to the disk: a full disk or a failed device shows here at the latest.
bool flushToDisk(const String& path)
{
    const int fd = ::open(path.buf(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    const int code = errno;
    ::close(fd);
    errno = code;
    return ok;
}

} // namespace

bool AtomicSave::write(const void* data, uint64_t size)
{
    if (!m_made || m_committed) return false;
    const int fd = ::open(m_temp.buf(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) return false;
    const char* at = static_cast<const char*>(data);
    uint64_t left = data ? size : 0;
    bool ok = left == size;
    while (ok && left > 0) {
        const ssize_t n = ::write(fd, at, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = ENOSPC;
            ok = false;
            break;
        }
        at += n;
        left -= uint64_t(n);
    }
    struct stat st { };
    if (ok && ::fsync(fd) != 0) ok = false;
    if (ok && (::fstat(fd, &st) != 0 || uint64_t(st.st_size) != size)) {
        if (errno == 0) errno = EIO;
        ok = false;
    }
    const int code = errno;
    if (::close(fd) != 0 && ok) return false;
    errno = code;
    return ok;
}

bool AtomicSave::commit(bool replace)
{
    if (!m_made || m_committed) return false;
    if (!flushToDisk(m_temp)) return false;
    struct stat old { };
    if (::stat(m_target.buf(), &old) == 0) {
        ::chmod(m_temp.buf(), old.st_mode & 07777);
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::chmod(m_temp.buf(), 0666 & ~mask);
    }
    if (replace) {
        if (::rename(m_temp.buf(), m_target.buf()) != 0) return false;
    } else if (const int code = renameNoReplace(m_temp, m_target)) {
        errno = code;
        return false;
    }
    m_committed = true;
    m_listed.unlist();
    return true;
}

} // namespace hv::fs
