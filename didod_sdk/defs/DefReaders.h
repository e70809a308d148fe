#pragma once
// The element readers of node-definition libraries: limits, values, enums, inputs, outputs
// and layouts. Each logs its errors as "QND: <message>." and answers false at the first one;
// what it created before stays.
#include "didod_sdk/attr/AttrInfo.h"
#include "didod_sdk/attr/AttrValue.h"
#include "didod_sdk/node/Input.h"
#include "didod_sdk/attr/LangTexts.h"
#include "didod_sdk/util/QndJson.h"
#include "hv_core/ds/HashMap.h"
#include "hv_core/text/StringVector.h"

namespace hv::didod_sdk::impl {

class Layout;
class Node;
class Output;

// ---- Limits and value helpers -------------------------------------------------------------
// One of "min", "minex", "max", "maxex", "smin", "sminex", "smax", "smaxex".
bool isLimitKey(const hv::String& key);
// Tags the limit for the key (Real for vector and matrix inputs); true for any other key.
bool limitValueType(AttrType inputType, AttrValue& limit, const hv::String& key);
// Stores a JSON number into a tagged value, one step up (+1) or down (-1) when asked.
// Integers keep their 64-bit value; conversions saturate at the type's range.
bool assignNumber(AttrValue& value, const Json& number, int direction);
bool setInputLimit(AttrInfo& info, const hv::String& key, const Json& value);
// The zero of the type: identity quaternion and matrices, opaque black.
void resetAttrValue(AttrValue& value, AttrType type);
// Saturating conversions of JSON numbers.
long jsonToInt64(const Json& number);
unsigned long jsonToUInt64(const Json& number);
long saturatingRoundToInt(double value);
unsigned long saturatingRoundToUInt(double value);

// ---- Values ---------------------------------------------------------------------------------
bool parseInputValue(Input* input, const Json& value);
// Reads the value by the tag already set on it.
bool parseValueDef(AttrValue& value, const hv::String& path, const Json& json);

// ---- Enums ----------------------------------------------------------------------------------
bool parseEnumDef(Input* input, const Json& value, void* module);

// ---- Inputs ---------------------------------------------------------------------------------
// depth counts the object inputs around the container.
bool parseInputDefs(interfaces::IInputContainer* container, const Json& inputs, void* module, int depth = 0);
bool finishInputDef(Input* input);
bool parseAcceptsDef(Input* input, const Json& value);
// The language key "en", made once.
const hv::String& englishKey();
// Language code to text; members whose value is no string are skipped.
bool parseLangMap(LangTexts& map, const Json& value);
// The step of a soft range r (real types, or Int and UInt).
double stepForRange(double range, bool integer);

// ---- Outputs --------------------------------------------------------------------------------
bool parseOutputDefs(Node* definition, const Json& outputs);
bool parseOutputValue(Output* output, const Json& value);

// ---- Layouts --------------------------------------------------------------------------------
using LabelMap = hv::ds::HashMap<hv::String, hv::String>;

// container is the node itself or an object input, named ctx in messages; null for none.
bool parseLayout(Node* node, interfaces::IInputContainer* container, const hv::String& ctx, Layout* parent,
    const Json& layout, const Json& types, const hv::StringVector& bases, int depth = 0);
bool parseLayoutHeader(const Json& header, const hv::String& ctx, LabelMap& labels);
bool resolveLayoutHeaderRef(const hv::String& base, const hv::String& header, const Json& layout,
    const hv::String& ctx, LabelMap& labels, bool& expand, const Json*& found);
bool resolveLayoutObjectRef(const hv::String& base, const hv::String& object, const Json& layout,
    const hv::String& ctx, const Json*& found);

} // namespace hv::didod_sdk::impl
