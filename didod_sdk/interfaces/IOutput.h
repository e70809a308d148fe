#pragma once
// A typed value that a node offers to the inputs of other nodes.
#include "hv_core/base/RefCounted.h"
#include "hv_core/ds/DataType.h"
#include "didod_sdk/interfaces/AttrDecls.h"
#include "didod_sdk/interfaces/IAttr.h"

namespace hv::didod_sdk::interfaces {

class IOutput : public hv::IRefCounted, public IAttr {
public:
    // 0 when the ignore list holds the output's name (ignoring case).
    virtual unsigned long hash(hv::StringVector ignore) const = 0;
    virtual bool canConnect(IInput* input) const = 0;
    virtual bool connect(IInput* input) = 0;
    virtual void disconnect(IInput* input) = 0;
    virtual bool connected() const = 0;
    virtual bool connectedTo(IInput* input) const = 0;
    virtual hv::DataType bufferType() const = 0;
    virtual unsigned long inputCount() const = 0;
    // The first connected input whose name equals the given one ignoring case.
    virtual IInput* inputNamed(hv::String name) const = 0;
    virtual IInput* input(unsigned long i) const = 0;

    // Evaluation through the node kind; true when a value was produced.
    virtual bool asBool(bool& value, EvalCtx* ctx) const = 0;
    virtual bool asInt(long& value, EvalCtx* ctx) const = 0;
    virtual bool asUInt(unsigned long& value, EvalCtx* ctx) const = 0;
    virtual bool asReal(double& value, EvalCtx* ctx) const = 0;
    virtual bool asVec2(hv::math::Vec2d& value, EvalCtx* ctx) const = 0;
    virtual bool asVec3(hv::math::Vec3d& value, EvalCtx* ctx) const = 0;
    virtual bool asVec4(hv::math::Vec4d& value, EvalCtx* ctx) const = 0;
    virtual bool asPos2(hv::math::Pos2d& value, EvalCtx* ctx) const = 0;
    virtual bool asPos3(hv::math::Pos3d& value, EvalCtx* ctx) const = 0;
    virtual bool asQuat(hv::math::Quatd& value, EvalCtx* ctx) const = 0;
    virtual bool asRgba(hv::math::Rgbad& value, EvalCtx* ctx) const = 0;
    virtual bool asMat3(hv::math::Mat3d& value, EvalCtx* ctx) const = 0;
    virtual bool asMat4(hv::math::Mat4d& value, EvalCtx* ctx) const = 0;
    virtual bool asString(hv::String& value, EvalCtx* ctx) const = 0;
    virtual bool asNode(INode*& value, EvalCtx* ctx) const = 0;
    virtual bool asBuffer(hv::BufRef& value, EvalCtx* ctx) const = 0;

    virtual bool isNull() const = 0;
};

} // namespace hv::didod_sdk::interfaces

// Number of live outputs.
extern "C" long impl_outputInstanceCount();
