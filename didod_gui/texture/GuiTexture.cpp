#include "didod_gui/texture/GuiTexture.h"

#include <cstdio>
#include <new>

#include <stb/stb_image.h>

#include "didod_gui/loop/Backend.h"
#include "didod_gui/loop/GlFunctions.h"
#include "didod_gui/vulkan/GuiVulkan.h"
#include "hv_core/fs/Fs.h"
#include "hv_core/log/Log.h"

namespace hv::didod_gui {

namespace {

struct GlRecord {
    uint32_t name = 0;
    uint32_t width = 0, height = 0, channels = 0;
};

long g_liveGl = 0;

bool uploadGl(const uint8_t* pixels, int width, int height, GlRecord& r)
{
    const gl::Functions& f = gl::functions();
    if (!f.GenTextures) return false;
    gl::GLint largest = 0;
    f.GetIntegerv(0x0D33 /* MAX_TEXTURE_SIZE */, &largest);
    if (width > largest || height > largest) return false;
    f.GenTextures(1, &r.name);
    if (r.name == 0) return false;
    ++g_liveGl;
    f.BindTexture(gl::TEXTURE_2D, r.name);
    f.TexParameteri(gl::TEXTURE_2D, gl::TEXTURE_MIN_FILTER, gl::LINEAR);
    f.TexParameteri(gl::TEXTURE_2D, gl::TEXTURE_MAG_FILTER, gl::LINEAR);
    f.PixelStorei(gl::UNPACK_ROW_LENGTH, 0);
    f.TexImage2D(gl::TEXTURE_2D, 0, gl::RGBA, width, height, 0, gl::RGBA, gl::UNSIGNED_BYTE, pixels);
    r.width = static_cast<uint32_t>(width);
    r.height = static_cast<uint32_t>(height);
    r.channels = 4;
    return true;
}

} // namespace

long liveOpenGlTextures() { return g_liveGl; }

void GuiTexture::init()
{
    valid = false;
    backendData = nullptr;
    kind = 0;
    width = height = channels = 0;
    vulkanId = 0;
    openGlId = 0;
}

void GuiTexture::release()
{
    if (!backendData) return;
    if (kind == 1) {
        auto* r = static_cast<vk::TextureRecord*>(backendData);
        vk::destroyTexture(*r);
        delete r;
    } else if (kind == 2) {
        auto* r = static_cast<GlRecord*>(backendData);
        const gl::Functions& f = gl::functions();
        if (r->name && f.DeleteTextures) {
            f.DeleteTextures(1, &r->name);
            --g_liveGl;
        }
        delete r;
    }
    backendData = nullptr;
}

void GuiTexture::reset()
{
    release();
    init();
}

ImTextureID GuiTexture::imguiId() const
{
    if (kind == 1) return reinterpret_cast<ImTextureID>(static_cast<uintptr_t>(vulkanId));
    if (kind == 2) return reinterpret_cast<ImTextureID>(static_cast<uintptr_t>(openGlId));
    return nullptr;
}

bool GuiTexture::loadPixels(const uint8_t* pixels, int w, int h, int c)
{
    reset();
    if (!pixels || w <= 0 || h <= 0 || c != 4) return false;
    if (vulkanActive) {
        // Refused before any Vulkan call: an image beyond the device's largest.
        const uint32_t largest = vk::maxImageSize();
        if (static_cast<uint32_t>(w) > largest || static_cast<uint32_t>(h) > largest) return false;
        auto* r = new vk::TextureRecord;
        if (!vk::uploadTexture(pixels, w, h, *r)) {
            delete r;
            return false;
        }
        backendData = r;
        kind = 1;
        width = r->width;
        height = r->height;
        channels = r->channels;
        vulkanId = reinterpret_cast<uint64_t>(r->descriptorSet);
        valid = width && height && channels && vulkanId;
    } else if (openGlActive) {
        auto* r = new GlRecord;
        if (!uploadGl(pixels, w, h, *r)) {
            delete r;
            return false;
        }
        backendData = r;
        kind = 2;
        width = static_cast<int>(r->width);
        height = static_cast<int>(r->height);
        channels = static_cast<int>(r->channels);
        openGlId = r->name;
        valid = width && height && channels && openGlId;
    }
    if (!valid) reset();
    return valid;
}

bool GuiTexture::loadFile(const hv::String& path)
{
    reset();
    int w = 0, h = 0, n = 0;
    // Opened without waiting on a FIFO or device, which are refused.
    stbi_uc* pixels = nullptr;
    if (std::FILE* f = hv::fs::FopenRegular(path)) {
        pixels = stbi_load_from_file(f, &w, &h, &n, 4);
        std::fclose(f);
    }
    if (!pixels) {
        hv::logWarning("The image %s could not be read.", path.c_str());
        return false;
    }
    const bool loaded = loadPixels(pixels, w, h, 4);
    stbi_image_free(pixels);
    return loaded;
}

} // namespace hv::didod_gui
