#pragma once
// A typed value a node offers to the inputs of other nodes: connections under the type and
// cycle rules, and evaluation through the node kind's Eval callback.
#include <atomic>
#include <vector>

#include "didod_sdk/interfaces/IOutput.h"
#include "didod_sdk/node/KeptText.h"
#include "hv_core/base/RefCounted.h"
#include "hv_core/text/String.h"

namespace hv::didod_sdk::impl {

class Node;
class Input;
class AttrInfo;
class HashExclusions;

class Output final : public hv::Counted<interfaces::IOutput> {
public:
    Output(Node* node, hv::String name, AttrType type);
    // A Buffer output with elements of the given type.
    Output(Node* node, hv::String name, hv::DataType elementType);
    ~Output() override;

    // ---- IOutput -------------------------------------------------------------------------
    unsigned long hash(hv::StringVector ignore) const override;
    unsigned long hashExcluding(const HashExclusions& ignore) const;
    bool canConnect(interfaces::IInput* input) const override;
    bool connect(interfaces::IInput* input) override;
    void disconnect(interfaces::IInput* input) override;
    bool connected() const override { return !m_inputs.empty(); }
    bool connectedTo(interfaces::IInput* input) const override;
    hv::DataType bufferType() const override { return m_bufferType; }
    unsigned long inputCount() const override { return m_inputs.size(); }
    interfaces::IInput* inputNamed(hv::String name) const override;
    interfaces::IInput* input(unsigned long i) const override;

    bool asBool(bool& value, EvalCtx* ctx) const override;
    bool asInt(long& value, EvalCtx* ctx) const override;
    bool asUInt(unsigned long& value, EvalCtx* ctx) const override;
    bool asReal(double& value, EvalCtx* ctx) const override;
    bool asVec2(hv::math::Vec2d& value, EvalCtx* ctx) const override;
    bool asVec3(hv::math::Vec3d& value, EvalCtx* ctx) const override;
    bool asVec4(hv::math::Vec4d& value, EvalCtx* ctx) const override;
    bool asPos2(hv::math::Pos2d& value, EvalCtx* ctx) const override;
    bool asPos3(hv::math::Pos3d& value, EvalCtx* ctx) const override;
    bool asQuat(hv::math::Quatd& value, EvalCtx* ctx) const override;
    bool asRgba(hv::math::Rgbad& value, EvalCtx* ctx) const override;
    bool asMat3(hv::math::Mat3d& value, EvalCtx* ctx) const override;
    bool asMat4(hv::math::Mat4d& value, EvalCtx* ctx) const override;
    bool asString(hv::String& value, EvalCtx* ctx) const override;
    bool asNode(interfaces::INode*& value, EvalCtx* ctx) const override;
    bool asBuffer(hv::BufRef& value, EvalCtx* ctx) const override;
    bool isNull() const override { return m_type == AttrType::Null; }

    // ---- IAttr ---------------------------------------------------------------------------
    hv::String name() const override { return m_name; }
    const hv::String& nameText() const { return m_name; }
    AttrType type() const override { return m_type; }
    // "node.output", built on first use; a detached output's is its name.
    hv::String path() const override;
    bool isInput() const override { return false; }
    bool isOutput() const override { return true; }
    interfaces::IAttrInfo* attrInfo() const override { return m_info.get(); }
    HV_IATTR_OVERRIDES(m_type)

    // ---- Node side -----------------------------------------------------------------------
    // A new output for node sharing this one's information, name and types; one reference.
    Output* cloneFor(Node* node) const;
    void afterClone() { }
    void updatePath();
    Node* ownerNode() const { return m_node; }
    // The node clears this when it goes; an output held elsewhere keeps the path it had.
    void setOwner(Node* node)
    {
        if (refCount() > 1) path();
        m_node = node;
    }

    // List steps an input's own connect shares: appendInput takes a reference, takeOffList
    // removes every entry of the input and hands over the references the list gave up (the
    // caller lets them go once the input is rewired).
    void appendInput(Input* input);
    std::vector<hv::Ref<Input>> takeOffList(Input* input);

private:
    // cloneFor: source's information, name and types under node, the path built once.
    Output(const Output& source, Node* node);

    template <class T>
    bool evaluate(T& value, EvalCtx* ctx) const;

    hv::Ref<interfaces::IAttrInfo> m_info;
    hv::String m_name;
    AttrType m_type = AttrType::Null;
    hv::DataType m_bufferType = hv::DataType::Null;
    Node* m_node = nullptr;
    KeptText m_path;
    std::vector<hv::Ref<Input>> m_inputs;
};

// Whether an output of type `output` may feed an input of type `input`.
bool typesCompatible(AttrType output, AttrType input);

} // namespace hv::didod_sdk::impl

// Number of live outputs.
extern "C" long impl_outputInstanceCount();
