#pragma once
// The renderer's image denoiser: devices, filters, images and buffers.
//
// Stands in for an external denoising library, which has no package here: the same shape of calls
// (a device of a type, committed before use; filters of type "RT" with named images and parameters;
// buffers over caller memory or owned by the device; a last error kept on the device), running our
// own guided filter (GuidedFilter.h) on the processor. Both device types run that filter.
//
// Use:
//     auto dev = Device::create(DeviceType::Processor);
//     dev->commit();
//     auto buf = dev->newSharedBuffer(pixels, bytes);
//     auto f = dev->newFilter("RT");
//     f->setImage("color", buf, Format::Float3, w, h, 0, 12, w * 12);
//     f->setImage("output", buf, Format::Float3, w, h, 0, 12, w * 12);
//     f->commit();
//     f->execute();
//     std::string msg;
//     if (dev->takeError(msg) != ErrorCode::None) ...
//
// Images: "color", "albedo", "normal" and "output", three floats per pixel; a row stride above
// width x pixel stride addresses a region of a larger image. Modes: "color" with "output" and any of
// the two guides; or one auxiliary image ("albedo" or "normal") with "output", which smooths it.
// Parameters: bool "hdr" and "cleanAux"; int "quality" (6 high, 5 balanced), "tileAlignment" and
// "tileOverlap" (accepted, unused: the filter works on the whole image). Device: int "threads"
// (0, the default: one per logical processor), bool query "systemMemorySupported".
// Nothing throws: every failure sets the device's error, which takeError reads and clears.
// A device and its filters and buffers are used from one thread at a time.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace hv::didod::denoise {

enum class ErrorCode : int {
    None = 0,
    Unknown = 1,
    InvalidArgument = 2,
    InvalidOperation = 3,
    OutOfMemory = 4,
    UnsupportedHardware = 5,
    Cancelled = 6,
};

enum class DeviceType : int { Default = 0, Processor = 1 };

enum class Format : int { Undefined = 0, Float3 = 3 };

class Buffer;
class Filter;
struct DeviceState;

class Device : public std::enable_shared_from_this<Device> {
public:
    // A device of a type (the int value of DeviceType); another type leaves an InvalidArgument error
    // on it. Null only when memory is short.
    static std::shared_ptr<Device> create(int type) noexcept;
    ~Device();
    Device(Device const&) = delete;
    Device& operator=(Device const&) = delete;

    void setInt(char const* name, int value) noexcept;
    bool getBool(char const* name) noexcept;
    void commit() noexcept;
    bool isCommitted() const noexcept { return m_committed; }

    // The last error and its message; both are cleared.
    ErrorCode takeError(std::string& message) noexcept;
    void setError(ErrorCode code, char const* message) noexcept;
    // An OutOfMemory error: what could not be had, and what memory is left.
    void setOutOfMemory(char const* what) noexcept;

    // Null (with an error) when the device is not committed or memory is short.
    std::shared_ptr<Buffer> newBuffer(size_t bytes) noexcept;
    std::shared_ptr<Buffer> newSharedBuffer(void* data, size_t bytes) noexcept;
    std::shared_ptr<Filter> newFilter(char const* type) noexcept;

    DeviceState& state() { return *m_state; }

private:
    Device() = default;
    std::unique_ptr<DeviceState> m_state;
    ErrorCode m_error = ErrorCode::None;
    std::string m_message;
    int m_type = 0;
    int m_threads = 0;
    bool m_committed = false;
};

class Buffer {
public:
    // A buffer of its own storage, and one over the caller's memory.
    Buffer(std::shared_ptr<Device> device, std::unique_ptr<uint8_t[]> storage, size_t bytes) noexcept
        : m_device(std::move(device)), m_storage(std::move(storage)), m_data(m_storage.get()), m_bytes(bytes)
    { }
    Buffer(std::shared_ptr<Device> device, uint8_t* shared, size_t bytes) noexcept
        : m_device(std::move(device)), m_data(shared), m_bytes(bytes)
    { }
    Buffer(Buffer const&) = delete;
    Buffer& operator=(Buffer const&) = delete;

    size_t size() const { return m_bytes; }
    uint8_t* data() const { return m_data; }
    bool isShared() const { return !m_storage; }
    // Copies into / out of the buffer; a range past its end is an InvalidArgument error.
    bool write(size_t offset, size_t bytes, void const* source) noexcept;
    bool read(size_t offset, size_t bytes, void* destination) noexcept;

private:
    std::shared_ptr<Device> m_device;
    std::unique_ptr<uint8_t[]> m_storage; // null for a shared buffer
    uint8_t* m_data;
    size_t m_bytes;
};

struct ImageBinding {
    std::shared_ptr<Buffer> buffer;
    uint32_t width = 0, height = 0;
    size_t byteOffset = 0, pixelStride = 0, rowStride = 0;
    bool bound() const { return buffer != nullptr; }
};

class Filter {
public:
    explicit Filter(std::shared_ptr<Device> device) noexcept : m_device(std::move(device)) { }

    // Binds a buffer region; strides of 0 mean packed. An unknown name, a format other than Float3 or
    // a region outside the buffer is an InvalidArgument error.
    void setImage(char const* name, std::shared_ptr<Buffer> buffer, Format format, uint32_t width,
        uint32_t height, size_t byteOffset, size_t pixelStride, size_t rowStride) noexcept;
    void unsetImage(char const* name) noexcept;
    void setInt(char const* name, int value) noexcept;
    void setBool(char const* name, bool value) noexcept;
    // Checks the images against each other; execute needs a commit after the last change.
    void commit() noexcept;
    // Filters into scratch and writes "output" only once the result is complete.
    void execute() noexcept;

private:
    ImageBinding* binding(char const* name);
    std::shared_ptr<Device> m_device;
    ImageBinding m_color, m_albedo, m_normal, m_output;
    int m_quality = 6;
    bool m_hdr = false;
    bool m_cleanAux = false;
    bool m_committed = false;
};

// The thread count new devices start with (0, the default: one per logical processor); benchmarks and
// tests use it to run the denoise operations on a given number of cores.
void setDefaultDeviceThreads(int threads);

// Test switches, process-wide. The default: system memory supported, no scratch limit.
void setSystemMemorySupportedForTesting(bool supported);
// Filter executions needing more scratch bytes than the limit fail with OutOfMemory (0: no limit).
void setScratchLimitForTesting(uint64_t bytes);
// Test switches of the calling thread. While a log is set, every device creation ("device <type>"),
// buffer ("buffer <bytes>", "shared buffer <bytes>"), image binding ("image <name> <width> <height>
// <offset> <pixel stride> <row stride>"), parameter ("int <name> <value>", "bool <name> 0|1"),
// commit and execution ("commit filter", "execute") appends a line; null stops the record.
void recordCallsForTesting(std::vector<std::string>* log);
// The n-th following takeError of this thread (n >= 1) reports `code` with the message "injected";
// 0 switches the injection off.
void injectErrorForTesting(unsigned n, ErrorCode code);

} // namespace hv::didod::denoise
