// Scene queries of the command line: file digest, scalar inputs of the node kinds, node lists
// and attribute values of a scene file.
#include "didod_cli/SceneQueries.h"

#include <cstdio>
#include <locale>
#include <sstream>

#include "didod_cli/CliMain.h"
#include "didod_cli/CliModes.h"
#include "hv_core/cli/Args.h"
#include "hv_core/digest/Digest.h"
#include "hv_core/fs/Path.h"
#include "hv_core/log/Log.h"

namespace hv::didod_cli {

namespace interfaces = hv::didod_sdk::interfaces;
using hv::didod_sdk::AttrType;
using hv::didod_sdk::Input;
using hv::didod_sdk::Node;
using hv::didod_sdk::Scene;

hv::String streamDouble(double value)
{
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << value;
    return hv::String(out.str().c_str());
}

namespace {

// The value and the four limits in the input's own type; a missing one is 0 (value and
// minima) or 1 (maxima).
struct Limits {
    hv::String value, min, max, smin, smax;
};

template <class T, class Text>
Limits limitsOf(interfaces::IInput* in, T value, Text text, bool (interfaces::IInput::*getMin)(T&) const,
    bool (interfaces::IInput::*getMax)(T&) const, bool (interfaces::IInput::*getSoftMin)(T&) const,
    bool (interfaces::IInput::*getSoftMax)(T&) const)
{
    auto read = [&](bool (interfaces::IInput::*get)(T&) const, T fallback) {
        T v {};
        return text((in->*get)(v) ? v : fallback);
    };
    return {
        text(value), read(getMin, T(0)), read(getMax, T(1)), read(getSoftMin, T(0)), read(getSoftMax, T(1))};
}

Limits limitsOf(const Input& input)
{
    interfaces::IInput* in = input.impl();
    auto integer = [](auto v) { return hv::String::format("%lld", static_cast<long long>(v)); };
    auto unsignedInteger = [](unsigned long v) { return hv::String::format("%lu", v); };
    switch (input.type()) {
    case AttrType::Int:
        return limitsOf<long>(in, input.asInt(false, nullptr), integer, &interfaces::IInput::minInt,
            &interfaces::IInput::maxInt, &interfaces::IInput::softMinInt, &interfaces::IInput::softMaxInt);
    case AttrType::UInt:
        return limitsOf<unsigned long>(in, input.asUInt(false, nullptr), unsignedInteger,
            &interfaces::IInput::minUInt, &interfaces::IInput::maxUInt, &interfaces::IInput::softMinUInt,
            &interfaces::IInput::softMaxUInt);
    default:
        return limitsOf<double>(in, input.asReal(false, nullptr), streamDouble, &interfaces::IInput::minReal,
            &interfaces::IInput::maxReal, &interfaces::IInput::softMinReal, &interfaces::IInput::softMaxReal);
    }
}

void writeOut(const hv::String& text) { hv::writeConsole(text.buf(), text.len()); }

bool isScalar(AttrType type)
{
    return type == AttrType::Int || type == AttrType::UInt || type == AttrType::Real;
}

void writeScalarLine(const Input& input, hv::StringIO& out)
{
    const Limits l = limitsOf(input);
    out << input.path() << ":type=" << input.typeString() << ";";
    if (input.isEnum()) {
        out << "isEnum=true;value=" << l.value << ";values={";
        const unsigned long n = input.enumItemCount();
        for (unsigned long i = 0; i < n; ++i) {
            const hv::didod_sdk::EnumItem item = input.enumItem(i);
            if (i) out << ",";
            out << item.index() << "=";
            if (input.type() == AttrType::Real)
                out << item.realValue();
            else
                out << item.intValue();
        }
        out << "};";
    } else {
        out << "isEnum=false;value=" << l.value << ";min=" << l.min << ";max=" << l.max << ";smin=" << l.smin
            << ";smax=" << l.smax << ";prec=" << input.precision() << ";step=" << streamDouble(input.step())
            << ";";
    }
    out << "units=\"" << input.units() << "\";\n";
}

// The text of one property of an instance query on the path.
hv::String propertyText(const hv::didod_sdk::Path& path, const hv::String& item)
{
    if (item.compareNoCase("hash") == 0) return hv::String::format("%lu", path.hash());
    if (item.compareNoCase("leaf") == 0) return path.leaf().id();
    if (item.compareNoCase("transform") == 0) {
        const hv::math::Mat4d m = path.transform(0.0, ~0ul);
        hv::StringVector elements;
        for (double v : m.m) elements.push_back(hv::String::format(v));
        return hv::String::format("mat4(%s)", elements.join(" ").buf());
    }
    if (item.compareNoCase("material") == 0) return path.material().id();
    if (item.compareNoCase("visible") == 0) return path.visible() ? "true" : "false";
    unsigned long dots = 0;
    while (dots < item.len() && item[dots] == '.') ++dots;
    const Input input = path.leaf().parseInputPath(item.substring(dots));
    if (input.isNullHandle()) return hv::String("<") + item + " not found>";
    return input.valueToString();
}

// The results joined by the separator, empty ones keeping their place.
hv::String joinKeepingEmpty(const hv::StringVector& parts, const char* separator)
{
    hv::String joined;
    for (unsigned long i = 0; i < parts.size(); ++i) {
        if (i) joined += separator;
        joined += parts[i];
    }
    return joined;
}

} // namespace

void printScalarInputs(Input input, hv::StringIO& out)
{
    if (input.isNullHandle()) return;
    if (isScalar(input.type())) writeScalarLine(input, out);
    for (const Input& child : input.inputs()) printScalarInputs(child, out);
}

void printScalarInputs(Input input)
{
    hv::StringIO out;
    printScalarInputs(input, out);
    writeOut(hv::String(out.buf()));
}

hv::String scalarInputListing(Scene defs)
{
    hv::StringVector types;
    for (const Node& def : defs.defs(hv::String())) types.push_back(def.type());
    types.sort(true, false);
    hv::StringIO out;
    for (const hv::String& type : types) {
        const Node def = defs.findDef(type);
        if (def.isNullHandle() || def.isInternal() || def.isAbstract()) continue;
        for (const Input& input : def.inputs()) printScalarInputs(input, out);
    }
    return hv::String(out.buf());
}

hv::StringVector nodeKinds(const hv::String& typeList) { return typeList.remove(' ').split(',', true); }

hv::StringVector unknownNodeKinds(Scene scene, const hv::StringVector& kinds)
{
    hv::StringVector unknown;
    for (const hv::String& kind : kinds)
        if (scene.findDef(kind).isNullHandle()) unknown.push_back(kind);
    return unknown;
}

hv::String nodeListing(Scene scene, const hv::String& typeList)
{
    const hv::StringVector types = nodeKinds(typeList);
    hv::StringVector names;
    for (const Node& node : scene.nodes(types, true)) names.push_back(node.name());
    return joinKeepingEmpty(names, ",");
}

hv::StringVector queryAttrResults(Scene scene, const hv::String& request, bool& failed)
{
    failed = false;
    const hv::didod_sdk::PathVector paths
        = request.contains('|') ? scene.paths(hv::String(), false) : hv::didod_sdk::PathVector();
    hv::StringVector results;
    for (const hv::String& part : request.split(';', true)) {
        hv::String result;
        const Input input = scene.parseInputPath(part);
        if (!input.isNullHandle()) {
            result = input.valueToString();
        } else if (part.contains('|')) {
            const hv::String pathText = part.toLast('|');
            hv::didod_sdk::Path found;
            for (const hv::didod_sdk::Path& path : paths)
                if (path.path() == pathText) found = path;
            if (!found.isNullHandle()) {
                hv::StringVector texts;
                for (const hv::String& item : part.fromLast('|').split(',', true))
                    texts.push_back(propertyText(found, item));
                result = joinKeepingEmpty(texts, "|");
            }
        }
        if (result.isEmpty()) {
            failed = true;
            result = hv::String("ERROR: attr not found: ") + part;
        }
        results.push_back(result);
    }
    return results;
}

namespace {

// Reads the input scene into the scene of the query; false, after the error box, when it cannot.
bool readInputScene(const hv::Args& args, Scene scene)
{
    const hv::String path = args.iPath().canonical();
    if (!scene.read(path, false, nullptr).isNullHandle()) return true;
    printErrorBox(hv::String("Failed to read input file: ") + path);
    return false;
}

} // namespace

int fileHash(const hv::Args& args)
{
    const hv::Path input = args.iPath();
    if (!input.isFile()) {
        hv::logError("Cannot hash nonexistent input file: %s", input.input().buf());
        return 1;
    }
    const hv::String digest = hv::sha256File(input.canonical());
    if (digest.isEmpty()) {
        hv::logError("Failed to read input file: %s", input.canonical().buf());
        return 1;
    }
    writeOut(digest);
    return 0;
}

int printScalarInputs(const hv::Args&)
{
    Scene scene;
    scene.loadDefs(hv::String());
    writeOut(scalarInputListing(scene));
    return 0;
}

int listNodes(const hv::Args& args, Scene scene)
{
    const hv::String typeList = args.value("listNodes", hv::String());
    const hv::StringVector kinds = nodeKinds(typeList);
    if (kinds.empty()) {
        printErrorBox("No node kind given to --listNodes: name the kinds after a colon, for example "
                      "-ln:material,camera");
        return 1;
    }
    if (!readInputScene(args, scene)) return 1;
    // The scene may bring definitions of its own, so the kinds are checked once it is read.
    const hv::StringVector unknown = unknownNodeKinds(scene, kinds);
    if (!unknown.empty()) {
        printErrorBox(hv::String(unknown.size() == 1 ? "Unknown node kind: " : "Unknown node kinds: ")
            + unknown.join(", "));
        return 1;
    }
    writeOut(nodeListing(scene, typeList) + "\n");
    return 0;
}

int queryAttr(const hv::Args& args, Scene scene)
{
    if (!readInputScene(args, scene)) return 1;
    bool failed = false;
    const hv::StringVector results = queryAttrResults(scene, args.value("queryAttr", hv::String()), failed);
    hv::String text;
    for (const hv::String& line : results) text += line + "\n";
    writeOut(text);
    return failed ? 1 : 0;
}

} // namespace hv::didod_cli
