#pragma once
// The type words of node-definition libraries: attribute types ("real", "object") and
// buffer element types ("float", "vec3f"), and the display names of both kinds of type.
#include "hv_core/ds/DataType.h"
#include "hv_core/ds/HashMap.h"
#include "hv_core/text/String.h"
#include "didod_sdk/interfaces/AttrType.h"

namespace hv::didod_sdk::impl {

using AttrTypeTable = hv::ds::HashMap<hv::String, AttrType>;
using DataTypeTable = hv::ds::HashMap<hv::String, hv::DataType>;

// Complete before main and never changed afterwards.
const AttrTypeTable& attrTypeNames();
const DataTypeTable& scalarTypeNames();
const DataTypeTable& mathTypeNames();

// Null for a name in no table (and for "null"; ask the table to tell them apart).
AttrType attrTypeFromName(const hv::String& name);
bool isAttrTypeName(const hv::String& name);
bool isDataTypeName(const hv::String& name);
hv::DataType dataTypeFromName(const hv::String& name);

// Display names ("Vec3d", "Object"); "<unknown>" outside the enums.
inline const char* dataTypeName(hv::DataType type) { return hv::typeName(type); }
using hv::didod_sdk::attrTypeName;

} // namespace hv::didod_sdk::impl
