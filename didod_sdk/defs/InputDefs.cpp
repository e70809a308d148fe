// "inputs" elements of node types and object inputs.
#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

#include "didod_sdk/defs/DefReaders.h"
#include "didod_sdk/defs/TypeNames.h"

namespace hv::didod_sdk::impl {

namespace {

enum class TypeKind { Invalid, Plain, Array, ObjectArray, Buffer };

struct DeclaredType {
    TypeKind kind = TypeKind::Invalid;
    AttrType attr = AttrType::Null;
    hv::DataType data = hv::DataType::Null;
};

DeclaredType classify(const hv::String& text)
{
    DeclaredType t;
    if (text.endsWith(hv::String("[]"))) {
        const hv::String base = text.left(text.len() - 2);
        if (isAttrTypeName(base)) {
            t.attr = attrTypeFromName(base);
            t.kind = text == "object[]" ? TypeKind::ObjectArray : TypeKind::Array;
        } else if (isDataTypeName(base)) {
            t.data = dataTypeFromName(base);
            t.attr = AttrType::Buffer;
            t.kind = TypeKind::Buffer;
        }
    } else if (isAttrTypeName(text)) {
        t.attr = attrTypeFromName(text);
        t.kind = TypeKind::Plain;
    }
    return t;
}

AttrInfo* attachNewInfo(Input* input, AttrType type, uint32_t elemType)
{
    auto* info = new AttrInfo();
    resetAttrValue(info->item(0), type);
    if (type == AttrType::Array || type == AttrType::Buffer) info->item(0).p.block.elemType = elemType;
    input->setAttrInfo(info);
    return info;
}

// A JSON number as a precision: the integer part, saturating.
unsigned long precisionOf(const Json& n)
{
    if (n.is_number_float()) {
        const double x = std::trunc(n.get<double>());
        if (!(x > 0)) return 0;
        return x >= 18446744073709551616.0 ? ULONG_MAX : static_cast<unsigned long>(x);
    }
    return jsonToUInt64(n);
}

bool applyLangMap(AttrInfo* info, const Json& value, bool labels)
{
    if (!value.is_object()) return false;
    for (auto it = value.begin(); it != value.end(); ++it)
        if (it.value().is_string()) {
            const hv::String lang = toHvString(it.key()), text = jsonString(it.value());
            labels ? info->setLabel(text, lang) : info->setHelp(text, lang);
        }
    return true;
}

// Whether an object's own member order (std::string order) is the byte order of hv::String,
// which compares signed bytes up to a NUL: true when every key is NUL-free ASCII.
bool membersInTextOrder(const Json& object)
{
    for (auto it = object.begin(); it != object.end(); ++it)
        for (const char c : it.key())
            if (c <= 0) return false;
    return true;
}

bool hasEnglish(const LangTexts& texts)
{
    hv::String text;
    return texts.find(englishKey(), text);
}

} // namespace

const hv::String& englishKey()
{
    static const hv::String key("en");
    return key;
}

bool parseLangMap(LangTexts& map, const Json& value)
{
    if (!value.is_object()) return false;
    for (auto it = value.begin(); it != value.end(); ++it)
        if (it.value().is_string()) map.set(toHvString(it.key()), jsonString(it.value()));
    return true;
}

double stepForRange(double range, bool integer)
{
    const double a = std::fabs(range);
    if (!(a < 2147483648.0)) // 2^31 and more: a hundredth of the range
        return integer ? std::max(1.0, std::floor(a * 0.01)) : a * 0.01;
    const long r = static_cast<long>(std::trunc(a));
    if (r <= 250) {
        if (integer) return 1;
        return r == 0 ? 0.0001 : r == 1 ? 0.01 : r <= 25 ? 0.1 : 1.0;
    }
    if (r <= 500) return 5;
    if (r <= 1000) return 10;
    if (r <= 10000) return 100;
    if (r <= 100000) return 1000;
    const double s = static_cast<double>(r) * 0.01;
    return integer && s < 1 ? 1 : s;
}

bool parseAcceptsDef(Input* input, const Json& value)
{
    const hv::String path = input->path();
    if (!value.is_array()) {
        qndError("expected array at %s.accepts, found %s", path.buf(), jsonTypeName(value));
        return false;
    }
    hv::StringVector list;
    bool ok = true;
    for (unsigned long i = 0; i < value.size(); ++i) {
        if (!value[i].is_string()) {
            qndError("expected string at %s.accepts[%s], found %s", path.buf(), hv::String(i).buf(),
                jsonTypeName(value[i]));
            ok = false;
            break;
        }
        list.push_back(jsonString(value[i]));
    }
    if (AttrInfo* info = input->info()) info->setAccepted(list);
    return ok;
}

namespace {

template <typename T>
void completeIntegerLimits(AttrInfo& m, AttrType type, T v, T AttrValue::Payload::*field)
{
    auto typed = [&](int slot) { return m.item(slot).type() == type; };
    auto get = [&](int slot) { return m.item(slot).p.*field; };
    auto put = [&](int slot, T x) {
        m.item(slot).retag(type);
        m.item(slot).p.*field = x;
    };
    if (!typed(1)) put(1, T(0));
    if (!typed(2)) put(2, T(1));
    if (v < get(1)) put(1, v);
    if (v > get(2)) put(2, v);
    if (!typed(3) || get(3) < get(1)) put(3, get(1));
    if (!typed(4) || get(4) > get(2)) put(4, get(2));
    const double step = m.step();
    if (std::fabs(step) >= 1e-12) {
        if (step < 1) m.setStep(1);
    } else
        m.setStep(stepForRange(static_cast<double>(get(4)) - static_cast<double>(get(3)), true));
    m.setPrecision(0);
}

void completeRealLimits(AttrInfo& m, const AttrValue& v)
{
    const unsigned n = v.type() == AttrType::Real ? 1 : componentCount(v.type());
    double lo = v.p.components[0], hi = v.p.components[0];
    for (unsigned i = 1; i < n; ++i) {
        lo = std::min(lo, v.p.components[i]);
        hi = std::max(hi, v.p.components[i]);
    }
    auto typed = [&](int slot) { return m.item(slot).type() == AttrType::Real; };
    auto get = [&](int slot) { return m.item(slot).p.realValue; };
    auto put = [&](int slot, double x) {
        m.item(slot).retag(AttrType::Real);
        m.item(slot).p.realValue = x;
    };
    if (!typed(1)) put(1, 0.0);
    if (!typed(2)) put(2, 1.0);
    if (lo < get(1)) put(1, lo);
    if (hi > get(2)) put(2, hi);
    if (!typed(3) || get(3) < get(1)) put(3, get(1));
    if (!typed(4) || get(4) > get(2)) put(4, get(2));
    if (std::fabs(m.step()) < 1e-12) m.setStep(stepForRange(get(4) - get(3), false));
}

} // namespace

bool finishInputDef(Input* input)
{
    if (!input) {
        qndError("input is null");
        return false;
    }
    AttrInfo* m = input->info();
    if (!m) {
        qndError("inputInfo is null");
        return false;
    }
    const AttrValue& v = m->item(0);
    switch (v.type()) {
    case AttrType::Bool:
    case AttrType::String:
        input->assignValue(v.duplicate());
        break;
    case AttrType::Int:
        completeIntegerLimits<long>(*m, AttrType::Int, v.p.intValue, &AttrValue::Payload::intValue);
        input->assignValue(v.duplicate());
        break;
    case AttrType::UInt:
        completeIntegerLimits<unsigned long>(
            *m, AttrType::UInt, v.p.uintValue, &AttrValue::Payload::uintValue);
        input->assignValue(v.duplicate());
        break;
    default:
        if (isRealBasedType(v.type())) {
            completeRealLimits(*m, v);
            input->assignValue(v.duplicate());
        }
        break;
    }
    if (!hasEnglish(m->labels())) m->setLabel(input->name().titleCased(true), englishKey());
    return true;
}

bool parseInputDefs(interfaces::IInputContainer* container, const Json& inputs, void* module, int depth)
{
    if (!inputs.is_object() || !container) {
        qndError("jsonInputs must be an object");
        return false;
    }
    // Read in byte order; the object's own order is that order unless a key is not plain ASCII.
    std::vector<std::pair<hv::String, const Json*>> members;
    members.reserve(inputs.size());
    if (membersInTextOrder(inputs))
        for (auto it = inputs.begin(); it != inputs.end(); ++it)
            members.emplace_back(toHvString(it.key()), &*it);
    else
        for (const hv::String& n : sortedMemberNames(inputs)) members.emplace_back(n, &*inputs.find(n.buf()));
    for (const auto& [n, member] : members) {
        const Json& d = *member;
        if (!d.is_object()) {
            qndError("jsonInput must be an an object");
            return false;
        }
        if (!n.isSimpleCID()) {
            qndError("string '%s' is not a valid Input name", n.buf());
            return false;
        }
        const Json* typeMember = jsonMember(d, "type");
        if (!typeMember || !typeMember->is_string()) {
            qndError("jsonInput missing 'type' attribute");
            return false;
        }
        const hv::String typeText = jsonString(*typeMember);
        const DeclaredType t = classify(typeText);
        if (t.kind == TypeKind::Invalid) {
            qndError("invalid type '%s' specified for input '%s'", typeText.buf(), n.buf());
            return false;
        }
        Input* x
            = container->hasInput(n, AttrType::Null) ? static_cast<Input*>(container->input(n)) : nullptr;
        Input* in = nullptr;
        if (t.kind == TypeKind::Buffer) {
            if (!x) {
                in = static_cast<Input*>(container->createInput(n, AttrType::Buffer));
                if (!in) {
                    qndError("failed to create '%s[]' input '%s'", dataTypeName(t.data), n.buf());
                    return false;
                }
                hv::BufRef empty;
                empty.type = t.data;
                in->setBuffer(empty);
                attachNewInfo(in, AttrType::Buffer, static_cast<uint32_t>(t.data));
            } else if (x->type() != AttrType::Buffer) {
                qndError("attempting to redefine %s %s to %s[]", x->typeString().buf(), x->path().buf(),
                    dataTypeName(t.data));
                return false;
            } else if (x->bufferType() != hv::DataType::Null && x->bufferType() != t.data) {
                qndError("attempting to redefine %s[] %s to %s[]", dataTypeName(x->bufferType()),
                    x->path().buf(), dataTypeName(t.data));
                return false;
            } else
                in = x;
        } else if (!x) {
            const bool array = t.kind != TypeKind::Plain;
            in = static_cast<Input*>(
                array ? container->createArray(n, t.attr) : container->createInput(n, t.attr));
            if (!in) {
                qndError(
                    "failed to create '%s%s' input '%s'", attrTypeName(t.attr), array ? "[]" : "", n.buf());
                return false;
            }
            if (t.kind == TypeKind::ObjectArray) {
                Input* element = in->appendElement();
                if (!element) {
                    qndError("failed to append element to '%s[]' input '%s'", attrTypeName(t.attr), n.buf());
                    return false;
                }
                attachNewInfo(in, AttrType::Array, static_cast<uint32_t>(AttrType::Object));
                in = element;
            }
            attachNewInfo(in, in->type(), static_cast<uint32_t>(in->arrayType()));
        } else {
            Input* subject = t.kind == TypeKind::ObjectArray ? static_cast<Input*>(x->input(0ul)) : x;
            bool fits = false;
            if (subject) {
                if (t.kind == TypeKind::Array)
                    fits = subject->type() == AttrType::Array && subject->arrayType() == t.attr;
                else
                    fits = subject->type() == t.attr;
            }
            if (!fits) {
                qndError("attempting to redefine %s %s to %s", x->typeString().buf(), x->path().buf(),
                    attrTypeName(t.attr));
                return false;
            }
            in = subject;
        }
        if (in == x && !in->info())
            attachNewInfo(
                in, in->type(), static_cast<uint32_t>(in->arrayType())); // a bare input of a new definition
        AttrInfo* m = in->info();
        if (!m) {
            qndError("failed to get attr info for %s", n.buf());
            return false;
        }
        const hv::String p = in->path();
        for (auto it = d.begin(); it != d.end(); ++it) {
            const std::string& key = it.key();
            if (key == "type" || (!key.empty() && key[0] == '$')) continue;
            const hv::String k = toHvString(key);
            const Json& v = it.value();
            if (key == "accepts") {
                if (!parseAcceptsDef(in, v)) {
                    qndError("Failed to parse 'accepts' element");
                    return false;
                }
            } else if (key == "value") {
                if (!parseInputValue(in, v)) {
                    qndError("failed to parse 'value' input element");
                    return false;
                }
            } else if (key == "enum") {
                if (!parseEnumDef(in, v, module)) {
                    qndError("Failed to parse 'enum' element");
                    return false;
                }
            } else if (isLimitKey(k)) {
                AttrValue scratch;
                if (!limitValueType(m->type(), scratch, k)) return false;
                if (!setInputLimit(*m, k, v)) {
                    qndError("failed to parse %s.%s, expected number, found %s", p.buf(), k.buf(),
                        jsonTypeName(v));
                    return false;
                }
            } else if (key == "prec" || key == "step") {
                if (!v.is_number()) {
                    qndError("failed to parse %s.%s, expected number, found %s", p.buf(), k.buf(),
                        jsonTypeName(v));
                    return false;
                }
                key == "prec" ? m->setPrecision(precisionOf(v)) : m->setStep(v.get<double>());
            } else if (key == "rt") {
                if (!v.is_boolean()) {
                    qndError(
                        "failed to parse %s.%s, expected bool, found %s", p.buf(), k.buf(), jsonTypeName(v));
                    return false;
                }
                m->setRealtime(v.get<bool>());
            } else if (key == "units") {
                if (!v.is_string()) {
                    qndError("expected string at %s.%s, found %s", p.buf(), k.buf(), jsonTypeName(v));
                    return false;
                }
                m->setUnits(jsonString(v));
            } else if (key == "label" || key == "help") {
                if (!applyLangMap(m, v, key == "label")) {
                    qndError("failed to parse %s.%s", p.buf(), k.buf());
                    return false;
                }
            } else if (key == "inputs") {
                if (!v.is_object()) {
                    qndError("failed to parse %s.%s", p.buf(), k.buf());
                    return false;
                }
                if (depth + 1 >= kMaxDefNesting) {
                    qndError("nesting too deep at '%s'", p.buf());
                    return false;
                }
                if (!parseInputDefs(in, v, module, depth + 1)) {
                    qndError("failed to parse %s.inputs", p.buf());
                    return false;
                }
            } else {
                qndWarning("unrecognized element at %s: %s", p.buf(), k.buf());
            }
        }
        if (!finishInputDef(in)) {
            qndError("Failed to check InputInfo for '%s'", p.buf());
            return false;
        }
    }
    return true;
}

} // namespace hv::didod_sdk::impl
