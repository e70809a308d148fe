#include "hv_core/fs/FileStamp.h"

#include "hv_core/hash/Hash.h"

namespace hv::fs {

namespace {

int64_t nanoseconds(const struct timespec& t) { return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec; }

} // namespace

FileStamp FileStamp::of(const struct stat& st)
{
    FileStamp s;
    s.device = uint64_t(st.st_dev);
    s.inode = uint64_t(st.st_ino);
    s.size = uint64_t(st.st_size);
    s.mode = uint32_t(st.st_mode);
    s.modified = nanoseconds(st.st_mtim);
    s.changed = nanoseconds(st.st_ctim);
    return s;
}

FileStamp FileStamp::of(const hv::String& path)
{
    struct stat st { };
    if (path.isEmpty() || ::stat(path.buf(), &st) != 0) return FileStamp();
    return of(st);
}

uint64_t FileStamp::key() const
{
    if (!exists()) return 0;
    const uint64_t fields[] = {device, inode, size, uint64_t(mode), uint64_t(modified), uint64_t(changed)};
    const unsigned long h = hv::hash(reinterpret_cast<const char*>(fields), sizeof fields);
    return h == 0 ? 1 : h;
}

} // namespace hv::fs
