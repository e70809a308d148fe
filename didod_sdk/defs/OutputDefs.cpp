// "outputs" elements of node types.
#include <algorithm>
#include <vector>

#include "didod_sdk/defs/DefReaders.h"
#include "didod_sdk/defs/TypeNames.h"
#include "didod_sdk/node/Output.h"
#include "didod_sdk/node/Node.h"

namespace hv::didod_sdk::impl {

namespace {

AttrInfo* outputInfo(interfaces::IOutput* output)
{
    return output ? static_cast<AttrInfo*>(output->attrInfo()) : nullptr;
}

void defaultEnglishLabel(interfaces::IOutput* output, AttrInfo* info)
{
    hv::String text;
    if (!info->labels().find(englishKey(), text))
        info->setLabel(output->name().titleCased(true), englishKey());
}

} // namespace

bool parseOutputValue(Output* output, const Json& value)
{
    AttrInfo* info = outputInfo(output);
    const hv::String path = output ? output->path() : hv::String();
    if (!info) {
        qndError("outputInfo is null for '%s'", path.buf());
        return false;
    }
    AttrValue v;
    resetAttrValue(v, output->type());
    if (!parseValueDef(v, path, value)) {
        qndError("failed to parse value for '%s'", path.buf());
        return false;
    }
    if (componentCount(v.type()) || v.type() == AttrType::Bool || v.type() == AttrType::Int
        || v.type() == AttrType::UInt || v.type() == AttrType::Real || v.type() == AttrType::String)
        info->item(0) = std::move(v);
    return true;
}

bool parseOutputDefs(Node* definition, const Json& outputs)
{
    if (!outputs.is_object() || !definition) {
        qndError("jsonOutputs must be an object");
        return false;
    }
    for (const hv::String& n : sortedMemberNames(outputs)) {
        const Json& d = *outputs.find(n.buf());
        if (!d.is_object()) {
            qndError("jsonOutput must be an an object");
            return false;
        }
        const Json* typeMember = jsonMember(d, "type");
        if (!typeMember || !typeMember->is_string()) {
            qndError("jsonOutput missing 'type' attribute");
            return false;
        }
        if (!n.isSimpleCID()) {
            qndError("string '%s' is not a valid Input name", n.buf());
            return false;
        }
        const hv::String typeText = jsonString(*typeMember);
        bool buffer = false;
        AttrType type = AttrType::Null;
        hv::DataType data = hv::DataType::Null;
        if (typeText.endsWith(hv::String("[]")) && isDataTypeName(typeText.left(typeText.len() - 2))) {
            buffer = true;
            type = AttrType::Buffer;
            data = dataTypeFromName(typeText.left(typeText.len() - 2));
        } else if (isAttrTypeName(typeText))
            type = attrTypeFromName(typeText);
        else {
            qndError("invalid type '%s' specified for output '%s'", typeText.buf(), n.buf());
            return false;
        }
        interfaces::IOutput* out = nullptr;
        if (definition->hasOutput(n, AttrType::Null))
            out = definition->output(n);
        else {
            out = buffer ? definition->createBufferOutput(n, data) : definition->createOutput(n, type);
            if (!out) {
                qndError("failed to create '%s%s' output '%s'",
                    buffer ? dataTypeName(data) : attrTypeName(type), buffer ? "[]" : "", n.buf());
                return false;
            }
            auto* info = new AttrInfo();
            resetAttrValue(info->item(0), type);
            if (buffer) info->item(0).p.block.elemType = static_cast<uint32_t>(data);
            out->setAttrInfo(info);
        }
        if (!outputInfo(out)) {
            qndError("failed to get attr info for '%s'", n.buf());
            return false;
        }
        const hv::String p = out->path();
        for (auto it = d.begin(); it != d.end(); ++it) {
            const hv::String k = toHvString(it.key());
            const Json& v = it.value();
            AttrInfo* info = outputInfo(out);
            if (k == "type" || k == "count" || k.endsWith(hv::String("$"))) {
            } else if (k == "value") {
                if (!parseOutputValue(static_cast<Output*>(out), v)) {
                    qndError("failed to parse 'value' output element");
                    return false;
                }
            } else if (k == "units") {
                if (!v.is_string()) {
                    qndError("expected string at %s.%s, found %s", p.buf(), k.buf(), jsonTypeName(v));
                    return false;
                }
                info->setUnits(jsonString(v));
            } else if (k == "label" || k == "help") {
                LangTexts map;
                if (!parseLangMap(map, v)) {
                    qndError("failed to parse %s.%s", p.buf(), k.buf());
                    return false;
                }
                for (const auto& [lang, text] : map.entries())
                    k == "label" ? info->setLabel(text, lang) : info->setHelp(text, lang);
            } else {
                qndWarning("unrecognized element at %s: %s", p.buf(), k.buf());
            }
            if (!outputInfo(out)) {
                qndError("outputInfo is null");
                qndError("Failed to check OutputInfo for '%s'", p.buf());
                return false;
            }
        }
        defaultEnglishLabel(out, outputInfo(out));
    }
    return true;
}

} // namespace hv::didod_sdk::impl
