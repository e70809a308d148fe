#pragma once
// The table of the lock files this process holds (hv::fs::FileLock) and of its listed temporaries
// (hv::fs::ListedTemporary), for an end without destructors (a signal's handler included,
// hv::fs::removeHeldLockFiles): an entry for every lock or temporary, however many and whatever its
// path's length. Entries are made as locks are taken and never freed, only reused,
// so that a reader walks them without locking or allocating while locks come and go.
#include "hv_core/fs/Fs.h"
#include "hv_core/text/String.h"

namespace hv::fs {

struct HeldLockEntry;

// An entry that records path, not yet held: null when no memory is left for one.
HeldLockEntry* claimHeldLockEntry(const String& path) noexcept;
// From now on removeHeldLockFiles removes the entry's file.
void markHeldLockEntry(HeldLockEntry* entry) noexcept;
// Gives up the claim on the entry (null: nothing), which another lock may then claim; called before
// the lock's file is removed: from here on no reader removes that path, which another process may
// lock as soon as the file is gone.
void releaseHeldLockEntry(HeldLockEntry* entry) noexcept;

// Calls the one setLockStepCallForTesting set, if any.
void lockStepReached(LockStep step, const char* path) noexcept;

} // namespace hv::fs
