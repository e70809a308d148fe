#include "hv_core/fs/AtomicSave.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "hv_core/fs/Fs.h"
#include "hv_core/fs/Path.h"

namespace hv::fs {

AtomicSave::AtomicSave(const String& target, const String& suffix) : m_target(target)
{
    removeLeftovers(Path::dir(target, false), Path::file(target, false, true) + ".didod-save-", 0);
    std::string pattern = std::string(target.buf()) + ".didod-save-" + std::to_string(::getpid()) + "-XXXXXX";
    const std::string end(suffix.buf(), suffix.len());
    pattern += end;
    const int fd = ::mkstemps(pattern.data(), int(end.size()));
    if (fd >= 0) {
        ::close(fd);
        m_made = true;
    }
    m_temp = String(pattern.c_str());
}

AtomicSave::~AtomicSave()
{
    if (m_made && !m_committed) ::unlink(m_temp.buf());
}

bool AtomicSave::commit()
{
    if (!m_made || m_committed) return false;
    struct stat old { };
    if (::stat(m_target.buf(), &old) == 0) {
        ::chmod(m_temp.buf(), old.st_mode & 07777);
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::chmod(m_temp.buf(), 0666 & ~mask);
    }
    if (::rename(m_temp.buf(), m_target.buf()) != 0) return false;
    m_committed = true;
    return true;
}

} // namespace hv::fs
