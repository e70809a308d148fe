#include "didod/core/denoise/Denoiser.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>

#include "didod/core/denoise/GuidedFilter.h"
#include "hv_core/os/Memory.h"

namespace hv::didod::denoise {

namespace {
std::atomic<bool> g_systemMemory {true};
std::atomic<uint64_t> g_scratchLimit {0};
std::atomic<int> g_defaultThreads {0};
thread_local std::vector<std::string>* t_callLog = nullptr;
thread_local unsigned t_errorAt = 0;
thread_local ErrorCode t_injected = ErrorCode::None;

void record(std::string const& line) noexcept
{
    if (!t_callLog) return;
    try {
        t_callLog->push_back(line);
    } catch (...) { }
}
} // namespace

void recordCallsForTesting(std::vector<std::string>* log) { t_callLog = log; }
void injectErrorForTesting(unsigned n, ErrorCode code)
{
    t_errorAt = n;
    t_injected = code;
}

void setSystemMemorySupportedForTesting(bool supported) { g_systemMemory = supported; }
void setScratchLimitForTesting(uint64_t bytes) { g_scratchLimit = bytes; }
void setDefaultDeviceThreads(int threads) { g_defaultThreads = threads < 0 ? 0 : threads; }

struct DeviceState {
    RowPool pool;
};

// ---- Device

std::shared_ptr<Device> Device::create(int type) noexcept
{
    std::shared_ptr<Device> d;
    try {
        d.reset(new Device());
        d->m_state = std::make_unique<DeviceState>();
    } catch (std::bad_alloc const&) {
        return nullptr;
    }
    record("device " + std::to_string(type));
    d->m_type = type;
    d->m_threads = g_defaultThreads.load();
    if (type != int(DeviceType::Default) && type != int(DeviceType::Processor))
        d->setError(ErrorCode::InvalidArgument, "unknown device type");
    return d;
}

Device::~Device() = default;

void Device::setError(ErrorCode code, char const* message) noexcept
{
    m_error = code;
    try {
        m_message = message;
    } catch (...) {
        m_message.clear();
    }
}

void Device::setOutOfMemory(char const* what) noexcept
{
    char left[96];
    hv::os::describeMemoryLeft(left, sizeof left);
    char text[320];
    std::snprintf(text, sizeof text, "%s (%s)", what, left);
    setError(ErrorCode::OutOfMemory, text);
}

ErrorCode Device::takeError(std::string& message) noexcept
{
    if (t_errorAt != 0 && --t_errorAt == 0) setError(t_injected, "injected");
    ErrorCode const e = m_error;
    try {
        message = m_message;
    } catch (...) {
        message.clear();
    }
    m_error = ErrorCode::None;
    m_message.clear();
    return e;
}

void Device::setInt(char const* name, int value) noexcept
{
    if (!name || std::strcmp(name, "threads") != 0)
        return setError(ErrorCode::InvalidArgument, "unknown device parameter");
    if (m_committed)
        return setError(ErrorCode::InvalidOperation, "device parameters are set before the commit");
    if (value < 0) return setError(ErrorCode::InvalidArgument, "the thread count must not be negative");
    m_threads = value;
}

bool Device::getBool(char const* name) noexcept
{
    if (name && std::strcmp(name, "systemMemorySupported") == 0) return g_systemMemory.load();
    setError(ErrorCode::InvalidArgument, "unknown device parameter");
    return false;
}

void Device::commit() noexcept
{
    if (m_type != int(DeviceType::Default) && m_type != int(DeviceType::Processor))
        return setError(ErrorCode::InvalidArgument, "unknown device type");
    if (!m_committed) m_state->pool.start(uint32_t(m_threads), false);
    if (m_state->pool.threadCount == 0) return setOutOfMemory("no worker thread could be started");
    m_committed = true;
}

std::shared_ptr<Buffer> Device::newBuffer(size_t bytes) noexcept
{
    if (!m_committed) {
        setError(ErrorCode::InvalidOperation, "the device is not committed");
        return nullptr;
    }
    record("buffer " + std::to_string(bytes));
    std::unique_ptr<uint8_t[]> data(new (std::nothrow) uint8_t[bytes ? bytes : 1]);
    if (!data) {
        setOutOfMemory("not enough memory for the buffer");
        return nullptr;
    }
    try {
        return std::make_shared<Buffer>(shared_from_this(), std::move(data), bytes);
    } catch (std::bad_alloc const&) {
        setOutOfMemory("not enough memory for the buffer");
        return nullptr;
    }
}

std::shared_ptr<Buffer> Device::newSharedBuffer(void* data, size_t bytes) noexcept
{
    if (!m_committed) {
        setError(ErrorCode::InvalidOperation, "the device is not committed");
        return nullptr;
    }
    record("shared buffer " + std::to_string(bytes));
    if (!data && bytes) {
        setError(ErrorCode::InvalidArgument, "a shared buffer needs memory");
        return nullptr;
    }
    try {
        return std::make_shared<Buffer>(shared_from_this(), static_cast<uint8_t*>(data), bytes);
    } catch (std::bad_alloc const&) {
        setOutOfMemory("not enough memory for the buffer");
        return nullptr;
    }
}

std::shared_ptr<Filter> Device::newFilter(char const* type) noexcept
{
    if (!m_committed) {
        setError(ErrorCode::InvalidOperation, "the device is not committed");
        return nullptr;
    }
    if (!type || std::strcmp(type, "RT") != 0) {
        setError(ErrorCode::InvalidArgument, "unknown filter type");
        return nullptr;
    }
    try {
        return std::make_shared<Filter>(shared_from_this());
    } catch (std::bad_alloc const&) {
        setOutOfMemory("not enough memory for the filter");
        return nullptr;
    }
}

// ---- Buffer

bool Buffer::write(size_t offset, size_t bytes, void const* source) noexcept
{
    if (offset > m_bytes || bytes > m_bytes - offset || (bytes && !source)) {
        m_device->setError(ErrorCode::InvalidArgument, "the range is outside the buffer");
        return false;
    }
    if (bytes) std::memmove(m_data + offset, source, bytes);
    return true;
}

bool Buffer::read(size_t offset, size_t bytes, void* destination) noexcept
{
    if (offset > m_bytes || bytes > m_bytes - offset || (bytes && !destination)) {
        m_device->setError(ErrorCode::InvalidArgument, "the range is outside the buffer");
        return false;
    }
    if (bytes) std::memmove(destination, m_data + offset, bytes);
    return true;
}

// ---- Filter

ImageBinding* Filter::binding(char const* name)
{
    if (!name) return nullptr;
    if (std::strcmp(name, "color") == 0) return &m_color;
    if (std::strcmp(name, "albedo") == 0) return &m_albedo;
    if (std::strcmp(name, "normal") == 0) return &m_normal;
    if (std::strcmp(name, "output") == 0) return &m_output;
    return nullptr;
}

void Filter::setImage(char const* name, std::shared_ptr<Buffer> buffer, Format format, uint32_t width,
    uint32_t height, size_t byteOffset, size_t pixelStride, size_t rowStride) noexcept
{
    record(std::string("image ") + (name ? name : "") + " " + std::to_string(width) + " "
        + std::to_string(height) + " " + std::to_string(byteOffset) + " " + std::to_string(pixelStride) + " "
        + std::to_string(rowStride));
    ImageBinding* b = binding(name);
    if (!b) return m_device->setError(ErrorCode::InvalidArgument, "unknown image name");
    if (!buffer) return m_device->setError(ErrorCode::InvalidArgument, "the image has no buffer");
    if (format != Format::Float3)
        return m_device->setError(ErrorCode::InvalidArgument, "unsupported image format");
    if (width == 0 || height == 0)
        return m_device->setError(ErrorCode::InvalidArgument, "the image is empty");
    if (pixelStride == 0) pixelStride = 12;
    if (rowStride == 0) rowStride = size_t(width) * pixelStride;
    if (pixelStride < 12 || rowStride < size_t(width) * pixelStride || pixelStride % 4 || rowStride % 4
        || byteOffset % 4)
        return m_device->setError(ErrorCode::InvalidArgument, "invalid image strides");
    // Last byte used: offset + (h - 1) row strides + (w - 1) pixel strides + 12, without overflow.
    size_t const size = buffer->size();
    unsigned __int128 const end = (unsigned __int128)byteOffset + (unsigned __int128)(height - 1) * rowStride
        + (unsigned __int128)(width - 1) * pixelStride + 12;
    if (end > size)
        return m_device->setError(ErrorCode::InvalidArgument, "the image lies outside its buffer");
    b->buffer = std::move(buffer);
    b->width = width;
    b->height = height;
    b->byteOffset = byteOffset;
    b->pixelStride = pixelStride;
    b->rowStride = rowStride;
    m_committed = false;
}

void Filter::unsetImage(char const* name) noexcept
{
    ImageBinding* b = binding(name);
    if (!b) return m_device->setError(ErrorCode::InvalidArgument, "unknown image name");
    *b = ImageBinding();
    m_committed = false;
}

void Filter::setInt(char const* name, int value) noexcept
{
    record(std::string("int ") + (name ? name : "") + " " + std::to_string(value));
    if (name && std::strcmp(name, "quality") == 0) {
        m_quality = value;
    } else if (name && (std::strcmp(name, "tileAlignment") == 0 || std::strcmp(name, "tileOverlap") == 0)) {
        if (value < 0)
            return m_device->setError(ErrorCode::InvalidArgument, "tile parameters are not negative");
    } else if (name && (std::strcmp(name, "hdr") == 0 || std::strcmp(name, "cleanAux") == 0)) {
        return setBool(name, value != 0);
    } else {
        return m_device->setError(ErrorCode::InvalidArgument, "unknown filter parameter");
    }
    m_committed = false;
}

void Filter::setBool(char const* name, bool value) noexcept
{
    record(std::string("bool ") + (name ? name : "") + (value ? " 1" : " 0"));
    if (name && std::strcmp(name, "hdr") == 0)
        m_hdr = value;
    else if (name && std::strcmp(name, "cleanAux") == 0)
        m_cleanAux = value;
    else
        return m_device->setError(ErrorCode::InvalidArgument, "unknown filter parameter");
    m_committed = false;
}

void Filter::commit() noexcept
{
    record("commit filter");
    m_committed = false;
    if (!m_output.bound())
        return m_device->setError(ErrorCode::InvalidOperation, "the output image is missing");
    ImageBinding const* source = &m_color;
    if (!m_color.bound()) {
        if (m_albedo.bound() == m_normal.bound())
            return m_device->setError(ErrorCode::InvalidOperation, "the color image is missing");
        source = m_albedo.bound() ? &m_albedo : &m_normal;
    }
    for (ImageBinding const* b : {&m_albedo, &m_normal, &m_output})
        if (b->bound() && (b->width != source->width || b->height != source->height))
            return m_device->setError(ErrorCode::InvalidArgument, "the images differ in size");
    if (m_quality != 0 && m_quality != 5 && m_quality != 6)
        return m_device->setError(ErrorCode::InvalidArgument, "unknown quality");
    m_committed = true;
}

namespace {
FilterImage view(ImageBinding const& b)
{
    FilterImage v;
    v.base = b.buffer->data() + b.byteOffset;
    v.width = b.width;
    v.height = b.height;
    v.pixelStride = b.pixelStride;
    v.rowStride = b.rowStride;
    return v;
}
} // namespace

void Filter::execute() noexcept
{
    record("execute");
    if (!m_committed) return m_device->setError(ErrorCode::InvalidOperation, "the filter is not committed");
    GuidedFilterSettings s;
    s.levels = m_quality == 5 ? 4 : 5;
    s.hdr = m_hdr;
    s.cleanAux = m_cleanAux;
    s.scratchLimit = g_scratchLimit.load();
    FilterImage albedo, normal;
    FilterImage const* a = nullptr;
    FilterImage const* n = nullptr;
    FilterImage color;
    if (m_color.bound()) {
        color = view(m_color);
        if (m_albedo.bound()) a = &(albedo = view(m_albedo));
        if (m_normal.bound()) n = &(normal = view(m_normal));
    } else {
        color = view(m_albedo.bound() ? m_albedo : m_normal);
        s.selfGuided = true;
    }
    std::string message;
    ErrorCode const e = runGuidedFilter(m_device->state().pool, color, a, n, view(m_output), s, message);
    if (e == ErrorCode::OutOfMemory)
        m_device->setOutOfMemory(message.c_str());
    else if (e != ErrorCode::None)
        m_device->setError(e, message.c_str());
}

} // namespace hv::didod::denoise
