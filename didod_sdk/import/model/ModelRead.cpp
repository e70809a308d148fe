// The model importer's read: the regular-file IO layer handed to Assimp, the read with its
// triangulation pass, and the trial of that read in a child process.
#include "didod_sdk/import/model/ModelRead.h"

#include <assimp/BaseImporter.h>
#include <assimp/IOStream.hpp>
#include <assimp/Importer.hpp>
#include <assimp/config.h>
#include <assimp/scene.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <utility>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "didod_sdk/api/FilesRead.h"
#include "didod_sdk/import/model/ImporterAssimp.h"
#include "didod_sdk/import/model/ModelNormals.h"
#include "didod_sdk/import/model/ObjReader.h"
#include "hv_core/fs/Fs.h"
#include "hv_core/fs/Path.h"
#include "hv_core/log/Log.h"
#include "hv_core/os/Environment.h"
#include "hv_core/os/Memory.h"
#include "hv_core/os/StopRequest.h"

namespace hv::didod_sdk {

namespace {

// The most a stream reads at once: a stop is looked at between such blocks.
constexpr size_t kReadBlock = size_t(16) << 20;

// A read-only stream over a descriptor of a regular file.
class ModelFileStream : public Assimp::IOStream {
public:
    ModelFileStream(int fd, size_t size) : m_fd(fd), m_size(size) { }
    ~ModelFileStream() override { ::close(m_fd); }
    ModelFileStream(const ModelFileStream&) = delete;
    ModelFileStream& operator=(const ModelFileStream&) = delete;

    size_t Read(void* buffer, size_t size, size_t count) override
    {
        if (size == 0 || count == 0 || !buffer) return 0;
        if (count > SIZE_MAX / size) count = SIZE_MAX / size;
        const size_t wanted = size * count;
        size_t done = 0;
        // In blocks, between which a stop cuts the read short (the reader then finds it stopped).
        while (done < wanted && !(done != 0 && hv::os::stopAsked())) {
            const size_t block = std::min(wanted - done, kReadBlock);
            const ssize_t n = ::read(m_fd, static_cast<char*>(buffer) + done, block);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        // A partial last item is given back to the file, as a stdio read leaves it unread.
        const size_t whole = done / size;
        if (done % size != 0) ::lseek(m_fd, -static_cast<off_t>(done % size), SEEK_CUR);
        return whole;
    }

    size_t Write(const void*, size_t, size_t) override { return 0; }

    aiReturn Seek(size_t offset, aiOrigin origin) override
    {
        const int whence = origin == aiOrigin_SET ? SEEK_SET : origin == aiOrigin_CUR ? SEEK_CUR : SEEK_END;
        // Offsets relative to the current position or the end may be negative in two's complement.
        const off_t to = static_cast<off_t>(offset);
        return ::lseek(m_fd, to, whence) < 0 ? aiReturn_FAILURE : aiReturn_SUCCESS;
    }

    size_t Tell() const override
    {
        const off_t at = ::lseek(m_fd, 0, SEEK_CUR);
        return at < 0 ? 0 : static_cast<size_t>(at);
    }

    size_t FileSize() const override { return m_size; }
    void Flush() override { }

private:
    int m_fd;
    size_t m_size;
};

// Leaves out the faces of more corners than the library's triangulation handles in reasonable
// time; the record stays valid.
void dropHugePolygons(aiScene* record, bool quiet)
{
    for (unsigned m = 0; m < record->mNumMeshes; ++m) {
        aiMesh* mesh = record->mMeshes ? record->mMeshes[m] : nullptr;
        if (!mesh || !mesh->mFaces) continue;
        unsigned kept = 0;
        for (unsigned f = 0; f < mesh->mNumFaces; ++f)
            if (mesh->mFaces[f].mNumIndices <= kModelPolygonCornerLimit) ++kept;
        if (kept == mesh->mNumFaces) continue;
        if (!quiet)
            hv::logWarning("Mesh '%s': %u polygons of more than %u corners left out.", mesh->mName.C_Str(),
                mesh->mNumFaces - kept, kModelPolygonCornerLimit);
        aiFace* faces = kept ? new aiFace[kept] : nullptr;
        unsigned to = 0;
        for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
            aiFace& from = mesh->mFaces[f];
            if (from.mNumIndices > kModelPolygonCornerLimit) continue;
            std::swap(faces[to].mNumIndices, from.mNumIndices);
            std::swap(faces[to].mIndices, from.mIndices);
            ++to;
        }
        delete[] mesh->mFaces;
        mesh->mFaces = faces;
        mesh->mNumFaces = kept;
    }
}

// OBJ files are read by our own reader in place of the library's, whose time grows with the
// square of the objects and material changes.
void useOwnObjReader(Assimp::Importer& importer)
{
    if (Assimp::BaseImporter* theirs = importer.GetImporter("obj")) {
        importer.UnregisterLoader(theirs);
        delete theirs;
    }
    importer.RegisterLoader(newObjLoader());
}

// The descriptor on which the trial child answers.
int g_answerFd = -1;

// How often the wait for the trial child's answer looks at the program's stop (a stop signal also
// wakes it at once).
constexpr int kStopPollMs = 50;
std::atomic<ModelReadPollCall> g_pollCall {&::poll};

// The trial child's answers: the read came back with a record or without one, an allocation
// failed, or the read threw.
constexpr char kReadReturned = 'y', kReadFailed = 'n', kOutOfMemory = 'm', kReadThrew = 'e';

void answer(char a)
{
    while (::write(g_answerFd, &a, 1) < 0 && errno == EINTR) { }
}

// A failed allocation ends the trial child at once, the parent told why.
void answerOutOfMemory()
{
    answer(kOutOfMemory);
    ::_exit(0);
}

// Lowers the soft limit to what the process had mapped at the fork plus the budget; a lower
// limit already set stays.
void limitGrowth(int resource, uint64_t mapped, uint64_t budget)
{
    struct rlimit limit { };
    if (::getrlimit(resource, &limit) != 0) return;
    const uint64_t wanted = mapped > UINT64_MAX - budget ? UINT64_MAX : mapped + budget;
    if (limit.rlim_cur != RLIM_INFINITY && uint64_t(limit.rlim_cur) <= wanted) return;
    limit.rlim_cur = rlim_t(wanted);
    ::setrlimit(resource, &limit);
}

// What the limit on the resource leaves above the mapped bytes.
uint64_t room(int resource, uint64_t mapped)
{
    struct rlimit limit { };
    if (::getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return UINT64_MAX;
    return uint64_t(limit.rlim_cur) > mapped ? uint64_t(limit.rlim_cur) - mapped : 0;
}

hv::String sizeText(uint64_t bytes)
{
    if (bytes >= (uint64_t(1) << 30)) return hv::String::format("%.1f GB", double(bytes) / double(1u << 30));
    return hv::String::format("%llu MB", static_cast<unsigned long long>(bytes >> 20));
}

} // namespace

void trimModelRecord(aiScene* record, const hv::String& path, bool quiet)
{
    leaveOutDamagedMeshes(record, path, quiet);
    dropHugePolygons(record, quiet);
}

bool makeOwnNormals(aiScene* record, bool force)
{
    splitSharedCorners(record, force);
    bool left = false;
    for (unsigned m = 0; record->mMeshes && m < record->mNumMeshes; ++m) {
        aiMesh* mesh = record->mMeshes[m];
        if (!isEligibleMesh(mesh)) continue;
        if (force) {
            delete[] mesh->mNormals;
            mesh->mNormals = nullptr;
        }
        if (!mesh->mNormals && !addSmoothNormals(*mesh)) left = true;
    }
    return left;
}

uint64_t modelReadMemoryLimit()
{
    uint64_t limit = hv::os::physicalMemory() / 2;
    if (limit == 0) limit = UINT64_MAX;
    const hv::String lowered = hv::os::getEnv(hv::String("DIDOD_IMPORT_MEMORY_MB"));
    uint64_t mb = 0;
    bool valid = !lowered.isEmpty();
    for (const char* c = lowered.buf(); valid && *c; ++c) {
        valid = *c >= '0' && *c <= '9' && mb <= (UINT64_MAX >> 20) / 10;
        mb = mb * 10 + uint64_t(*c - '0');
    }
    valid = valid && mb > 0 && mb <= (UINT64_MAX >> 20);
    const bool lower = valid && (mb << 20) < limit;
    if (lower) limit = mb << 20;
    // A value that is ignored is named once for as long as the variable holds it.
    static std::mutex mutex;
    static std::string named;
    const std::lock_guard<std::mutex> lock(mutex);
    if (lower || lowered.isEmpty()) {
        named.clear();
    } else if (named != lowered.buf()) {
        named = lowered.buf();
        hv::logWarning("DIDOD_IMPORT_MEMORY_MB='%s' is ignored: %s; the model read may use %s.",
            lowered.buf(),
            valid ? "it is not below half the machine's memory"
                  : "it is not a positive whole number of megabytes",
            limit == UINT64_MAX ? "any amount of memory" : sizeText(limit).buf());
    }
    return limit;
}

bool ModelFileSystem::admit(const char* file, const char* why) const
{
    if (!file || !*file) return false;
    struct stat st;
    if (::stat(file, &st) != 0) return false; // absent: the library reports what it missed
    if (S_ISREG(st.st_mode)) return true;
    if (!m_quiet && m_refused.insert(file).second)
        hv::logWarning("Model import: '%s' is not a regular file, %s.", file, why);
    return false;
}

bool ModelFileSystem::Exists(const char* file) const { return admit(file, "treated as missing"); }

Assimp::IOStream* ModelFileSystem::Open(const char* file, const char* mode)
{
    if (!admit(file, "not opened")) return nullptr;
    // The library only reads; a write or append mode is never granted.
    if (mode && (std::strchr(mode, 'w') || std::strchr(mode, 'a') || std::strchr(mode, '+'))) return nullptr;
    // Opened without blocking and checked again on the descriptor, so that a file replaced by a
    // FIFO since the check cannot hang here.
    const int fd = hv::fs::openRegular(hv::String(file));
    if (fd < 0) return nullptr;
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return nullptr;
    }
    // Every file a model's read opens is one the render reads (the model, its material libraries,
    // the buffers and parts its format keeps beside it).
    noteFileOpened(hv::Path(hv::String(file), true).canonical());
    return new ModelFileStream(fd, static_cast<size_t>(st.st_size));
}

void ModelFileSystem::Close(Assimp::IOStream* stream) { delete stream; }

const aiScene* readModelFile(Assimp::Importer& importer, const hv::String& path, unsigned flags, bool quiet)
{
    importer.SetIOHandler(new ModelFileSystem(quiet));
    useOwnObjReader(importer);
    importer.SetPropertyFloat(AI_CONFIG_PP_GSN_MAX_SMOOTHING_ANGLE, kModelCreaseAngleDegrees);
    // Normals are made last, on the triangulated faces, once their corners share no vertex.
    const unsigned normals = flags & (kModelSmoothNormalsFlag | kModelForceNormalsFlag);
    // A stop is looked at between the steps (and within ours): a stopped read gives no record.
    const auto stopped = [] { return hv::os::stopAsked(); };
    const aiScene* record = importer.ReadFile(path.buf(), flags & ~normals);
    if (record && !stopped()) trimModelRecord(const_cast<aiScene*>(record), path, quiet);
    if (record && !stopped() && ImporterAssimp::needsTriangulation(record, record->mRootNode))
        record = importer.ApplyPostProcessing((flags & ~normals) | kModelTriangulateFlag);
    // The library's smooth-normal step only for a mesh that ours leaves; null when it failed.
    if (record && !stopped() && (normals & kModelSmoothNormalsFlag)
        && makeOwnNormals(const_cast<aiScene*>(record), (normals & kModelForceNormalsFlag) != 0)
        && !stopped())
        record = importer.ApplyPostProcessing(kModelSmoothNormalsFlag);
    return stopped() ? nullptr : record;
}

void setModelReadPollForTesting(ModelReadPollCall call) { g_pollCall = call ? call : &::poll; }

namespace {

// The trial read in the forked child: no handler of the program runs there, a crash leaves no core
// file, it grows by at most the budget, and it ends without the program's exit handlers, nor ever
// goes back into the program's code. Its answer goes to the pipe's write end.
[[noreturn]] void readInChild(const hv::String& path, unsigned flags, int answerFd, pid_t parent,
    const hv::os::MappedMemory& mapped, uint64_t budget)
{
    // The child ends with the program however the program ends; a parent already gone before the
    // request took effect leaves no one to answer.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(0);
    g_answerFd = answerFd;
    for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGQUIT, SIGPIPE}) std::signal(sig, SIG_DFL);
    // The stop signals a terminal or `timeout` sends to the whole group are the program's to
    // take: the read goes on, and the program ends it when it goes.
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) std::signal(sig, SIG_IGN);
    const struct rlimit noCore {
        0, 0
    };
    ::setrlimit(RLIMIT_CORE, &noCore);
    limitGrowth(RLIMIT_AS, mapped.addressSpace, budget);
    limitGrowth(RLIMIT_DATA, mapped.data, budget);
    std::set_new_handler(answerOutOfMemory);
    char result = kReadFailed;
    try {
        Assimp::Importer importer;
        // The normals are our own code's, made once, in the real read.
        const unsigned normals = kModelSmoothNormalsFlag | kModelForceNormalsFlag;
        if (readModelFile(importer, path, flags & ~normals, true)) result = kReadReturned;
    } catch (const std::bad_alloc&) {
        result = kOutOfMemory;
    } catch (...) {
        result = kReadThrew;
    }
    answer(result);
    ::_exit(0);
}

// What the parent learnt of the child: its one-byte answer (read is 1 when it came), whether the
// program's stop or a failed wait ended it (the wait's errno), and how it ended.
struct ChildEnd {
    char result = 0;
    ssize_t read = -1;
    bool stopped = false;
    int waitFailure = 0;
    int status = 0;
    pid_t waited = -1;
};

// Awaits the child's answer on the pipe's read end (closed here) with an eye on the program's
// stop: a stop ends the child at once, as does a wait that fails (the child would go on
// unwatched); then reaps it.
ChildEnd awaitChild(pid_t pid, int answerFd)
{
    ChildEnd end;
    for (;;) {
        if (hv::os::stopSignal() != 0) {
            ::kill(pid, SIGKILL);
            end.stopped = true;
            break;
        }
        pollfd ready {answerFd, POLLIN, 0};
        const int polled = g_pollCall.load()(&ready, 1, kStopPollMs);
        if (polled < 0 && errno != EINTR) {
            end.waitFailure = errno;
            ::kill(pid, SIGKILL);
            break;
        }
        if (polled <= 0) continue;
        while ((end.read = ::read(answerFd, &end.result, 1)) < 0 && errno == EINTR) { }
        break;
    }
    ::close(answerFd);
    while ((end.waited = ::waitpid(pid, &end.status, 0)) < 0 && errno == EINTR) { }
    return end;
}

// Why the child's read did not return, in words; empty when it did (read or failed as a read).
hv::String whyTheReadDidNotReturn(const ChildEnd& end, pid_t pid, uint64_t budget)
{
    if (end.stopped) return "the program was asked to stop";
    if (end.waitFailure != 0)
        return hv::String::format("the wait for it failed (%s)", std::strerror(end.waitFailure));
    const bool answered = end.read == 1;
    if (answered && (end.result == kReadReturned || end.result == kReadFailed)) return hv::String();
    if (answered && end.result == kOutOfMemory) {
        if (budget != UINT64_MAX)
            return hv::String::format("it ran out of memory, limit %s", sizeText(budget).buf());
        char left[96];
        hv::os::describeMemoryLeft(left, sizeof left);
        return hv::String::format("it ran out of memory (%s)", left);
    }
    if (answered && end.result == kReadThrew) return "it ended on an error it did not handle";
    if (end.waited == pid && WIFSIGNALED(end.status))
        return hv::String::format(
            "it stopped on signal %d (%s)", WTERMSIG(end.status), ::strsignal(WTERMSIG(end.status)));
    if (end.waited == pid && WIFEXITED(end.status))
        return hv::String::format("it ended with status %d before it finished", WEXITSTATUS(end.status));
    return "it ended before it finished";
}

} // namespace

bool modelReadReturns(const hv::String& path, unsigned flags, hv::String& reason)
{
    // Worked out before the fork: the child only makes system calls before the read.
    const hv::os::MappedMemory mapped = hv::os::mappedMemory();
    const uint64_t budget = std::min(
        {modelReadMemoryLimit(), room(RLIMIT_AS, mapped.addressSpace), room(RLIMIT_DATA, mapped.data)});
    const pid_t parent = ::getpid();
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return true;
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return true;
    }
    if (pid == 0) {
        ::close(fds[0]);
        readInChild(path, flags, fds[1], parent, mapped, budget);
    }
    ::close(fds[1]);
    const hv::String why = whyTheReadDidNotReturn(awaitChild(pid, fds[0]), pid, budget);
    if (why.isEmpty()) return true;
    reason = why;
    return false;
}

} // namespace hv::didod_sdk
