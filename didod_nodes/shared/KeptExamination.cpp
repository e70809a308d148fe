#include "didod_nodes/shared/KeptExamination.h"

#include <sys/stat.h>

namespace hv::didod_nodes {

namespace {

int64_t nanoseconds(const struct timespec& t) { return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec; }

} // namespace

hv::Path KeptExamination::examine(const hv::String& text)
{
    struct stat st { };
    if (keeps(text) && ::stat(m_path.normalized().buf(), &st) == 0 && uint64_t(st.st_dev) == m_device
        && uint64_t(st.st_ino) == m_inode && uint64_t(st.st_mode) == m_mode && uint64_t(st.st_size) == m_size
        && nanoseconds(st.st_mtim) == m_mtimeNs && nanoseconds(st.st_ctim) == m_ctimeNs)
        return m_path;
    m_path = text.isEmpty() ? hv::Path() : hv::Path(text, true);
    m_stamped = m_path.isFile() && ::stat(m_path.normalized().buf(), &st) == 0;
    if (m_stamped) {
        m_device = uint64_t(st.st_dev);
        m_inode = uint64_t(st.st_ino);
        m_mode = uint64_t(st.st_mode);
        m_size = uint64_t(st.st_size);
        m_mtimeNs = nanoseconds(st.st_mtim);
        m_ctimeNs = nanoseconds(st.st_ctim);
    }
    return m_path;
}

} // namespace hv::didod_nodes
