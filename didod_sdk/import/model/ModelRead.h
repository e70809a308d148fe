#pragma once
// How the model importer reads a file with Assimp: every file the library opens goes through
// our own IO layer, which opens regular files only (a FIFO or a device named by a model or by
// one of its material libraries would block the read or never end), and the read can first be
// tried in a child process, so that a file that crashes the library (a stack overflow on a
// cyclic or very deep node tree) is refused instead of taking the program down.
#include <poll.h>

#include <cstdint>
#include <set>
#include <string>

#include <assimp/IOSystem.hpp>

#include "hv_core/text/String.h"

struct aiScene;

namespace Assimp {
class Importer;
}

namespace hv::didod_sdk {

// Assimp's file access limited to regular files, read only. Each refused path is logged once,
// unless the system is quiet (the trial read in the child process).
class ModelFileSystem : public Assimp::IOSystem {
public:
    explicit ModelFileSystem(bool quiet) : m_quiet(quiet) { }

    bool Exists(const char* file) const override;
    char getOsSeparator() const override { return '/'; }
    Assimp::IOStream* Open(const char* file, const char* mode = "rb") override;
    void Close(Assimp::IOStream* stream) override;

private:
    // True for a regular file; otherwise logs the refusal (once per path) and answers false.
    bool admit(const char* file, const char* why) const;

    bool m_quiet;
    mutable std::set<std::string> m_refused;
};

// Our own steps on a record as the library read it, before its triangulation pass: the meshes with
// damaged faces left out (leaveOutDamagedMeshes) and the polygons of more than
// kModelPolygonCornerLimit corners, each named in a warning unless quiet.
void trimModelRecord(aiScene* record, const hv::String& path, bool quiet);

// The read's normals by our own normal maker, on corners of their own (splitSharedCorners), for the
// eligible meshes without normals, every one with force (their normals dropped first); true when
// it leaves a mesh without them, for the library's smooth-normal step.
bool makeOwnNormals(aiScene* record, bool force);

// Reads the file with the flag word through a ModelFileSystem and trims the record
// (trimModelRecord), then, when a face has more than four corners, runs the triangulation pass;
// the flag word's normals are made once, after both, by makeOwnNormals. Null when the library
// could not read the file (its reason is in the importer), and when a stop was asked for
// (hv::os::stopAsked, looked at between the steps, within our own ones and between blocks of the
// files' bytes).
const aiScene* readModelFile(Assimp::Importer& importer, const hv::String& path, unsigned flags, bool quiet);

// Runs readModelFile, without making normals, in a child process and answers whether the library came back from it (a
// failed read counts as coming back: the caller's own read reports it). False, with the way
// the child ended, when it crashed or ended without an answer. When no child can be started
// it answers true and the caller reads unguarded.
// A stop the program is asked for (hv::os::stopSignal) ends the child at once: false, the
// reason naming the stop; so does a wait that fails (the reason names the system's error).
// The child ends with the program however it ends, and may grow by modelReadMemoryLimit()
// beyond what it inherits; a file that needs more is refused as running out of memory.
bool modelReadReturns(const hv::String& path, unsigned flags, hv::String& reason);
// Tests give the wait for the child's answer a failing poll(2); null restores the system's.
using ModelReadPollCall = int (*)(pollfd* fds, nfds_t count, int timeoutMs);
void setModelReadPollForTesting(ModelReadPollCall call);

// The bytes the trial child may allocate: half the machine's physical memory, or less when
// "DIDOD_IMPORT_MEMORY_MB" holds a lower whole number of megabytes. Any other value changes
// nothing and is named in a warning, once for as long as the variable holds it.
uint64_t modelReadMemoryLimit();

} // namespace hv::didod_sdk
