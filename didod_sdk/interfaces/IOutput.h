#pragma once
// A typed value that a node offers to the inputs of other nodes.
#include "hv_core/base/RefCounted.h"
#include "hv_core/ds/DataType.h"
#include "didod_sdk/interfaces/GraphDecls.h"
#include "didod_sdk/interfaces/IAttr.h"

namespace hv::didod_sdk::interfaces {

class IOutput : public hv::IRefCounted, public IAttr {
public:
    // 0 when the ignore list holds the output's name (ignoring case).
    virtual unsigned long hash(hv::StringVector ignore) const = 0;
    virtual bool canConnect(impl::Input* input) const = 0;
    virtual bool connect(impl::Input* input) = 0;
    virtual void disconnect(impl::Input* input) = 0;
    virtual bool connected() const = 0;
    virtual bool connectedTo(impl::Input* input) const = 0;
    virtual hv::DataType bufferType() const = 0;
    virtual unsigned long inputCount() const = 0;
    // The first connected input whose name equals the given one ignoring case.
    virtual impl::Input* inputNamed(hv::String name) const = 0;
    virtual impl::Input* input(unsigned long i) const = 0;

    // Evaluation through the node kind; true when a value was produced.
    virtual bool asBool(bool& value, EvalCtx* ctx) const = 0;
    virtual bool asInt(long& value, EvalCtx* ctx) const = 0;
    virtual bool asUInt(unsigned long& value, EvalCtx* ctx) const = 0;
    virtual bool asReal(double& value, EvalCtx* ctx) const = 0;
    virtual bool asVec2(hv::math::VecT<2ul, double>& value, EvalCtx* ctx) const = 0;
    virtual bool asVec3(hv::math::VecT<3ul, double>& value, EvalCtx* ctx) const = 0;
    virtual bool asVec4(hv::math::VecT<4ul, double>& value, EvalCtx* ctx) const = 0;
    virtual bool asPos2(hv::math::PosT<2ul, double>& value, EvalCtx* ctx) const = 0;
    virtual bool asPos3(hv::math::PosT<3ul, double>& value, EvalCtx* ctx) const = 0;
    virtual bool asQuat(hv::math::QuatT<double>& value, EvalCtx* ctx) const = 0;
    virtual bool asRgba(hv::math::RgbaT<double>& value, EvalCtx* ctx) const = 0;
    virtual bool asMat3(hv::math::MatT<3ul, double>& value, EvalCtx* ctx) const = 0;
    virtual bool asMat4(hv::math::MatT<4ul, double>& value, EvalCtx* ctx) const = 0;
    virtual bool asString(hv::String& value, EvalCtx* ctx) const = 0;
    virtual bool asNode(impl::Node*& value, EvalCtx* ctx) const = 0;
    virtual bool asBuffer(hv::BufRef& value, EvalCtx* ctx) const = 0;

    virtual bool isNull() const = 0;
};

} // namespace hv::didod_sdk::interfaces
