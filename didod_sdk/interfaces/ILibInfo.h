#pragma once
// A loaded node library: definition text, library information and native procedures.
#include "hv_core/base/RefCounted.h"
#include "didod_sdk/interfaces/AttrDecls.h"

namespace hv::didod_sdk::interfaces {

class ILibInfo : public hv::IRefCounted {
public:
    virtual bool load(hv::String path) = 0;
    virtual bool ok() const = 0;
    virtual hv::String status() const = 0;
    virtual hv::String summary(IScene* scene) const = 0;
    virtual hv::String name() const = 0;
    virtual hv::String author() const = 0;
    virtual hv::String description() const = 0;
    virtual hv::String url() const = 0;
    virtual hv::String prefix() const = 0;
    virtual hv::String version() const = 0;
    virtual hv::String sdkVersion() const = 0;
    virtual hv::String id() const = 0;
    virtual hv::String file() const = 0;
    virtual hv::String libPath() const = 0;
    virtual hv::String libHash() const = 0;
    virtual hv::String qndText() const = 0;
    virtual hv::String svgIcon() const = 0;
    // A new image holding one reference for the caller.
    virtual ISvg* renderSvg(int width, int height, unsigned int bg, bool bgr) const = 0;
};

} // namespace hv::didod_sdk::interfaces
