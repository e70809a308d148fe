#pragma once
// One loaded node library: a definition text file (.qnd), a shared library (.qnl) or the
// core library "didod_nodes.qnd" held by the program itself.
#include <atomic>
#include <memory>
#include <unordered_map>

#include <nlohmann/json_fwd.hpp>

#include "hv_core/text/String.h"
#include "didod_sdk/interfaces/ILibInfo.h"

namespace hv::didod_sdk::impl {

// The six procedures of one node type, untyped.
struct NodeProcs {
    void* init = nullptr;
    void* prep = nullptr;
    void* eval = nullptr;
    void* modify = nullptr;
    void* changed = nullptr;
    void* free = nullptr;
};

class LibInfo final : public hv::Counted<interfaces::ILibInfo> {
public:
    LibInfo();
    ~LibInfo() override;

    bool load(hv::String path) override { return loadLibrary(path, hv::String()); }
    bool ok() const override { return m_ok; }
    hv::String status() const override { return m_status; }
    hv::String summary(interfaces::IScene* scene) const override;
    hv::String name() const override { return m_name; }
    hv::String author() const override { return m_author; }
    hv::String description() const override { return m_description; }
    hv::String url() const override { return m_url; }
    hv::String prefix() const override;
    hv::String version() const override { return m_version; }
    hv::String sdkVersion() const override { return m_sdkVersion; }
    hv::String id() const override;
    hv::String file() const override;
    hv::String libPath() const override { return m_libPath; }
    hv::String libHash() const override;
    hv::String qndText() const override;
    hv::String svgIcon() const override { return m_svgIcon; }
    interfaces::ISvg* renderSvg(int width, int height, unsigned int bg, bool bgr) const override;

    // text, when not empty, replaces the library's own definition text; the document read
    // from it is then kept for takeParsedText.
    bool loadLibrary(hv::String path, hv::String text);
    // The document that loadLibrary read from this same text, handed over once; null when none
    // is kept for it.
    std::unique_ptr<nlohmann::json> takeParsedText(const hv::String& text);
    void unload();
    bool resolveNodeProcs(hv::String type);
    void* initProc(const hv::String& type) const { return proc(type, &NodeProcs::init); }
    void* prepProc(const hv::String& type) const { return proc(type, &NodeProcs::prep); }
    void* evalProc(const hv::String& type) const { return proc(type, &NodeProcs::eval); }
    void* modifyProc(const hv::String& type) const { return proc(type, &NodeProcs::modify); }
    void* changedProc(const hv::String& type) const { return proc(type, &NodeProcs::changed); }
    void* freeProc(const hv::String& type) const { return proc(type, &NodeProcs::free); }
    void* libHandle() const { return m_libHandle; }
    void* libInitProc() const { return reinterpret_cast<void*>(m_libInitProc); }
    void* libFreeProc() const { return reinterpret_cast<void*>(m_libFreeProc); }

    // Per-path count of loads that ran libInit, for diagnostics and tests.
    static long loadCount(const hv::String& path);

private:
    bool fail(hv::String status);
    void* proc(const hv::String& type, void* NodeProcs::*which) const;

    bool m_ok = false;
    hv::String m_status;
    hv::String m_name;
    hv::String m_author;
    hv::String m_description;
    hv::String m_url;
    hv::String m_prefix;
    hv::String m_version;
    hv::String m_sdkVersion;
    hv::String m_libPath;
    hv::String m_libHash;
    hv::String m_qndText;
    hv::String m_svgIcon;
    void* m_libHandle = nullptr;
    int (*m_libInitProc)() = nullptr;
    int (*m_libFreeProc)() = nullptr;
    bool m_counted = false; // this load raised the per-path count
    std::unordered_map<std::string, NodeProcs> m_nodeProcs;
    std::unique_ptr<nlohmann::json> m_parsedText; // read from m_qndText, not yet taken
};

// The notices text of the open-source libraries the program links, inflated on first use.
const hv::String& thirdPartyLicenseText();

} // namespace hv::didod_sdk::impl
