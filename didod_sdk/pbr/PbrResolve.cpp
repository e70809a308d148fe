// Resolving a picked image or zip archive into the channel files of its texture set.
#include <vector>

#include "didod_sdk/api/Handles.h"
#include "didod_sdk/api/FileNames.h"
#include "didod_sdk/pbr/PbrArchive.h"
#include "didod_sdk/pbr/PbrTextureSet.h"
#include "hv_core/fs/Fs.h"

namespace hv::didod_sdk::impl {

namespace {

struct NameMatch {
    hv::String file; // the stem
    hv::String rest;
    std::vector<hv::Path> files;
};

bool startsWithAnyKeyword(const hv::String& text, const hv::StringVector* matches)
{
    for (int c = 0; c < PbrChannelCount; ++c)
        for (const hv::String& keyword : matches[c])
            if (text.startsWith(keyword, true)) return true;
    return false;
}

bool containsAnyKeyword(const hv::String& text, const hv::StringVector* matches)
{
    for (int c = 0; c < PbrChannelCount; ++c)
        for (const hv::String& keyword : matches[c])
            if (text.contains(keyword, true)) return true;
    return false;
}

} // namespace

unsigned long PbrTextureSet::resolve(hv::String path, interfaces::INode* nodeImpl)
{
    hv::StringVector matches[PbrChannelCount];
    for (int c = 0; c < PbrChannelCount; ++c) matches[c] = m_channels[c].matches;
    reset(true);
    hv::Path given(path, true);
    if (!given.isFile()) {
        reset(false);
        return 0;
    }
    m_inputPath = given.canonical();

    if (given.hasExt(".zip")) {
        hv::StringVector relative;
        const hv::StringVector members = expandTextureSetArchive(m_inputPath, relative);
        // The keyword test reads "<archive stem>/<stored name>": neither the temporary folder
        // nor the digest folder decides which member qualifies.
        for (unsigned long i = 0; i < members.size(); ++i) {
            const hv::String ext = hv::Path::ext(members[i], true);
            if (m_extensions.contains(ext, true) && containsAnyKeyword(relative[i], matches)) {
                given = hv::Path(members[i], true);
                break;
            }
        }
    }

    // The prefix: the stem without its shortest tail that begins with a keyword.
    const hv::String stem = given.file(false);
    const hv::String folder = given.dir();
    hv::String prefix;
    for (unsigned long i = 1; i < stem.len() && prefix.isEmpty(); ++i)
        if (startsWithAnyKeyword(stem.right(i), matches)) prefix = stem.left(stem.len() - i);
    if (prefix.isEmpty()) return 0;

    // Candidates and the best group.
    std::vector<hv::Path> candidates;
    for (const hv::String& file : hv::fs::listFiles(folder, m_extensions)) {
        hv::Path p(file, true);
        if (p.file(false).startsWith(prefix, true)) candidates.push_back(p);
    }
    NameMatch best;
    for (const hv::Path& candidate : candidates) {
        const hv::String after = candidate.file(false).substring(prefix.len());
        unsigned long longest = 0;
        for (int c = 0; c < PbrChannelCount; ++c)
            for (const hv::String& keyword : matches[c])
                if (keyword.len() > longest && after.startsWith(keyword, true)) longest = keyword.len();
        if (!longest) continue;
        NameMatch group;
        group.file = candidate.file(false);
        group.rest = after.substring(longest);
        for (const hv::Path& other : candidates)
            if (group.rest.isEmpty() || other.file(false).endsWith(group.rest, true))
                group.files.push_back(other);
        if (group.files.size() >= 2 && group.files.size() > best.files.size()) best = group;
    }
    if (best.files.empty()) {
        reset(false);
        return 0;
    }

    // One normal-map convention: only files that are normal maps by the name after the prefix
    // take part, tested on that remainder.
    long dx = -1, gl = -1;
    for (unsigned long i = 0; i < best.files.size(); ++i) {
        const hv::String remainder = best.files[i].file(true).substring(prefix.len());
        bool normal = false;
        for (const hv::String& keyword : matches[PbrNormal])
            normal = normal || remainder.startsWith(keyword, true);
        if (!normal) continue;
        if (isDirectXNormal(remainder)) dx = long(i);
        if (isOpenGLNormal(remainder)) gl = long(i);
    }
    if (dx >= 0 && gl >= 0 && dx != gl) {
        const bool pickedGl = best.files[gl].canonical() == hv::Path(path, true).canonical();
        best.files.erase(best.files.begin() + (pickedGl ? dx : gl));
    }

    // Upstream nodes first, so that connected overrides read current values.
    hv::didod_sdk::Node node(nodeImpl);
    for (hv::didod_sdk::Node upstream : node.dependencies(true, false)) upstream.nodePrep();
    hv::didod_sdk::Input overrides = node["overrides"];
    // A name in the set's folder that the listing just examined as a file needs no status read.
    auto listedFile = [&candidates](const hv::String& text) {
        for (const hv::Path& candidate : candidates)
            if (candidate.input() == text) return candidate.isFile();
        return false;
    };
    for (int c = 0; c < PbrChannelCount; ++c) {
        const hv::String value = overrides[hv::String(pbrChannelName(c))].asString(true, nullptr);
        if (!value.isEmpty()) {
            // A plain status read: the override's own text is kept, so nothing is resolved.
            m_channels[c].path = fileNamedBy(value, given.dir());
            if (listedFile(m_channels[c].path) || hv::fs::isFile(m_channels[c].path)) ++m_numResolvedPaths;
        } else if (findChannelFile(best.files, prefix, m_channels[c].matches, m_channels[c].path)) {
            ++m_numResolvedPaths;
        }
    }
    return m_numResolvedPaths;
}

} // namespace hv::didod_sdk::impl

namespace hv::didod_sdk::impl {

namespace {

bool resolvePbrTextureSet(const hv::String& path, std::vector<hv::String>& files)
{
    const hv::didod_sdk::PbrTextureSet set;
    files.clear();
    for (const hv::String& file :
        set.impl()->resolve(path, nullptr) ? set.resolvedPaths() : hv::StringVector())
        files.push_back(file);
    return !files.empty();
}

} // namespace

std::vector<hv::String> pbrTextureSetFiles(const hv::String& path)
{
    std::vector<hv::String> files;
    if (!resolvePbrTextureSet(path, files)) files.clear();
    return files;
}

} // namespace hv::didod_sdk::impl
