// Node libraries: loading, library information, libInit/libFree per path, procedures.
#include "didod_sdk/node/LibInfo.h"
#include "didod_sdk/util/QndJson.h"

#include <cstdio>
#include <mutex>
#include <unordered_map>

#include "hv_core/digest/Digest.h"
#include "hv_core/fs/Dirs.h"
#include "hv_core/fs/File.h"
#include "hv_core/fs/Path.h"
#include "hv_core/log/Log.h"
#include "hv_core/os/Error.h"
#include "hv_core/fs/Library.h"
#include "hv_core/sys/Version.h"
#include "hv_core/text/StringIO.h"
#include "hv_core/text/StringVector.h"
#include "didod_sdk/api/Sdk.h"
#include "didod_sdk/image/Svg.h"
#include "didod_sdk/interfaces/INodeIterator.h"
#include "didod_sdk/interfaces/IScene.h"
#include "didod_sdk/node/Node.h"
#include "didod_sdk/node/ProgramSymbols.h"

namespace hv::didod_sdk::impl {

namespace {

const char* const kCoreLibrary = "didod_nodes.qnd";

std::mutex& libraryMutex()
{
    static std::mutex m;
    return m;
}

std::unordered_map<std::string, long>& libraryLoadCounts()
{
    static std::unordered_map<std::string, long> counts;
    return counts;
}

// SHA-256 of the file the text names, else of the text, in lower-case hexadecimal; "" for "".
hv::String sha256Of(const hv::String& text) { return hv::sha256(text).toLower(true); }

// The program does not change while it runs: its digest is taken once, when first asked for.
const hv::String& programHash()
{
    static const hv::String hash = sha256Of(hv::fs::exePath());
    return hash;
}

hv::String jsonText(const Json& info, const char* key)
{
    const Json* member = jsonMember(info, key);
    return member ? jsonString(*member).trim(true, true) : hv::String();
}

// Whether a shared library path lies in the directory that node libraries are loaded from.
bool inNodesDir(const hv::String& path, hv::String& dir)
{
    if (!hv::fs::getDidodNodesDir(dir, false) || dir.isEmpty()) return false;
    hv::String root = hv::Path::canonical(dir);
    if (!root.endsWith(hv::String("/"))) root += "/";
    return path.startsWith(root);
}

} // namespace

LibInfo::LibInfo() = default;

LibInfo::~LibInfo() { unload(); }

bool LibInfo::fail(hv::String status)
{
    m_status = status;
    m_ok = false;
    // A library that failed to load is closed again and counts for nothing.
    if (m_libHandle && !m_counted) {
        hv::os::dlClose(m_libHandle);
        m_libHandle = nullptr;
        m_libInitProc = nullptr;
        m_libFreeProc = nullptr;
    }
    return false;
}

bool LibInfo::loadLibrary(hv::String path, hv::String text)
{
    unload();
    m_qndText = text;
    const bool core = path == kCoreLibrary;
    if (core)
        m_libPath = hv::String(kCoreLibrary);
    else {
        m_libPath = hv::Path::canonical(path);
        if (m_libPath.isEmpty()) m_libPath = path;
        if (!hv::Path::isFile(m_libPath, true))
            return fail(hv::String::format(
                "failed to find %s: %s", hv::Path::file(m_libPath, false, true).buf(), m_libPath.buf()));
    }
    hv::String fileName = hv::Path::file(m_libPath, false, true);
    if (core) {
        // The program's digest is taken on first use (libHash), not at every load.
        m_libHandle = hv::os::dlOpen(hv::String());
    } else if (m_libPath.endsWith(hv::String(".qnd"), true)) {
        m_libHash = sha256Of(m_libPath);
    } else if (m_libPath.endsWith(hv::String(".qnl"), true)) {
        // Shared libraries are code: only those in the node-library directory are run.
        hv::String dir;
        if (!inNodesDir(m_libPath, dir))
            return fail(hv::String::format("refusing to load %s: node libraries load only from %s (%s)",
                fileName.buf(), dir.isEmpty() ? "the nodes directory" : dir.buf(), m_libPath.buf()));
        m_libHash = sha256Of(m_libPath);
        m_libHandle = hv::os::dlOpen(m_libPath);
        if (!m_libHandle)
            return fail(hv::String::format("failed to load %s: %s (%s)", fileName.buf(),
                hv::os::currentErrorMessage().buf(), m_libPath.buf()));
    } else
        return fail(hv::String::format("unknown file type (must be %s or %s): %s (%s)", ".qnd", ".qnl",
            fileName.buf(), m_libPath.buf()));

    if (m_qndText.isEmpty()) {
        if (m_libHandle) {
            using TextProc = const char* (*)();
            if (auto qnd = reinterpret_cast<TextProc>(hv::os::dlSym(hv::String("qndText"), m_libHandle)))
                m_qndText = hv::String(qnd()).trim(true, true);
        } else {
            hv::File f;
            if (f.open(m_libPath, hv::File::Read, hv::File::Text)) m_qndText = f.read().trim(true, true);
        }
    }
    if (m_qndText.isEmpty()) return fail(hv::String("failed to get QND text."));

    auto parsed = std::make_unique<Json>();
    Json& doc = *parsed;
    hv::String parseError;
    if (!parseQndJson(m_qndText, doc, parseError))
        return fail(hv::String::format("failed to parse QND: %s", parseError.buf()));
    if (!doc.is_object()) return fail(hv::String("QND doc is invalid (not a JSON object)."));
    const Json* found = jsonMember(doc, "libInfo");
    if (!found) return fail(hv::String("QND must provide a libInfo object."));
    const Json info = found->is_null() ? Json::object() : *found;
    if (!info.is_object())
        return fail(
            hv::String::format("failed to parse QND: libInfo is %s, expected an object", jsonTypeName(info)));
    m_name = jsonText(info, "name");
    m_author = jsonText(info, "author");
    m_description = jsonText(info, "description");
    m_url = jsonText(info, "url");
    m_prefix = jsonText(info, "prefix");
    m_version = jsonText(info, "version");
    m_sdkVersion = jsonText(info, "sdkVersion");
    m_svgIcon = jsonText(info, "svgIcon");

    hv::StringVector missing;
    if (m_prefix.isEmpty() && !core) missing.push_back(hv::String("prefix"));
    if (m_version.isEmpty()) missing.push_back(hv::String("version"));
    if (m_sdkVersion.isEmpty()) missing.push_back(hv::String("sdkVersion"));
    if (!missing.empty())
        return fail(hv::String::format(
            "QND libInfo missing required attrs: %s", missing.join(hv::String(", ")).buf()));
    if (!m_prefix.isEmpty() && !m_prefix.isSimpleCID())
        return fail(
            hv::String::format("QND libInfo prefix '%s' is not a valid C identifier.", m_prefix.buf()));
    hv::Version wanted(m_sdkVersion);
    if (wanted > hv::didodSdkVersion())
        return fail(hv::String::format("QND SDK version %s is too new for Didod SDK version %s.",
            wanted.toString(true).buf(), hv::didodSdkVersion().toString(true).buf()));

    {
        std::lock_guard<std::mutex> lock(libraryMutex());
        long& count = libraryLoadCounts()[m_libPath.buf()];
        if (m_libHandle) {
            m_libInitProc = reinterpret_cast<int (*)()>(hv::os::dlSym(hv::String("libInit"), m_libHandle));
            m_libFreeProc = reinterpret_cast<int (*)()>(hv::os::dlSym(hv::String("libFree"), m_libHandle));
            if (m_libInitProc) {
                if (!m_libFreeProc)
                    hv::logWarning("Found libInit function, but not libFree: %s.", m_libPath.buf());
                int result = count == 0 ? m_libInitProc() : 0;
                if (result == 0) {
                    ++count;
                    m_counted = true;
                } else
                    m_status = result == -1 ? hv::String("exception in libInit()")
                                            : hv::String::format("libInit() returned %d", result);
            }
        }
    }
    if (!m_status.isEmpty()) return fail(m_status);
    m_ok = true;
    // The definitions are read next from the text given: they take this document over.
    if (!text.isEmpty()) m_parsedText = std::move(parsed);
    return true;
}

std::unique_ptr<Json> LibInfo::takeParsedText(const hv::String& text)
{
    if (!m_parsedText || text != m_qndText) return nullptr;
    return std::move(m_parsedText);
}

void LibInfo::unload()
{
    {
        std::lock_guard<std::mutex> lock(libraryMutex());
        if (m_counted) {
            long& count = libraryLoadCounts()[m_libPath.buf()];
            if (--count == 0 && m_libFreeProc) {
                int result = m_libFreeProc();
                if (result == -1)
                    hv::logError("Exception in libFree() for %s", m_libPath.buf());
                else if (result != 0)
                    hv::logError("libFree() returned %d for %s", result, m_libPath.buf());
            }
        }
    }
    if (m_libHandle) hv::os::dlClose(m_libHandle);
    m_counted = false;
    m_ok = false;
    m_status = m_name = m_author = m_description = m_url = m_prefix = m_version = m_sdkVersion = hv::String();
    m_libPath = m_libHash = m_qndText = m_svgIcon = hv::String();
    m_parsedText.reset();
    m_libHandle = nullptr;
    m_libInitProc = nullptr;
    m_libFreeProc = nullptr;
    m_nodeProcs.clear();
}

long LibInfo::loadCount(const hv::String& path)
{
    std::lock_guard<std::mutex> lock(libraryMutex());
    auto it = libraryLoadCounts().find(path.buf());
    return it == libraryLoadCounts().end() ? 0 : it->second;
}

bool LibInfo::resolveNodeProcs(hv::String type)
{
    if (!m_libHandle) return false;
    NodeProcs& p = m_nodeProcs[type.buf()];
    // The core library's procedures are the program's own: its table answers without a walk
    // through every library it links.
    const bool core = m_libPath == kCoreLibrary;
    auto find = [&](const char* suffix) {
        const hv::String name = type + suffix;
        bool usable = false;
        void* own = core ? programSymbol(name.buf(), usable) : nullptr;
        return usable ? own : hv::os::dlSym(name, m_libHandle);
    };
    p.init = find("Init");
    p.prep = find("Prep");
    p.eval = find("Eval");
    p.modify = find("Modify");
    p.changed = find("Changed");
    p.free = find("Free");
    return true;
}

void* LibInfo::proc(const hv::String& type, void* NodeProcs::*which) const
{
    auto it = m_nodeProcs.find(type.buf());
    return it == m_nodeProcs.end() ? nullptr : it->second.*which;
}

hv::String LibInfo::prefix() const { return m_libPath == kCoreLibrary ? hv::String() : m_prefix; }

hv::String LibInfo::libHash() const { return m_libPath == kCoreLibrary ? programHash() : m_libHash; }

hv::String LibInfo::qndText() const { return m_libPath == kCoreLibrary ? hv::String() : m_qndText; }

hv::String LibInfo::id() const
{
    hv::String stem = hv::Path::file(m_libPath, false, false);
    if (stem.isEmpty()) return hv::String();
    // Files that differ only after their first "-" share an id; without one the stem is the id.
    hv::String head = stem.toFirst('-', true);
    return sha256Of(head.isEmpty() ? stem : head);
}

hv::String LibInfo::file() const
{
    return m_name.isEmpty() ? hv::String() : hv::Path::file(m_libPath, false, false);
}

hv::String LibInfo::summary(interfaces::IScene* scene) const
{
    const bool core = m_libPath == kCoreLibrary;
    hv::StringIO out;
    out.printLn("%s", hv::Path::file(m_libPath, false, true).buf());
    out.printLn("%s", "");
    out.printLn("   Name:          %s", m_name.buf());
    out.printLn("   Author:        %s", m_author.buf());
    out.printLn("   Description:   %s", m_description.buf());
    out.printLn("   URL:           %s", m_url.buf());
    out.printLn("   Path:          %s", m_libPath.buf());
    out.printLn("   ID:            %s", id().buf());
    out.printLn("   Hash:          %s", libHash().buf());
    if (!core) out.printLn("   Prefix:        %s", prefix().buf());
    out.printLn("   Version:       %s", m_version.buf());
    out.printLn("   SDK Version:   %s", m_sdkVersion.buf());
    out.printLn("   Status:        %s", m_status.isEmpty() ? "OK" : m_status.buf());
    if (!core) {
        hv::StringVector types;
        if (scene)
            if (const auto defs
                = hv::Ref<interfaces::INodeIterator>::adopt(scene->defs(const_cast<LibInfo*>(this))))
                for (Node* n = static_cast<Node*>(defs->first()); n; n = static_cast<Node*>(defs->next()))
                    if (!n->isAbstract() && !n->isInternal()) types.push_back(n->type());
        out.printLn("   Types:         %s", types.join(hv::String(", ")).buf());
    }
    return hv::String(out.buf());
}

interfaces::ISvg* LibInfo::renderSvg(int width, int height, unsigned int bg, bool bgr) const
{
    auto* image = new Svg();
    image->incRef();
    image->render(width, height, m_svgIcon, bg, bgr);
    return image;
}

} // namespace hv::didod_sdk::impl
