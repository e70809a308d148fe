#pragma once
// A node input: a typed value, metadata, an optional connection and, for Array and
// Object inputs, child inputs. Inputs and nodes answered are borrowed.
#include "hv_core/base/RefCounted.h"
#include "hv_core/ds/DataType.h"
#include "didod_sdk/interfaces/AttrDecls.h"
#include "didod_sdk/interfaces/IAttr.h"
#include "didod_sdk/interfaces/IInputContainer.h"

namespace hv::didod_sdk::interfaces {

class IInput : public hv::IRefCounted, public IAttr, public IInputContainer {
public:
    // 0 for an input left out of hashes.
    virtual unsigned long hash(hv::StringVector skip) const = 0;

    virtual IInput* meta(hv::String name, AttrType type) = 0;
    virtual bool isMeta() const = 0;
    virtual IInput* parent() const = 0;

    virtual bool canConnect(IOutput* output) const = 0;
    virtual bool connect(IOutput* output) = 0;
    virtual void disconnect() = 0;
    virtual bool connected() const = 0;
    virtual IOutput* output() const = 0;
    virtual bool canDisableOutput() const = 0;
    virtual bool outputDisabled() const = 0;
    virtual bool disableOutput(bool disable) = 0;
    virtual IOutput* disabledOutput() const = 0;
    virtual bool isDisabledOutputMeta() const = 0;
    virtual IInput* disabledInput() const = 0;

    virtual AttrType arrayType() const = 0;
    virtual hv::DataType bufferType() const = 0;
    virtual IInput* appendElement() = 0;
    virtual bool containsElement(IInput* element) const = 0;

    // Typed reads: through the connection when evaluate is set, else the own value.
    virtual bool asBool(bool& out, bool evaluate, EvalCtx* ctx) const = 0;
    virtual bool asInt(long& out, bool evaluate, EvalCtx* ctx) const = 0;
    virtual bool asUInt(unsigned long& out, bool evaluate, EvalCtx* ctx) const = 0;
    virtual bool asReal(double& out, bool evaluate, EvalCtx* ctx) const = 0;
    virtual bool asVec2(hv::math::Vec2d& out, bool evaluate, EvalCtx* ctx) const = 0;
    virtual bool asVec3(hv::math::Vec3d& out, bool evaluate, EvalCtx* ctx) const = 0;
    virtual bool asVec4(hv::math::Vec4d& out, bool evaluate, EvalCtx* ctx) const = 0;
    virtual bool asPos2(hv::math::Pos2d& out, bool evaluate, EvalCtx* ctx) const = 0;
    virtual bool asPos3(hv::math::Pos3d& out, bool evaluate, EvalCtx* ctx) const = 0;
    virtual bool asQuat(hv::math::Quatd& out, bool evaluate, EvalCtx* ctx) const = 0;
    virtual bool asRgba(hv::math::Rgbad& out, bool evaluate, EvalCtx* ctx) const = 0;
    virtual bool asMat3(hv::math::Mat3d& out, bool evaluate, EvalCtx* ctx) const = 0;
    virtual bool asMat4(hv::math::Mat4d& out, bool evaluate, EvalCtx* ctx) const = 0;
    virtual bool asString(hv::String& out, bool evaluate, EvalCtx* ctx) const = 0;
    virtual bool asNode(INode*& out, bool evaluate, EvalCtx* ctx) const = 0;
    virtual bool asBuffer(hv::BufRef& out, bool evaluate, EvalCtx* ctx) const = 0;

    // Typed writes: convert into the input's type or refuse; a Null input takes the type.
    virtual bool set(IInput* other) = 0;
    virtual bool setBool(bool value) = 0;
    virtual bool setInt(long value) = 0;
    virtual bool setUInt(unsigned long value) = 0;
    virtual bool setReal(double value) = 0;
    virtual bool setVec2(hv::math::Vec2d value) = 0;
    virtual bool setVec3(hv::math::Vec3d value) = 0;
    virtual bool setVec4(hv::math::Vec4d value) = 0;
    virtual bool setPos2(hv::math::Pos2d value) = 0;
    virtual bool setPos3(hv::math::Pos3d value) = 0;
    virtual bool setQuat(hv::math::Quatd value) = 0;
    virtual bool setRgba(hv::math::Rgbad value) = 0;
    virtual bool setMat3(hv::math::Mat3d value) = 0;
    virtual bool setMat4(hv::math::Mat4d value) = 0;
    virtual bool setString(hv::String value) = 0;
    virtual bool set(const char* text) = 0;
    virtual bool setNode(INode* node) = 0;
    virtual bool setBuffer(hv::BufRef buffer) = 0;

    // Scene-text forms of the value and of the default.
    virtual hv::String valueToString() const = 0;
    virtual hv::String defaultToString() const = 0;

    // Null matches any element type.
    virtual bool isArray(AttrType elementType) const = 0;
    virtual bool isArrayElement(AttrType elementType) const = 0;
    virtual bool isObject() const = 0;
    virtual bool isObjectArray() const = 0;

    // Default, min, max, softMin, softMax in the sixteen value types; an array element
    // without metadata of its own reads its array's.
    HV_DECL_META_OPERATIONS
};

} // namespace hv::didod_sdk::interfaces

// Number of live inputs.
extern "C" long impl_inputInstanceCount();
