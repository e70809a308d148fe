// The shared image cache.
#include "didod/core/texture/ImageCache.h"

#include <thread>

namespace hv::didod {

ImageCache::ImageCache()
{
    try {
        if (!slots.allocate(kSlotCount)) slots.release();
    } catch (...) {
        slots.release();
    }
}

ImageCache::~ImageCache() { slots.release(); }

ImageCache& ImageCache::shared()
{
    // Never destroyed: images held by objects that end at process exit (a scene in a static, say)
    // still find their cache when they release their last reference.
    static ImageCache* const cache = new ImageCache();
    return *cache;
}

uint32_t ImageCache::slotOf(hv::String const& canonicalPath)
{
    return uint32_t(canonicalPath.hash() % kSlotCount);
}

void ImageCache::lock()
{
    while (!mutex.try_lock()) std::this_thread::yield();
}

std::unique_ptr<ImageCache::Entry> ImageCache::unlink(TextureImage* image)
{
    if (image->slot >= slots.size) return nullptr;
    SlotList& list = slots[image->slot];
    for (uint64_t i = 0; i < list.size; ++i) {
        if (list[i]->image != image) continue;
        std::unique_ptr<Entry> entry(list[i]);
        list[i] = list[list.size - 1];
        --list.size;
        return entry;
    }
    return nullptr;
}

uint64_t ImageCache::entryCount()
{
    lock();
    uint64_t n = 0;
    for (uint64_t i = 0; i < slots.size; ++i) n += slots[i].size;
    unlock();
    return n;
}

} // namespace hv::didod
