// "value" elements of input and output definitions.
#include "didod_sdk/defs/DefReaders.h"
#include "didod_sdk/defs/TypeNames.h"

namespace hv::didod_sdk::impl {

namespace {

bool componentOf(const Json& object, const char* key, double fallback, double& out)
{
    const Json* m = jsonMember(object, key);
    out = m && m->is_number() ? m->get<double>() : fallback;
    return true;
}

bool parseVector(AttrValue& value, const hv::String& path, const Json& json)
{
    double c[4] = {0, 0, 0, 0};
    if (json.is_number()) {
        const double x = json.get<double>();
        c[0] = c[1] = c[2] = c[3] = x;
    } else if (const Json* r = jsonMember(json, "r"); r && r->is_number()) {
        c[0] = r->get<double>();
        componentOf(json, "g", 0.0, c[1]);
        componentOf(json, "b", 0.0, c[2]);
        componentOf(json, "a", 1.0, c[3]);
    } else if (const Json* x = jsonMember(json, "x"); x && x->is_number()) {
        c[0] = x->get<double>();
        componentOf(json, "y", 0.0, c[1]);
        componentOf(json, "z", 0.0, c[2]);
        componentOf(json, "w", 0.0, c[3]);
    } else {
        qndError("expected vector at %s, found %s", path.buf(), jsonTypeName(json));
        return false;
    }
    if (value.type() == AttrType::Rgba && (c[0] > 1.0 || c[1] > 1.0 || c[2] > 1.0 || c[3] > 1.0))
        for (double& v : c) v *= 0.00392156862745098;
    const unsigned n = componentCount(value.type());
    for (unsigned i = 0; i < n && i < 4; ++i) value.p.components[i] = c[i];
    return true;
}

} // namespace

bool parseValueDef(AttrValue& value, const hv::String& path, const Json& json)
{
    switch (value.type()) {
    case AttrType::Bool:
        if (!json.is_boolean()) {
            qndError("expected boolean at %s, found %s", path.buf(), jsonTypeName(json));
            return false;
        }
        value.p.boolValue = json.get<bool>();
        return true;
    case AttrType::Int:
        if (!json.is_number_integer()) {
            qndError("expected (u)int at %s, found %s", path.buf(), jsonTypeName(json));
            return false;
        }
        value.p.intValue = jsonToInt64(json);
        return true;
    case AttrType::UInt:
        if (!json.is_number_unsigned()) {
            qndError("expected uint at %s, found %s", path.buf(), jsonTypeName(json));
            return false;
        }
        value.p.uintValue = json.get<unsigned long>();
        return true;
    case AttrType::Real:
        if (!json.is_number()) {
            qndError("expected number at %s, found %s", path.buf(), jsonTypeName(json));
            return false;
        }
        value.p.realValue = json.get<double>();
        return true;
    case AttrType::String:
        if (!json.is_string()) {
            qndError("expected string at %s, found %s", path.buf(), jsonTypeName(json));
            return false;
        }
        value.setString(jsonString(json));
        return true;
    default:
        if (isVectorType(value.type())) return parseVector(value, path, json);
        qndWarning(
            "'value' element not supported for '%s' input type [%s]", path.buf(), attrTypeName(value.type()));
        return true;
    }
}

bool parseInputValue(Input* input, const Json& json)
{
    if (!input) {
        qndError("input null at parseValue");
        return false;
    }
    const hv::String path = input->path();
    AttrInfo* info = input->info();
    if (!info) {
        qndError("inputInfo is null for '%s'", path.buf());
        return false;
    }
    AttrValue v;
    resetAttrValue(v, info->item(0).type());
    if (v.type() == AttrType::Array || v.type() == AttrType::Buffer)
        v.p.block.elemType = info->item(0).p.block.elemType;
    if (!parseValueDef(v, path, json)) {
        qndError("failed to parse value for '%s'", path.buf());
        return false;
    }
    const AttrType t = v.type();
    if (t == AttrType::Null || t == AttrType::Mat3 || t == AttrType::Mat4 || t == AttrType::Node
        || t == AttrType::Buffer || t == AttrType::Array || t == AttrType::Object)
        return true; // only warned: the input keeps its value
    info->item(0) = v.duplicate();
    if (!input->assignValue(std::move(v))) {
        qndError("failed to set data on '%s'", path.buf());
        return false;
    }
    return true;
}

} // namespace hv::didod_sdk::impl
