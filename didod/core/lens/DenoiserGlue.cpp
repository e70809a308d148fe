#include "didod/core/lens/DenoiserGlue.h"

#include <memory>

#include "didod/core/denoise/DenoiseCheck.h"
#include "didod/core/denoise/Denoiser.h"
#include "didod/core/denoise/RenderImageDenoise.h"

namespace hv::didod {

namespace {

using Buffer = denoise::Buffer;
using Device = denoise::Device;
using Filter = denoise::Filter;

size_t imageBytes(Vector2d<float3, true> const& image)
{
    return size_t(image.width) * image.height * sizeof(float3);
}

// One call's device, filter and colour buffer, released colour buffer first, then filter, then
// device.
struct Session {
    std::shared_ptr<Device> device;
    std::shared_ptr<Filter> filter;
    std::shared_ptr<Buffer> colour;
    bool shared = false;

    ~Session()
    {
        colour.reset();
        filter.reset();
        device.reset();
    }
    bool check() { return checkOidnError(device.get()); }

    // Device, commit and filter, each checked.
    bool open(bool useGpu)
    {
        device = Device::create(int(useGpu ? denoise::DeviceType::Default : denoise::DeviceType::Processor));
        if (!check()) return false;
        device->commit();
        if (!check()) return false;
        filter = device->newFilter("RT");
        return check();
    }
    template <class Call>
    bool step(Call&& call)
    {
        call();
        return check();
    }
    // Executes the committed filter and brings the colour back from a device buffer.
    bool run(Vector2d<float3, true>& image)
    {
        if (!step([&] { filter->commit(); }) || !step([&] { filter->execute(); })) return false;
        if (!shared) return step([&] { colour->read(0, imageBytes(image), image.data); });
        return true;
    }
};

} // namespace

bool denoiseWithAux(bool useGpu, Vector2d<float3, true>& colour, Vector2d<float3, true> const& albedo,
    Vector2d<float3, true> const& normal, uint2 size, bool hdr)
{
    Session s;
    if (!s.open(useGpu)) return false;
    s.colour = denoiseBufferFor(*s.device, colour, s.shared);
    if (!s.check()) return false;
    const size_t rowStride = size_t(colour.width) * sizeof(float3);
    auto bind = [&](char const* name, std::shared_ptr<Buffer> const& buffer) {
        return s.step([&] {
            s.filter->setImage(
                name, buffer, denoise::Format::Float3, size.x, size.y, 0, sizeof(float3), rowStride);
        });
    };
    if (!bind("color", s.colour)) return false;
    struct Aux {
        Vector2d<float3, true> const* image;
        char const* name;
    } const auxes[] = {{&albedo, "albedo"}, {&normal, "normal"}};
    for (Aux const& aux : auxes) {
        if (!aux.image->data) continue;
        bool shared = false;
        // The filter only reads its guides.
        std::shared_ptr<Buffer> buffer
            = denoiseBufferFor(*s.device, const_cast<Vector2d<float3, true>&>(*aux.image), shared);
        if (!s.check() || !bind(aux.name, buffer)) return false;
    }
    if (!bind("output", s.colour)) return false;
    if (!s.step([&] { s.filter->setBool("hdr", hdr); })
        || !s.step([&] { s.filter->setInt("tileAlignment", 1); })
        || !s.step([&] { s.filter->setInt("tileOverlap", 32); })
        || !s.step([&] { s.filter->setInt("quality", 6); })
        || !s.step([&] { s.filter->setBool("cleanAux", true); }))
        return false;
    return s.run(colour);
}

bool denoiseColorOnly(bool useGpu, Vector2d<float3, true>& colour)
{
    Session s;
    if (!s.open(useGpu)) return false;
    s.colour = denoiseBufferFor(*s.device, colour, s.shared);
    if (!s.check()) return false;
    auto bind = [&](char const* name) {
        return s.step([&] {
            s.filter->setImage(name, s.colour, denoise::Format::Float3, colour.width, colour.height, 0, 0, 0);
        });
    };
    if (!bind("color") || !bind("output")) return false;
    if (!s.step([&] { s.filter->setBool("hdr", false); }) || !s.step([&] { s.filter->setInt("quality", 5); })
        || !s.step([&] { s.filter->setBool("cleanAux", true); }))
        return false;
    return s.run(colour);
}

} // namespace hv::didod
