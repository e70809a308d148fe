#pragma once
// Immutable path values: normalised forward-slash text, parts, and an optional file-system snapshot.
#include <cstdint>
#include <initializer_list>

#include "hv_core/base/RefCounted.h"
#include "hv_core/fs/FileStamp.h"
#include "hv_core/os/Error.h"
#include "hv_core/text/String.h"
#include "hv_core/text/StringVector.h"

namespace hv {

namespace impl {
class Path;
}

class Path : public RefersTo<IRefCounted> {
public:
    // Kind of an examined entry: 0 unknown or not examined, 1 file (anything but a directory), 2 directory.
    enum Kind : int32_t { Unknown = 0, FileKind = 1, DirKind = 2 };

    // The empty path (examined, but nothing to look at).
    Path();
    // Builds the path from text; with examine set, resolves it and reads its status once, now.
    Path(const String& text, bool examine);
    Path(const char* text, bool examine);
    Path(const Path& other) = default;
    Path& operator=(const Path& other) = default;
    ~Path() override;

    int32_t type() const;
    String input() const;
    String normalized() const;
    String canonical() const;
    StringVector components() const;
    String root() const;
    String server() const;
    String share() const;
    bool isUnc() const;
    bool isRoot() const;
    bool hasRoot() const;
    bool statOK() const;
    uint64_t size() const;
    int64_t mtime() const;
    int64_t ctime() const;
    int64_t atime() const;
    // The status read of an examined path (the empty stamp when it was not read).
    fs::FileStamp stamp() const;
    os::ErrorRecord info() const;

    bool isEmpty() const;
    String file(bool withExt) const;
    String ext(bool withDot) const;
    String dir() const;
    String stripExt() const;
    bool hasExt(const String& ext) const;
    bool isAbs() const;
    bool isRel() const;
    bool isDir() const;
    bool isFile() const;
    // Examined and a regular file (isFile also holds for devices, pipes and sockets).
    bool isRegularFile() const;
    bool exists() const;
    bool dirExists() const;
    String toPosix() const;
    String toWin32() const;

    static String normalize(const String& text);
    static String canonical(const String& text);
    static String join(const StringVector& parts);
    template <class... Parts>
    static String join(const Parts&... parts)
    {
        StringVector v;
        (v.push_back(String(parts)), ...);
        return join(v);
    }
    static bool isUnc(const String& text);
    static bool isRoot(const String& text);
    static bool hasRoot(const String& text);
    static String root(const String& text);
    static bool isRel(const String& text);
    static bool isAbs(const String& text);
    static String dir(const String& text, bool examine);
    static String file(const String& text, bool examine, bool withExt);
    static String ext(const String& text, bool withDot);
    static String stripExt(const String& text);
    static String changeExt(const String& path, const String& ext);
    static bool isDir(const String& text, bool examine);
    static bool isFile(const String& text, bool examine);
    static bool exists(const String& text);
    static uint64_t size(const String& text);
    static int64_t mtime(const String& text);
    static int64_t ctime(const String& text);
    static int64_t atime(const String& text);
    static String quote(const String& text, bool on);
    static String unquote(const String& text);

private:
    const impl::Path* p() const;
};

} // namespace hv
