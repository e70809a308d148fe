// The model importer's read: the regular-file IO layer handed to Assimp, the read with its
// triangulation pass, and the trial of that read in a child process.
#include "didod_sdk/import/model/ModelRead.h"

#include <assimp/BaseImporter.h>
#include <assimp/IOStream.hpp>
#include <assimp/Importer.hpp>
#include <assimp/config.h>
#include <assimp/scene.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <utility>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "didod_sdk/import/model/ImporterAssimp.h"
#include "didod_sdk/import/model/ObjReader.h"
#include "hv_core/fs/Fs.h"
#include "hv_core/log/Log.h"

namespace hv::didod_sdk {

namespace {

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
        while (done < wanted) {
            const ssize_t n = ::read(m_fd, static_cast<char*>(buffer) + done, wanted - done);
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
// time; the importer owns the record, which stays valid.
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

} // namespace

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
    const aiScene* record = importer.ReadFile(path.buf(), flags & ~normals);
    if (record) dropHugePolygons(const_cast<aiScene*>(record), quiet);
    // The second pass leaves out the uv flip: the first pass made it, and a second would undo it.
    if (record && ImporterAssimp::needsTriangulation(record, record->mRootNode))
        record
            = importer.ApplyPostProcessing((flags & ~normals & ~kModelFlipUvsFlag) | kModelTriangulateFlag);
    if (record && (normals & kModelSmoothNormalsFlag)) {
        splitSharedCorners(const_cast<aiScene*>(record), (normals & kModelForceNormalsFlag) != 0);
        record = importer.ApplyPostProcessing(normals);
    }
    return record;
}

bool modelReadReturns(const hv::String& path, unsigned flags, hv::String& reason)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return true;
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return true;
    }
    if (pid == 0) {
        // The child only reads: no handler of the program runs here, a crash leaves no core
        // file, and it ends without the program's exit handlers.
        ::close(fds[0]);
        for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE})
            std::signal(sig, SIG_DFL);
        const struct rlimit noCore {
            0, 0
        };
        ::setrlimit(RLIMIT_CORE, &noCore);
        char answer = 'n';
        {
            Assimp::Importer importer;
            if (readModelFile(importer, path, flags, true)) answer = 'y';
        }
        while (::write(fds[1], &answer, 1) < 0 && errno == EINTR) { }
        ::_exit(0);
    }
    ::close(fds[1]);
    char answer = 0;
    ssize_t n;
    while ((n = ::read(fds[0], &answer, 1)) < 0 && errno == EINTR) { }
    ::close(fds[0]);
    int status = 0;
    pid_t waited;
    while ((waited = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) { }
    if (n == 1 && (answer == 'y' || answer == 'n')) return true;
    if (waited == pid && WIFSIGNALED(status))
        reason = hv::String::format(
            "it stopped on signal %d (%s)", WTERMSIG(status), ::strsignal(WTERMSIG(status)));
    else if (waited == pid && WIFEXITED(status))
        reason = hv::String::format("it ended with status %d before it finished", WEXITSTATUS(status));
    else
        reason = "it ended before it finished";
    return false;
}

} // namespace hv::didod_sdk
