// Image-library calls that differ between its versions.
#include "didod_sdk/color/OiioAdaptor.h"

namespace hv::didod_sdk::oiio {

namespace {
// A path that names no file on any system ("/dev/null" is not a directory): the image library
// answers it with its own colour spaces and does not look at $OCIO.
constexpr const char* kNoConfigFile = "/dev/null/no-config.ocio";
} // namespace

bool isBuiltinConfigName(const hv::String& name) { return name.startsWith("ocio://", true); }

bool isGenericColorSpaceName(const hv::String& name)
{
    return name == "default" || name == "rgb" || name == "RGB";
}

std::unique_ptr<OIIO::ColorConfig> newColorConfig(const hv::String& name)
{
    auto config = std::make_unique<OIIO::ColorConfig>(kNoConfigFile);
    config->geterror(true);
    resetColorConfig(*config, name);
    return config;
}

hv::String resetColorConfig(OIIO::ColorConfig& config, const hv::String& name)
{
    if (name.isEmpty() || isBuiltinConfigName(name)) {
        config.reset(kNoConfigFile);
        config.geterror(true);
        return hv::String();
    }
    // 2.4 keeps the failure on the object.
    if (config.reset(name.buf())) return hv::String();
    return hv::String(config.geterror(true).c_str());
}

std::shared_ptr<OIIO::ImageCache> sharedImageCache()
{
    // 2.4 hands out the one shared cache by pointer and keeps it; the handle does not own it.
    return std::shared_ptr<OIIO::ImageCache>(OIIO::ImageCache::create(true), [](OIIO::ImageCache*) {});
}

} // namespace hv::didod_sdk::oiio
