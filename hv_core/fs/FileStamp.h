#pragma once
// What one status read tells of a file without reading it: which file it is (device and inode), its
// size, and when its contents and its status last changed (nanoseconds). A file rewritten in place
// moves both times, one replaced by another (a rename, a copy that keeps the old time) is another
// inode and moves the change time, which no user can set: two stamps of a path that agree stand for
// the same contents as far as the file system can tell. The caches of files read keep one to know
// when to read a file again.
#include <sys/stat.h>

#include <cstdint>

#include "hv_core/text/String.h"

namespace hv::fs {

struct FileStamp {
    uint64_t device = 0, inode = 0, size = 0;
    uint32_t mode = 0;
    int64_t modified = 0, changed = 0;

    // The stamp of the status; the empty stamp (mode 0) for a path whose status cannot be read.
    static FileStamp of(const struct stat& status);
    static FileStamp of(const hv::String& path);

    bool exists() const { return mode != 0; }
    bool operator==(const FileStamp& o) const
    {
        return device == o.device && inode == o.inode && size == o.size && mode == o.mode
            && modified == o.modified && changed == o.changed;
    }
    bool operator!=(const FileStamp& o) const { return !(*this == o); }
    // The stamp in one number (0 only for the empty stamp), for a record that keeps one value.
    uint64_t key() const;
};

} // namespace hv::fs
