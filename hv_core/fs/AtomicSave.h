#pragma once
// A save that replaces its target whole or not at all. The bytes go to a temporary beside the
// target (saveTemporaryStem), renamed over it once complete; before the temporary is made, those of
// the same target left by processes now gone are removed. Until commit succeeds the target is
// untouched, and the temporary goes with the object (or, at an end without destructors, with
// removeHeldLockFiles).
#include <cstdint>

#include "hv_core/fs/Fs.h"
#include "hv_core/text/String.h"

namespace hv::fs {

// The start of the names of the temporaries that saves of the target make beside it: the folder,
// the target's name cut to at most 64 bytes (at a character's start), then ".didod-save-"; the
// process id, '-' and six characters follow (and a suffix, when the save gives one). Its length is
// bounded, so that every name the folder takes can be saved.
String saveTemporaryStem(const String& target);
// Makes the temporary file of a save of the target with O_EXCL, "<stem><pid>-XXXXXX<suffix>", after
// removing those that processes now gone left for the same target: the open descriptor (read and
// write, close-on-exec), or -1 with errno set. made receives the name (the one tried on failure).
int makeSaveTemporary(const String& target, const String& suffix, String& made);

class AtomicSave {
public:
    // Makes the temporary (an empty file); ok() tells whether that worked. The suffix (such as
    // ".png") ends the temporary's name, for writers that choose a format by the extension. A
    // target that exists and is not a regular file (a device, a FIFO, a folder) is refused with
    // "Not a regular file: %s." logged.
    explicit AtomicSave(const String& target, const String& suffix = String());
    ~AtomicSave();
    AtomicSave(const AtomicSave&) = delete;
    AtomicSave& operator=(const AtomicSave&) = delete;

    bool ok() const { return m_made; }
    // The temporary to write into; when it could not be made, the name tried (for messages:
    // systemReason() tells why).
    const String& path() const { return m_temp; }
    const String& target() const { return m_target; }
    // Writes the bytes as the temporary's whole content, flushed to the disk, and checks that the
    // file then holds exactly them. False on any failure (systemReason() tells why).
    bool write(const void* data, uint64_t size);
    // Gives the temporary the target's permission bits (for a new target 0666 less the umask)
    // flushes it to the disk and moves it over the target; with replace false, only to a name that
    // holds nothing (EEXIST when one does, also one that appears meanwhile). False when the flush
    // or the move fails (systemReason() tells why); the temporary is removed and the target left
    // as it was.
    bool commit(bool replace = true);

private:
    String m_target;
    String m_temp;
    bool m_made = false;
    bool m_committed = false;
    // The temporary, for an end without destructors; off the list after the move or the removal.
    ListedTemporary m_listed;
};

} // namespace hv::fs
