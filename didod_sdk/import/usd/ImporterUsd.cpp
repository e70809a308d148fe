// The USD importer object: its fields, the node names made from USD paths, the attribute
// getters with fallbacks, node reuse, progress and the diagnostics of the stage layer.
#include "didod_sdk/import/usd/ImporterUsd.h"

#include <mutex>

#include "didod_sdk/usd/DiagnosticsDelegate.h"
#include "hv_core/os/Environment.h"
#include "hv_core/fs/Library.h"

namespace hv::didod_sdk {

namespace {

// A piece of a name: itself when it is a simple identifier, else "_" and its hash.
hv::String safePiece(const hv::String& piece)
{
    return piece.isSimpleCID() ? piece : hv::String::format("_%lu", piece.hash());
}

} // namespace

bool usdDebugValue(const hv::String& value) { return value == "1"; }

bool usdDebugEnabled()
{
    static std::once_flag once;
    static bool enabled = false;
    std::call_once(once, [] { enabled = usdDebugValue(hv::os::getEnv("HV_USD_DEBUG")); });
    return enabled;
}

hv::String usdNodeName(const hvusd::UsdObject& object)
{
    if (!object.IsValid()) return hv::String();
    return safePiece(hv::String(object.GetName().GetText()));
}

hv::String usdPathToNodeName(const hv::String& prefix, const hvusd::SdfPath& path)
{
    hv::String text(path.GetPrimPath().GetText());
    if (text.len() > 1 && text.contains('/') && !text.isSimpleCID()) {
        hv::String joined;
        for (const hv::String& piece : text.split('/', true)) {
            if (!joined.isEmpty()) joined += '/';
            joined += safePiece(piece);
        }
        text = text.startsWith("/") ? hv::String("/") + joined : joined;
    }
    if (text.isEmpty()) return text;
    if (prefix.isEmpty()) return text;
    return text.startsWith("/") ? prefix + text : prefix + "/" + text;
}

hv::String usdObjectNodeName(const hv::String& prefix, const hvusd::UsdObject& object)
{
    if (!object.IsValid()) return hv::String();
    return usdPathToNodeName(prefix, object.GetPath());
}

hv::String usdShortName(const hvusd::UsdObject& object)
{
    if (!object.IsValid()) return hv::String();
    const hv::String name(object.GetName().GetText());
    if (name.len() <= 30) return name;
    return name.left(15) + "..." + name.right(15);
}

hv::String usdAssetFilePath(const hvusd::SdfAssetPath& asset)
{
    const hv::String resolved(asset.GetResolvedPath().c_str());
    if (!resolved.endsWith("]")) return resolved;
    const hv::String inner = resolved.trimCharsEnd("]").replace(".usdz[", "/", false, true);
    return hv::Path::normalize(inner);
}

bool usdPrimPassesDefaultPredicate(const hvusd::UsdPrim& prim)
{
    return prim.IsValid() && prim.IsDefined() && !prim.IsAbstract() && prim.IsActive() && prim.IsLoaded();
}

bool usdTryGet(const hvusd::UsdAttribute& attr, hvusd::TfToken* value, hvusd::UsdTimeCode time)
{
    return attr.IsValid() && attr.Get(value, time);
}

bool usdTryGet(const hvusd::UsdAttribute& attr, float* value, hvusd::UsdTimeCode time)
{
    return attr.IsValid() && attr.Get(value, time);
}

namespace {
template <class T>
T getOr(const hvusd::UsdAttribute& attr, hvusd::UsdTimeCode time, const T& fallback)
{
    T value;
    return attr.IsValid() && attr.Get(&value, time) ? value : fallback;
}
} // namespace

int usdGetOr(const hvusd::UsdAttribute& attr, hvusd::UsdTimeCode time) { return getOr(attr, time, 0); }
bool usdGetOr(const hvusd::UsdAttribute& attr, hvusd::UsdTimeCode time, bool fallback)
{
    return getOr(attr, time, fallback);
}
float usdGetOr(const hvusd::UsdAttribute& attr, hvusd::UsdTimeCode time, float fallback)
{
    return getOr(attr, time, fallback);
}
double usdGetOr(const hvusd::UsdAttribute& attr, hvusd::UsdTimeCode time, double fallback)
{
    return getOr(attr, time, fallback);
}
hvusd::TfToken usdGetOr(
    const hvusd::UsdAttribute& attr, hvusd::UsdTimeCode time, const hvusd::TfToken& fallback)
{
    return getOr(attr, time, fallback);
}
hvusd::VtArray<float> usdGetOr(
    const hvusd::UsdAttribute& attr, hvusd::UsdTimeCode time, const hvusd::VtArray<float>& fallback)
{
    return getOr(attr, time, fallback);
}

bool usdNameMatches(const hv::String& name, const hv::String& wanted)
{
    return name.compareNoCase(wanted) == 0 || name.endsWith(hv::String(":") + wanted, true);
}

bool usdIsSupportedNormalInterpolation(const hvusd::TfToken& interpolation)
{
    const std::string& s = interpolation.GetString();
    return s == "vertex" || s == "faceVarying" || s.empty();
}

ImporterUsd::ImporterUsd(hv::String path, Scene scene, Node& root, SceneProgress* progress_, bool importMode_)
    : importMode(importMode_),
      upAxis("Z"),
      progress(progress_),
      rootNode(&root),
      targetScene(scene),
      inputPath(path),
      inputFile(path, true)
{
    optimizeMesh = reinterpret_cast<OptimizeMesh>(hv::os::dlSym(hv::String("EngineOptimizeMesh"), nullptr));
    optimizeMeshes
        = reinterpret_cast<OptimizeMeshes>(hv::os::dlSym(hv::String("EngineOptimizeMeshes"), nullptr));
}

ImporterUsd::~ImporterUsd() = default;

bool ImporterUsd::upAxisIsY() const { return upAxis.trim().compareNoCase("Y") == 0; }

Node ImporterUsd::findOrCreateNode(
    bool* found, const hv::String& type, const hv::String& name, const hv::String& displayName)
{
    Node node = targetScene.findNode(name);
    if (!node.isNullHandle() && node.type() == type) {
        if (found) *found = true;
        return node;
    }
    if (found) *found = false;
    return targetScene.createNode(type, name, displayName == name ? hv::String() : displayName);
}

void ImporterUsd::reportProgress(const hv::String& message, double fraction)
{
    if (progress) progress->progress(message, fraction);
}

void ImporterUsd::logDiagnostics(DiagnosticsDelegate& delegate) { delegate.logAndClear(); }

} // namespace hv::didod_sdk
