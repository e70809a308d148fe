#pragma once
// Child inputs of a node or of an Array or Object input. Answers are borrowed.
#include "didod_sdk/interfaces/AttrDecls.h"

namespace hv::didod_sdk::interfaces {

class IInputContainer {
public:
    virtual IInput* createInput(hv::String name, AttrType type) = 0;
    virtual IInput* createArray(hv::String name, AttrType elementType) = 0;
    // Null matches any type.
    virtual bool hasInput(hv::String name, AttrType type) const = 0;
    virtual bool hasInput(unsigned long index, AttrType type) const = 0;
    virtual unsigned long inputCount() const = 0;
    // Creates a Null input of that name when there is none.
    virtual IInput* input(hv::String name) = 0;
    virtual IInput* input(unsigned long index) const = 0;
    // The same on a non-const container, so that an index never competes with a name.
    IInput* input(unsigned long index) { return static_cast<const IInputContainer*>(this)->input(index); }
    virtual bool removeInput(hv::String name) = 0;
    virtual bool removeInput(unsigned long index) = 0;
    virtual bool removeLastInput() = 0;
    virtual bool clearInputs() = 0;

protected:
    ~IInputContainer() = default;
};

} // namespace hv::didod_sdk::interfaces
