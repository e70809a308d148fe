#pragma once
// The schema table: typed schemas with their base chains, API schemas, and the built-in
// properties with their types and fallback values. A prim of an unknown type is typeless.
#include "didod_sdk/usdstage/Stage.h"

#include <string>
#include <vector>

namespace hvusd {

struct SchemaProperty {
    std::string name;     // for a multiple-apply API, "__INSTANCE__" stands for the instance name
    std::string typeName; // "" for a relationship
    VtValue fallback;
    bool uniform = false;
};

struct SchemaInfo {
    std::string name;
    std::string parent;
    bool api = false;
    bool multipleApply = false;
    std::vector<std::string> builtinApis;
    std::vector<SchemaProperty> properties;
    const SchemaInfo* parentInfo = nullptr;
    // True when this schema is the named one or derives from it.
    bool isA(const std::string& schema) const;
};

const SchemaInfo* findSchema(const std::string& name);
// A built-in property of a typed schema (with its bases) and of applied API schemas.
const SchemaProperty* findSchemaProperty(
    const SchemaInfo* typed, const TfTokenVector& apis, const std::string& name);

// Wrappers of a prim as one schema.
class UsdSchemaBase {
public:
    UsdSchemaBase() = default;
    explicit UsdSchemaBase(const UsdPrim& prim) : prim_(prim) { }
    const UsdPrim& GetPrim() const { return prim_; }
    SdfPath GetPath() const { return prim_.GetPath(); }
    explicit operator bool() const { return IsCompatible(); }

protected:
    UsdPrim prim_;
    UsdAttribute attr(const char* name) const { return prim_.GetAttribute(TfToken(name)); }
    UsdRelationship rel(const char* name) const { return prim_.GetRelationship(TfToken(name)); }
    bool compatibleTyped(const char* schema) const { return prim_.IsValid() && prim_.isA(schema); }
    bool compatibleApi(const char* schema) const { return prim_.IsValid() && prim_.hasApi(schema, nullptr); }

public:
    // A valid prim of this schema's type (typed schemas) or a valid prim (API schemas).
    bool IsCompatible() const { return prim_.IsValid(); }
};

class UsdTyped : public UsdSchemaBase {
public:
    static constexpr const char* schemaName = "Typed";
    using UsdSchemaBase::UsdSchemaBase;
};

#define HVUSD_TYPED(Class, Base, Name)                                                                       \
    class Class : public Base {                                                                              \
    public:                                                                                                  \
        static constexpr const char* schemaName = Name;                                                      \
        Class() = default;                                                                                   \
        explicit Class(const UsdPrim& prim) : Base(prim) { }                                                 \
        explicit Class(const UsdSchemaBase& s) : Base(s.GetPrim()) { }                                       \
        bool IsCompatible() const { return compatibleTyped(schemaName); }                                    \
        explicit operator bool() const { return IsCompatible(); }                                            \
        static Class Get(const UsdStagePtr& stage, const SdfPath& path)                                      \
        {                                                                                                    \
            return stage ? Class(stage->GetPrimAtPath(path)) : Class();                                      \
        }

#define HVUSD_API(Class, Name)                                                                               \
    class Class : public UsdSchemaBase {                                                                     \
    public:                                                                                                  \
        static constexpr const char* schemaName = Name;                                                      \
        Class() = default;                                                                                   \
        explicit Class(const UsdPrim& prim) : UsdSchemaBase(prim) { }                                        \
        explicit Class(const UsdSchemaBase& s) : UsdSchemaBase(s.GetPrim()) { }                              \
        explicit operator bool() const { return IsCompatible(); }

#define HVUSD_END                                                                                            \
    }                                                                                                        \
    ;
#define HVUSD_ATTR(Getter, name)                                                                             \
    UsdAttribute Getter() const { return attr(name); }
#define HVUSD_REL(Getter, name)                                                                              \
    UsdRelationship Getter() const { return rel(name); }

} // namespace hvusd
