#pragma once
// A texture of the back end that runs (Vulkan or OpenGL): 8-bit RGBA pixels, given in memory or
// decoded from an image file, uploaded, with the identifier ImGui draws it with.
#include <cstdint>

#include <imgui.h>

#include "hv_core/text/String.h"

namespace hv::didod_gui {

struct GuiTexture {
    GuiTexture() = default;
    ~GuiTexture() { release(); }
    GuiTexture(const GuiTexture&) = delete;
    GuiTexture& operator=(const GuiTexture&) = delete;

    bool valid = false;
    void* backendData = nullptr; // the back end's record, owned
    int kind = 0;                // 1 Vulkan, 2 OpenGL, 0 none
    int width = 0;
    int height = 0;
    int channels = 0;
    uint64_t vulkanId = 0;
    uint32_t openGlId = 0;

    // Clears every field (what it held is not released).
    void init();
    // Releases what the texture held, then uploads width × height pixels of 4 channels through the
    // active back end. False (the texture empty) without a back end, for another channel count, an
    // empty size or one beyond the device's largest image, or a failed upload.
    bool loadPixels(const uint8_t* pixels, int width, int height, int channels);
    // As loadPixels, from an image file decoded as RGBA whatever it holds; false when it does not
    // decode.
    bool loadFile(const hv::String& path);
    // Frees everything the back end made for it (image, view, sampler, memory, descriptor set and
    // staging buffer; the OpenGL texture name); the fields stay.
    void release();
    // release, then init.
    void reset();
    ImTextureID imguiId() const;
};

// The number of OpenGL texture names the GUI textures hold (for the tests).
long liveOpenGlTextures();

} // namespace hv::didod_gui
