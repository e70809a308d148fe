#pragma once
// The process-wide cache of loaded images: 8,191 slot lists chosen by the hash of the canonical path,
// guarded by one mutex taken by spinning on a try-lock. The cache holds no reference: an entry
// lives until its image's last holder releases it, or until a newer load of the same file takes it
// over. An entry serves a look-up while its file's stamp is unchanged. Look-up and insertion are image loading's (ImageLoad.h).
#include <memory>
#include <mutex>

#include <OpenImageIO/imageio.h>

#include "didod/core/base/Vector.h"
#include "didod/core/texture/TextureImage.h"
#include "hv_core/fs/FileStamp.h"
#include "hv_core/fs/Path.h"

namespace hv::didod {

class ImageCache {
public:
    struct Entry {
        // The file's canonical path and its stamp when it was read.
        hv::String canonical;
        hv::fs::FileStamp stamp;
        TextureImage* image = nullptr;
        OIIO::ImageSpec spec;
        // Whether the pixels were converted to linear, and whether they were settled for a light
        // (negatives cut to 0): both part of the key.
        bool toLinear = false;
        bool light = false;
    };
    using SlotList = Vector<Entry*, true>;
    static constexpr uint32_t kSlotCount = 8191;

    Vector<SlotList, true> slots;
    std::mutex mutex;

    ImageCache();
    ~ImageCache();
    ImageCache(ImageCache const&) = delete;
    ImageCache& operator=(ImageCache const&) = delete;

    // The one cache of the process; it lives until the process ends.
    static ImageCache& shared();
    static uint32_t slotOf(hv::String const& canonicalPath);

    void lock();
    void unlock() { mutex.unlock(); }
    // Removes the entry of the image from its slot list and answers it (null when a newer load took
    // it over). The caller holds the mutex.
    std::unique_ptr<Entry> unlink(TextureImage* image);
    // Entries in all lists (takes the mutex).
    uint64_t entryCount();
};

} // namespace hv::didod
