#include "hv_core/fs/HeldLocks.h"

#include <dirent.h>
#include <fcntl.h>
#include <climits>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>

namespace hv::fs {

// One lock's record. `path` and `capacity` are fixed when the entry is made; `claimed` says that a
// FileLock owns it, `held` that the file at the path is that lock's. The version is odd while the
// path is written: a reader copies the path and uses the copy only when the version was even and
// unchanged around the copy (the entry may be released and claimed for another path meanwhile).
struct HeldLockEntry {
    HeldLockEntry* next = nullptr; // set before the entry is published, never changed after
    std::atomic<bool> claimed {true};
    std::atomic<bool> held {false};
    std::atomic<bool> folder {false}; // a listed temporary folder: its files go with it
    std::atomic<uint32_t> version {0};
    size_t capacity = 0;
    char* path = nullptr;
};
static_assert(std::atomic<uint32_t>::is_always_lock_free && std::atomic<bool>::is_always_lock_free
        && std::atomic<HeldLockEntry*>::is_always_lock_free,
    "read in a signal handler");

namespace {

// The entries, newest first.
std::atomic<HeldLockEntry*> g_entries {nullptr};
std::atomic<LockStepCall> g_lockStepCall {nullptr};

// The smallest path buffer an entry gets, so that entries are reused for most paths.
constexpr size_t kLeastPathCapacity = 256;

void writePath(HeldLockEntry& entry, const String& path) noexcept
{
    entry.version.fetch_add(1);
    lockStepReached(LockStep::EntryHalfWritten, path.buf());
    // Each byte is a release store: a reader whose acquire load takes one sees the version made odd.
    for (size_t k = 0; k <= path.len(); ++k)
        __atomic_store_n(&entry.path[k], path.buf()[k], __ATOMIC_RELEASE);
    entry.version.fetch_add(1);
}

} // namespace

void lockStepReached(LockStep step, const char* path) noexcept
{
    if (const LockStepCall call = g_lockStepCall.load()) call(step, path);
}

void setLockStepCallForTesting(LockStepCall call) { g_lockStepCall.store(call); }

HeldLockEntry* claimHeldLockEntry(const String& path) noexcept
{
    const size_t length = path.len();
    for (HeldLockEntry* e = g_entries.load(); e; e = e->next) {
        bool free = false;
        if (e->capacity <= length || !e->claimed.compare_exchange_strong(free, true)) continue;
        writePath(*e, path);
        return e;
    }
    auto* made = new (std::nothrow) HeldLockEntry;
    if (!made) return nullptr;
    made->capacity = std::max(length + 1, kLeastPathCapacity);
    made->path = new (std::nothrow) char[made->capacity];
    if (!made->path) {
        delete made;
        return nullptr;
    }
    made->path[0] = '\0';
    writePath(*made, path);
    made->next = g_entries.load();
    while (!g_entries.compare_exchange_weak(made->next, made)) { }
    return made;
}

void markHeldLockEntry(HeldLockEntry* entry) noexcept
{
    if (entry) entry->held.store(true);
}

void releaseHeldLockEntry(HeldLockEntry* entry) noexcept
{
    if (!entry) return;
    entry->held.store(false);
    entry->folder.store(false);
    entry->claimed.store(false);
}

void ListedTemporary::list(const String& path, bool folder) noexcept
{
    unlist();
    m_entry = claimHeldLockEntry(path);
    if (!m_entry) return;
    m_entry->folder.store(folder);
    markHeldLockEntry(m_entry);
    lockStepReached(LockStep::TemporaryListed, path.buf());
}

void ListedTemporary::unlist() noexcept
{
    releaseHeldLockEntry(m_entry);
    m_entry = nullptr;
}

namespace {

// The files of the folder, then the folder; one that holds folders stays. Only system calls.
void removeFolder(const char* path) noexcept
{
    const int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        alignas(dirent64) char entries[4096];
        for (;;) {
            const ssize_t got = ::getdents64(fd, entries, sizeof entries);
            if (got <= 0) break;
            for (ssize_t at = 0; at < got;) {
                const auto* e = reinterpret_cast<const dirent64*>(entries + at);
                at += e->d_reclen;
                const char* n = e->d_name;
                if (n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0'))) continue;
                ::unlinkat(fd, n, 0);
            }
        }
        ::close(fd);
    }
    ::rmdir(path);
}

} // namespace

void removeHeldLockFiles() noexcept
{
    // A lock is only ever held on a file the system could open by its path, shorter than PATH_MAX.
    char path[PATH_MAX];
    for (HeldLockEntry* e = g_entries.load(); e; e = e->next) {
        const uint32_t before = e->version.load();
        if ((before & 1u) != 0 || !e->held.load()) continue;
        const size_t most = std::min(e->capacity, sizeof path);
        size_t i = 0;
        // Acquire loads: the version is read again after them, and sees a writer whose byte they took.
        for (; i < most; ++i) {
            path[i] = __atomic_load_n(&e->path[i], __ATOMIC_ACQUIRE);
            if (path[i] == '\0') break;
        }
        if (i == most) continue; // longer than any path the system opens
        lockStepReached(LockStep::HandlerCopied, e->path);
        if (e->version.load() != before || !e->held.load()) continue;
        if (e->folder.load())
            removeFolder(path);
        else
            ::unlink(path);
    }
}

} // namespace hv::fs
