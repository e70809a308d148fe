#include "hv_core/fs/Resolve.h"

#include "hv_core/fs/Path.h"

namespace hv::fs {

namespace impl {

bool resolvePath(const String& d1, const String& d2, const String& stem, const String& ext, String& out)
{
    if (ext == "*") return false;
    String e = ext;
    if (!e.isEmpty() && e[0] != '.') e = String(".") + e;
    for (const String* d : {&d1, &d2}) {
        if (d->isEmpty()) continue;
        // An existing directory stands for itself, anything else for its parent.
        String dir = Path(*d, true).dir();
        if (dir.isEmpty() || !Path(dir, true).isDir()) continue;
        Path candidate(Path::join(dir, stem + e), true);
        if (candidate.isFile()) {
            out = candidate.canonical();
            return true;
        }
    }
    return false;
}

} // namespace impl

String resolvePath(const String& name, const StringVector& dirs, const StringVector& exts)
{
    if (name.isEmpty()) return String();
    String found;
    if (name.endsWith(String(".*"))) {
        Path pattern(name, false);
        String dir = pattern.dir();
        String stem = pattern.file(false);
        for (unsigned long i = 0; i < dirs.size(); ++i)
            for (unsigned long k = 0; k < exts.size(); ++k)
                if (impl::resolvePath(dir, dirs[i], stem, exts[k], found)) return found;
        return String();
    }
    Path examined(name, true);
    if (examined.isFile()) return examined.canonical();

    Path p(name, false);
    String dir = p.dir();
    String stem = p.file(false);
    String ext = p.ext(true);
    for (unsigned long i = 0; i < dirs.size(); ++i) {
        if (impl::resolvePath(String(), dirs[i], stem, ext, found)) return found;
        if (examined.isRel() && impl::resolvePath(String(), Path::join(dirs[i], dir), stem, ext, found))
            return found;
    }
    if (!stem.isEmpty() && !p.ext(false).isEmpty() && dirs.size() > 0 && exts.size() > 0)
        return resolvePath(Path::join(dir, p.file(true)) + ".*", dirs, exts);
    return String();
}

} // namespace hv::fs
