// Lights: sphere lights become spot, point or emitting-sphere lights, distant lights
// directional lights, rect and disk lights area lights with an emitter on their transform.
// All lights of one import share two hiding render-flag nodes and two multiplier numbers.
// Nodes that a prim's embedded scene text brings take the place of those made here.
#include <cmath>

#include "didod_sdk/import/usd/ImporterUsd.h"
#include "didod_sdk/import/usd/UsdLightParams.h"
#include "hv_core/log/Log.h"
#include "hv_core/math/Constants.h"

namespace hv::didod_sdk {

namespace {

using hv::math::kPi;

void debugLine(
    const char* kind, const hv::String& displayName, const hv::String& nodeName, const hv::String& usdName)
{
    if (usdDebugEnabled())
        hv::logCustomTs("read %s light %s (name: %s, usdpath: %s)", kind, displayName.buf(), nodeName.buf(),
            usdName.buf());
}

// A half turn of the light's frame about its local x axis: rows 1 and 2 negated.
void flipLightFrame(const Node& xform)
{
    if (xform.isNullHandle()) return;
    Input matrix = xform["steps"][0ul]["xform"];
    hv::math::Mat4d m = matrix.asMat4(false, nullptr);
    for (int i = 4; i < 12; ++i) m.m[i] = -m.m[i];
    matrix = m;
}

// An intensity that is not finite counts as unreadable.
float finiteIntensity(float v) { return std::isfinite(v) ? v : 1.0f; }

} // namespace

float usdReducedIntensity(float intensity, float factor)
{
    float v = finiteIntensity(intensity);
    if (v < 100.0f) return v;
    const float stop = 100.0f / factor;
    float previous = v;
    do {
        previous = v;
        v = v * factor;
    } while (previous >= stop);
    return v;
}

hv::math::Rgbad usdGetColorOr(
    const hvusd::UsdAttribute& attr, hvusd::UsdTimeCode time, const hv::math::Rgbad& fallback)
{
    if (!attr.IsValid()) return fallback;
    hvusd::GfVec4f c4;
    if (attr.Get(&c4, time)) return {double(c4[0]), double(c4[1]), double(c4[2]), double(c4[3])};
    hvusd::GfVec3f c3;
    if (attr.Get(&c3, time)) return {double(c3[0]), double(c3[1]), double(c3[2]), 1.0};
    return fallback;
}

Node ImporterUsd::hiddenLightFlags()
{
    if (!hiddenLightFlagsNode.isNullHandle()) return hiddenLightFlagsNode;
    hiddenLightFlagsNode = findOrCreateNode(nullptr, "renderFlags", "hiddenLightFlags", hv::String());
    for (const char* flag :
        {"visibleToCamera", "visibleInReflection", "visibleInRefraction", "visibleToIndirect"})
        hiddenLightFlagsNode[flag] = false;
    return hiddenLightFlagsNode;
}

Node ImporterUsd::hiddenSphereLightFlags()
{
    if (!hiddenSphereLightFlagsNode.isNullHandle()) return hiddenSphereLightFlagsNode;
    hiddenSphereLightFlagsNode
        = findOrCreateNode(nullptr, "renderFlags", "hiddenSphereLightFlags", hv::String());
    for (const char* flag : {"visibleToCamera", "visibleInReflection", "visibleInRefraction"})
        hiddenSphereLightFlagsNode[flag] = false;
    return hiddenSphereLightFlagsNode;
}

Output ImporterUsd::lightsMultiplier()
{
    if (!lightsMultiplierOutput.isNullHandle()) return lightsMultiplierOutput;
    Node number = findOrCreateNode(nullptr, "number", "lightsMultiplier", hv::String());
    number["value"] = blenderGenerated ? 200.0 : 100.0 * metersPerUnit;
    number["max"] = 1000.0 * number["value"].asReal(false, nullptr);
    lightsMultiplierOutput = number.output("outValue");
    return lightsMultiplierOutput;
}

Output ImporterUsd::directionalLightsMultiplier()
{
    if (!directionalLightsMultiplierOutput.isNullHandle()) return directionalLightsMultiplierOutput;
    Node number = findOrCreateNode(nullptr, "number", "directionalLightsMultiplier", hv::String());
    number["value"] = 0.5;
    number["max"] = 1000.0 * number["value"].asReal(false, nullptr);
    directionalLightsMultiplierOutput = number.output("outValue");
    return directionalLightsMultiplierOutput;
}

namespace {

// The temperature node "<name>_t" feeding the node's colour, when the light asks for one.
void temperatureFor(ImporterUsd& importer, const UsdLightParams& params, Node node,
    const hv::String& nodeName, const hv::String& displayName)
{
    if (!params.enableColorTemperature) return;
    Node t = importer.findOrCreateNode(nullptr, "temperature", nodeName + "_t", displayName);
    t["value"] = double(params.colorTemperature);
    node["color"] |= t.output("outColor");
}

// The light values every light node of the lights multiplier receives.
void setLightValues(ImporterUsd& importer, Node light, const UsdLightParams& params, double factor,
    const hv::String& nodeName, const hv::String& displayName)
{
    light["color"] = params.color;
    light["intensity"] = double(finiteIntensity(params.intensity)) * factor;
    light["multiplier"] |= importer.lightsMultiplier();
    temperatureFor(importer, params, light, nodeName, displayName);
}

// The renderFlags of the prim's transform: the embedded node, else the hiding fallback.
void bindFlags(Node xform, const Node& embedded, const Node& fallback)
{
    if (xform.isNullHandle()) return;
    xform["renderFlags"] = embedded.isNullHandle() ? fallback : embedded;
}

// The "_mat" emitter of a sphere, rect or disk light, unless the transform already inherits one.
Node makeEmitter(ImporterUsd& importer, const hvusd::UsdPrim& prim,
    const ImporterUsd::InheritedMaterial& inherited, double factor, const hv::String& nodeName,
    const hv::String& displayName)
{
    if (!inherited.materialNode.isNullHandle() && inherited.materialNode.isTypeOf("emitter")) return Node();
    const hvusd::UsdLuxBoundableLightBase base(prim);
    Node emitter = importer.findOrCreateNode(nullptr, "emitter", nodeName + "_mat", displayName);
    emitter["color"] = usdGetColorOr(base.GetColorAttr(), importer.timeCode, {1.0, 1.0, 1.0, 1.0});
    const float energy = usdGetOr(base.GetIntensityAttr(), importer.timeCode, 1000.0f);
    emitter["energy"] = double(std::isfinite(energy) ? energy : 1000.0f) * factor;
    emitter["unit"] = "watts";
    return emitter;
}

} // namespace

Node ImporterUsd::readSphereLight(bool* found, InheritedMaterial inherited, Node xform,
    const hvusd::UsdPrim& prim, const hv::String& nodeName, const hv::String& displayName,
    const hv::String& usdName)
{
    debugLine("sphere", displayName, nodeName, usdName);
    const UsdLightParams params(prim, timeCode);
    const UsdShapingParams shaping(prim, timeCode);
    const double factor = blenderGenerated ? kPi : 1.0;
    const hvusd::UsdLuxSphereLight light(prim);
    const bool treatAsPoint = usdGetOr(light.GetTreatAsPointAttr(), timeCode, false);

    if (shaping.hasShapingApi && std::fabs(shaping.coneAngle) >= 9.99999975e-06f
        && shaping.coneAngle != 180.0f) {
        EmbeddedNodes embedded = readEmbeddedNodes(prim, hv::StringVector {"spotLight", "renderFlags"});
        if (embedded.spotLight.isNullHandle()) {
            embedded.spotLight = findOrCreateNode(found, "spotLight", nodeName, displayName);
            Node spot = embedded.spotLight;
            setLightValues(*this, spot, params, factor, nodeName, displayName);
            spot["radius"] = 0.0;
            spot["coneAngle"] = 2.0 * double(shaping.coneAngle);
            spot["softness"] = 15.0 * double(std::max(shaping.coneSoftness, 0.0f));
        }
        flipLightFrame(xform);
        bindFlags(xform, embedded.renderFlags, hiddenLightFlags());
        return embedded.spotLight;
    }
    if (treatAsPoint || shaping.hasShapingApi) {
        EmbeddedNodes embedded = readEmbeddedNodes(prim, hv::StringVector {"pointLight", "renderFlags"});
        if (embedded.pointLight.isNullHandle()) {
            embedded.pointLight = findOrCreateNode(found, "pointLight", nodeName, displayName);
            setLightValues(*this, embedded.pointLight, params, factor, nodeName, displayName);
        }
        bindFlags(xform, embedded.renderFlags, hiddenLightFlags());
        return embedded.pointLight;
    }

    Node sphere = findOrCreateNode(found, "sphere", nodeName, displayName);
    sphere["radius"] = double(usdGetOr(light.GetRadiusAttr(), timeCode, 0.5f));
    EmbeddedNodes embedded = readEmbeddedNodes(prim, hv::StringVector {"emitter", "renderFlags"});
    if (embedded.emitter.isNullHandle()) {
        embedded.emitter = makeEmitter(*this, prim, inherited, factor, nodeName, displayName);
        if (!embedded.emitter.isNullHandle())
            temperatureFor(*this, params, embedded.emitter, nodeName, displayName);
    }
    if (!embedded.emitter.isNullHandle() && !xform.isNullHandle()) xform["material"] = embedded.emitter;
    bindFlags(xform, embedded.renderFlags, hiddenSphereLightFlags());
    return sphere;
}

Node ImporterUsd::readDistantLight(bool* found, InheritedMaterial, Node xform, const hvusd::UsdPrim& prim,
    const hv::String& nodeName, const hv::String& displayName, const hv::String& usdName)
{
    debugLine("distant", displayName, nodeName, usdName);
    const UsdLightParams params(prim, timeCode);
    EmbeddedNodes embedded = readEmbeddedNodes(prim, hv::StringVector {"directionalLight", "renderFlags"});
    if (embedded.directionalLight.isNullHandle()) {
        embedded.directionalLight = findOrCreateNode(found, "directionalLight", nodeName, displayName);
        Node light = embedded.directionalLight;
        const float angle = usdGetOr(hvusd::UsdLuxDistantLight(prim).GetAngleAttr(), timeCode, 0.53f);
        const float v = usdReducedIntensity(params.intensity, 0.1f);
        light["color"] = params.color;
        light["intensity"] = double(v);
        light["multiplier"] |= directionalLightsMultiplier();
        light["size"] = double(angle);
        temperatureFor(*this, params, light, nodeName, displayName);
    }
    flipLightFrame(xform);
    bindFlags(xform, embedded.renderFlags, hiddenLightFlags());
    return embedded.directionalLight;
}

namespace {

struct AreaShape {
    const char* shape;
    double sizeX;
    double sizeY;
};

} // namespace

// Rect and disk lights: one algorithm, the shape and its sizes differ.
static Node readAreaLight(ImporterUsd& importer, bool* found, const ImporterUsd::InheritedMaterial& inherited,
    Node xform, const hvusd::UsdPrim& prim, const hv::String& nodeName, const hv::String& displayName,
    AreaShape (*shapeOf)(const hvusd::UsdPrim&, hvusd::UsdTimeCode))
{
    ImporterUsd::EmbeddedNodes embedded = importer.readEmbeddedNodes(
        prim, hv::StringVector {"areaLight", "emitter", "texture", "emitterProjector", "renderFlags"});
    if (!embedded.areaLight.isNullHandle()) {
        if (embedded.renderFlags.isNullHandle() || xform.isNullHandle()) return embedded.areaLight;
        flipLightFrame(xform);
        xform["renderFlags"] = embedded.renderFlags;
        if (!embedded.emitter.isNullHandle() && !embedded.texture.isNullHandle()
            && !embedded.emitterProjector.isNullHandle())
            xform["material"] = embedded.emitter;
        return embedded.areaLight;
    }
    const UsdLightParams params(prim, importer.timeCode);
    const double factor = importer.blenderGenerated ? kPi : 1.0;
    embedded.areaLight = importer.findOrCreateNode(found, "areaLight", nodeName, displayName);
    Node light = embedded.areaLight;
    setLightValues(importer, light, params, factor, nodeName, displayName);
    const AreaShape shape = shapeOf(prim, importer.timeCode);
    light["shape"] = shape.shape;
    light["sizeX"] = shape.sizeX;
    light["sizeY"] = shape.sizeY;
    if (embedded.emitter.isNullHandle()) {
        embedded.emitter = makeEmitter(importer, prim, inherited, factor, nodeName, displayName);
        if (!embedded.emitter.isNullHandle()) {
            // The emitter's colour follows the area light's source: the temperature when one feeds it.
            const Output source = light["color"].output();
            if (!source.isNullHandle())
                embedded.emitter["color"] |= source;
            else if (embedded.emitter["color"].connected())
                embedded.emitter["color"].disconnect();
        }
    }
    if (!embedded.emitter.isNullHandle() && !xform.isNullHandle()) xform["material"] = embedded.emitter;
    flipLightFrame(xform);
    bindFlags(xform, embedded.renderFlags, importer.hiddenLightFlags());
    return embedded.areaLight;
}

Node ImporterUsd::readRectLight(bool* found, InheritedMaterial inherited, Node xform,
    const hvusd::UsdPrim& prim, const hv::String& nodeName, const hv::String& displayName,
    const hv::String& usdName)
{
    debugLine("rect", displayName, nodeName, usdName);
    return readAreaLight(*this, found, inherited, xform, prim, nodeName, displayName,
        [](const hvusd::UsdPrim& p, hvusd::UsdTimeCode t) {
            const hvusd::UsdLuxRectLight rect(p);
            return AreaShape {"rectangle", double(usdGetOr(rect.GetWidthAttr(), t, 1.0f)),
                double(usdGetOr(rect.GetHeightAttr(), t, 1.0f))};
        });
}

Node ImporterUsd::readDiskLight(bool* found, InheritedMaterial inherited, Node xform,
    const hvusd::UsdPrim& prim, const hv::String& nodeName, const hv::String& displayName,
    const hv::String& usdName)
{
    debugLine("disk", displayName, nodeName, usdName);
    return readAreaLight(*this, found, inherited, xform, prim, nodeName, displayName,
        [](const hvusd::UsdPrim& p, hvusd::UsdTimeCode t) {
            const double d = 2.0 * double(usdGetOr(hvusd::UsdLuxDiskLight(p).GetRadiusAttr(), t, 1.0f));
            return AreaShape {"disk", d, d};
        });
}

Node ImporterUsd::readCylinderLight(bool*, InheritedMaterial, Node, const hvusd::UsdPrim&,
    const hv::String& nodeName, const hv::String& displayName, const hv::String& usdName)
{
    debugLine("cylinder", displayName, nodeName, usdName);
    hv::logWarning("USD: USD: cylinder light '%s' is not yet supported.", usdName.buf());
    return Node();
}

} // namespace hv::didod_sdk
