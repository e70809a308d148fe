// Render-image files (.qsi) of the legacy render image: writing, reading, loading and merging.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "didod/core/pool/RunOnThreads.h"
#include "didod/core/qsi/QsiOld.h"
#include "didod_sdk/api/Handles.h"
#include "didod_sdk/api/QsiCounts.h"
#include "didod_sdk/api/QsiSources.h"
#include "hv_core/fs/AtomicSave.h"
#include "hv_core/fs/Deflate.h"
#include "hv_core/fs/File.h"
#include "hv_core/fs/Fs.h"
#include "hv_core/fs/Path.h"
#include "hv_core/log/Log.h"
#include "hv_core/os/Failures.h"
#include "hv_core/text/StringVector.h"

namespace hv::didod {

namespace {

constexpr double kCountScale = 1.5259021896696422e-05; // 1 / 65535
constexpr char kDataUnread[] = "Failed to read QSI data.";

bool fail(hv::String* error, hv::String const& text)
{
    if (error) *error = text;
    return false;
}

// One zlib block of the file: its bytes and, away from the file, its stream. Every block is a
// zlib stream of its own, so blocks are inflated on several threads at once; a large one is
// deflated as pieces (hv::deflatePiece) on several threads.
struct Block {
    unsigned char* bytes = nullptr;
    uint64_t size = 0;
    hv::ds::Vector<unsigned char> z;
};

// Workers for jobs of so many bytes in all: one a mebibyte of them, at most one a processor and
// one a job, none (the caller alone) for a small image.
unsigned workersFor(uint64_t jobs, uint64_t bytes)
{
    uint64_t const n = std::min<uint64_t>({legacyProcessorCount(), jobs, bytes >> 20});
    return n < 2 ? 0u : unsigned(n);
}

// The order in which workers take jobs of these sizes: the largest first, so that the longest
// ones start at once (in file order among equal ones).
std::vector<uint32_t> largestFirst(std::vector<uint64_t> const& sizes)
{
    std::vector<uint32_t> order(sizes.size());
    for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return sizes[a] > sizes[b]; });
    return order;
}

// Deflates the blocks' pieces on workers in file order while one thread writes each block as all its
// pieces are ready (deflating itself any piece no worker has taken yet, so it never waits on
// nobody). No piece is larger than hv::kDeflatePieceBytes, so file order keeps the workers evenly
// busy and the writes go on beside the deflation. A write that fails sets code to the system's
// error (errno of the writing thread; 0 when the system gave none).
bool writeBlocks(hv::File& f, std::vector<Block> const& blocks, int& code)
{
    // Block i's pieces are [first[i], first[i + 1]).
    std::vector<size_t> first {0};
    std::vector<uint32_t> owner;
    uint64_t bytes = 0;
    for (uint32_t i = 0; i < blocks.size(); ++i) {
        owner.insert(owner.end(), hv::deflatePieceCount(blocks[i].size), i);
        first.push_back(owner.size());
        bytes += blocks[i].size;
    }
    size_t const n = owner.size();
    std::vector<hv::DeflatedPiece> pieces(n);
    std::unique_ptr<std::atomic<uint8_t>[]> state(new std::atomic<uint8_t>[n]); // 0 free, 1 taken, 2 done
    for (size_t i = 0; i < n; ++i) state[i] = 0;
    std::mutex m;
    std::condition_variable ready;
    std::atomic<size_t> cursor {0};
    std::atomic<bool> failed {false};
    auto deflate = [&](size_t p) {
        Block const& b = blocks[owner[p]];
        pieces[p] = hv::deflatePiece(b.bytes, b.size, p - first[owner[p]]);
        {
            std::lock_guard<std::mutex> lock(m);
            state[p] = 2;
        }
        ready.notify_all();
    };
    auto take = [&](size_t p) {
        uint8_t expected = 0;
        return state[p].compare_exchange_strong(expected, 1);
    };
    bool written = true;
    // Thread 0 writes; the caller alone without workers.
    auto run = [&](unsigned worker) {
        if (worker != 0) {
            while (!failed) {
                size_t const k = cursor.fetch_add(1);
                if (k >= n) return;
                if (take(k)) deflate(k);
            }
            return;
        }
        errno = 0;
        for (size_t i = 0; i < blocks.size() && written; ++i) {
            for (size_t p = first[i]; p < first[i + 1]; ++p) {
                if (take(p)) {
                    deflate(p);
                } else {
                    std::unique_lock<std::mutex> lock(m);
                    ready.wait(lock, [&] { return state[p] == 2; });
                }
            }
            uint64_t const count = first[i + 1] - first[i];
            written = hv::writeDeflatedBlock(f, pieces.data() + first[i], count, blocks[i].size);
            for (size_t p = first[i]; p < first[i + 1]; ++p) pieces[p].z.release();
        }
        if (!written) {
            code = errno;
            failed = true;
        }
    };
    unsigned const workers = workersFor(n, bytes);
    if (workers == 0)
        run(0);
    else
        runOnThreads(workers + 1, run);
    return written;
}

// Inflates every block (its stream read by readBlock) into its bytes on workers, largest first.
bool inflateBlocks(std::vector<Block>& blocks)
{
    std::vector<uint64_t> sizes;
    uint64_t bytes = 0;
    for (Block const& b : blocks) {
        sizes.push_back(b.size);
        bytes += b.size;
    }
    std::vector<uint32_t> const order = largestFirst(sizes);
    std::atomic<size_t> cursor {0};
    std::atomic<bool> ok {true};
    auto run = [&](unsigned) {
        for (size_t k; ok && (k = cursor.fetch_add(1)) < order.size();) {
            Block& b = blocks[order[k]];
            if (!hv::inflateExact(b.z.data, b.z.size, b.bytes, b.size)) ok = false;
            b.z.release();
        }
    };
    unsigned const workers = workersFor(blocks.size(), bytes);
    if (workers == 0)
        run(0);
    else
        runOnThreads(workers, run);
    return ok;
}

template <class T>
void addBlock(std::vector<Block>& blocks, T* data, uint64_t count)
{
    blocks.push_back({reinterpret_cast<unsigned char*>(data), count * sizeof(T), {}});
}

// Reads the stream of the next block, which must inflate into `bytes` bytes at `into`; its stated
// length is checked before the stream is read.
bool readBlock(hv::File& f, std::vector<Block>& blocks, void* into, uint64_t bytes)
{
    Block b {static_cast<unsigned char*>(into), bytes, {}};
    if (!into || bytes == 0 || !hv::readDeflatedBlock(f, b.z, bytes)) return false;
    blocks.push_back(std::move(b));
    return true;
}

// Reads one block of a buffer, allocated unless it already owns one of the size; the block's
// stated length is checked first, so a forged count allocates nothing.
// The layout's length of the block (`stated`) must be the buffer's.
template <class T>
bool readInto(hv::File& f, std::vector<Block>& blocks, Vector2d<T, true>& into, uint2 size, uint64_t stated)
{
    uint64_t const bytes = uint64_t(size.x) * size.y * sizeof(T);
    hv::ds::Vector<unsigned char> z;
    if (bytes == 0 || bytes != stated || !hv::readDeflatedBlock(f, z, bytes)) return false;
    // The inflation fills it whole or the read fails.
    if (into.empty() || into.count == 0 || into.dims() != size) into.allocateForOverwrite(size);
    if (into.empty()) return false;
    blocks.push_back({reinterpret_cast<unsigned char*>(into.data), bytes, std::move(z)});
    return true;
}

// A table of size.x entries (a host table) read as readInto reads an image's buffer.
bool readInto(
    hv::File& f, std::vector<Block>& blocks, Vector<uint64_t, true>& into, uint2 size, uint64_t stated)
{
    uint64_t const bytes = uint64_t(size.x) * 8;
    hv::ds::Vector<unsigned char> z;
    if (bytes == 0 || bytes != stated || !hv::readDeflatedBlock(f, z, bytes) || !into.allocate(size.x))
        return false;
    blocks.push_back({reinterpret_cast<unsigned char*>(into.data), bytes, std::move(z)});
    return true;
}

using Data = didod_sdk::impl::QsiDataBlock;

// The buffers of a render image's data, one for each kind of block that fills a whole buffer.
struct DataBuffers {
    Vector<uint64_t, true>& hostIds;
    Vector<uint64_t, true>& hostSeconds;
    Vector2d<float3, true>& colour;
    Vector2d<float, true>& cells;
    Vector2d<half3, true>& albedo;
    Vector2d<half4, true>& normal;
};

// f(buffer, size) for the buffer that a block of the kind fills and its size in the header's layout
// (entries of a host table as size.x), and f's answer; false for the kinds that fill no whole buffer
// (the count rows, the pictures of older versions).
template <class F>
bool withDataBuffer(Data::Kind kind, DataBuffers const& b, QsiHeader const& h, F&& f)
{
    uint2 const px {h.xRes, h.yRes};
    switch (kind) {
    case Data::HostIds:
        return f(b.hostIds, uint2 {h.numHosts, 1});
    case Data::HostSeconds:
        return f(b.hostSeconds, uint2 {h.numHosts, 1});
    case Data::ColourSums:
        return f(b.colour, uint2 {px.x + 1, px.y + 1});
    case Data::CellSums:
        return f(b.cells, uint2 {2 * px.x + 1, 2 * px.y + 1});
    case Data::AlbedoSums:
        return f(b.albedo, uint2 {2 * px.x, 2 * px.y});
    case Data::NormalSums:
        return f(b.normal, uint2 {2 * px.x, 2 * px.y});
    case Data::CountRow:
    case Data::Rgb8Picture:
        break;
    }
    return false;
}

template <class T>
uint64_t elementsOf(Vector<T, true> const& v)
{
    return v.size;
}
template <class T>
uint64_t elementsOf(Vector2d<T, true> const& v)
{
    return v.elementCount();
}

// The factor the counts are stored with: 1 (exact) below 65536, else the largest count's / 65535.
// Equal counts are stored too, so that a reader can check the header's iterations against them.
float storedCountFactor(Vector2d<uint32_t, true> const& counts)
{
    uint32_t const maximum = *std::max_element(counts.data, counts.data + counts.elementCount());
    return maximum < 65536 ? 1.0f : float(double(maximum) * kCountScale);
}

uint16_t encodeCount(uint32_t count, float factor)
{
    if (factor == 1.0f) return uint16_t(count);
    auto const v = uint16_t(uint64_t(std::trunc(double(count) / double(factor) + 0.5)));
    return v == 0 ? uint16_t(1) : v;
}

// The data of a render-image file is its end: bytes after it make the file a damaged one.
bool endsAfterData(hv::File const& file, hv::String* error)
{
    if (file.eof()) return true;
    return fail(error, hv::String("the QSI file holds bytes after its data."));
}

// The blocks of a render image's data in the layout of its header (didod_sdk::impl::qsiDataBlocks),
// the counts encoded into counts; false when a buffer is missing or of another size than the
// layout's, for a file without it would not read back.
bool dataBlocks(QsiOld& q, QsiHeader const& copy, Vector<uint16_t, true>& counts, std::vector<Block>& blocks)
{
    uint32_t const w = copy.xRes, h = copy.yRes;
    bool ok = true;
    if (copy.samplingFactor != 0.0f) {
        ok = q.sampleCounts.width == w && q.sampleCounts.height == h
            && (uint64_t(w) * h == 0 || counts.allocate(uint64_t(w) * h));
        for (uint64_t i = 0; ok && i < counts.size; ++i)
            counts[i] = encodeCount(q.sampleCounts.data[i], copy.samplingFactor);
    }
    DataBuffers const mine {q.hostIds, q.hostSeconds, q.colourSum, q.cellSum, q.albedoSum, q.normalSum};
    for (Data const& d : didod_sdk::impl::qsiDataBlocks(copy)) {
        std::vector<Block> kindBlocks;
        if (d.kind == Data::CountRow)
            for (uint64_t y = 0; ok && y < d.count; ++y) addBlock(kindBlocks, counts.data + y * w, w);
        // The pictures are of older versions only.
        withDataBuffer(d.kind, mine, copy, [&](auto& buffer, uint2) {
            addBlock(kindBlocks, buffer.data, elementsOf(buffer));
            return true;
        });
        ok = ok && kindBlocks.size() == d.count;
        for (Block const& b : kindBlocks) ok = ok && b.bytes && b.size == d.bytes;
        if (ok) blocks.insert(blocks.end(), kindBlocks.begin(), kindBlocks.end());
    }
    return ok;
}

// A merged sum past the largest binary16 value holds that value, never an infinity.
half addHalf(half a, half b) { return half(std::clamp(float(a) + float(b), -65504.0f, 65504.0f)); }

// Why the header's counts disagree with the stored count rows (none when its factor is 0) and the
// normal sums (null for a file without guide counts): didod_sdk::impl::QsiCountCheck over what the
// file holds; empty when they agree.
hv::String countsDisagree(QsiHeader const& h, uint16_t const* rows, Vector2d<half4, true> const* normal)
{
    didod_sdk::impl::QsiCountCheck check(h);
    for (uint64_t i = 0; i < uint64_t(h.xRes) * h.yRes; ++i)
        check.addPixel(rows ? didod_sdk::impl::decodeQsiCount(rows[i], h.samplingFactor) : 0);
    if (normal && normal->elementCount() != 0)
        check.addGuideCells(&normal->data[0].x.bits, normal->elementCount());
    return check.why();
}

// The failure of a render image's data written to the temporary of path: the system's reason (as a
// full disk gives it) when it gave one.
bool writeFailure(hv::String* error, hv::String const& path, int code)
{
    if (code == 0) return fail(error, hv::String("failed to write QSI data."));
    errno = code;
    return fail(error,
        hv::String::format("failed to write QSI data to %s: %s", path.buf(), hv::fs::systemReason().buf()));
}

// The failure of the complete render image's move onto path.
bool commitFailure(hv::String* error, hv::String const& path)
{
    if (errno == EEXIST)
        return fail(error,
            hv::String::format(hv::fs::isDir(path)
                    ? "a folder holds the name %s; it is kept."
                    : "a file appeared at %s while the render saved; it is kept.",
                path.buf()));
    return fail(
        error, hv::String::format("failed to save QSI as %s: %s", path.buf(), hv::fs::systemReason().buf()));
}

hv::String resolutionMismatch(QsiHeader const& h, uint2 r)
{
    return hv::String::format("QSI/render image resolution mismatch: %llu x %llu/%llu x %llu.",
        (unsigned long long)h.xRes, (unsigned long long)h.yRes, (unsigned long long)r.x,
        (unsigned long long)r.y);
}

// What a read of a render image's data holds beside the image's buffers until the image takes it:
// the streams read (inflated together once all are in), the host tables, the stored count rows and
// the pictures of older versions.
struct DataRead {
    std::vector<Block> blocks, images;
    Vector<uint64_t, true> ids, seconds;
    Vector<uint16_t, true> rows;
    Vector2d<Rgb8, true> pictures[2];
    bool hasPictures = false;
    bool picturesRead = true;
};

// The counts' buffer for the pixels and the stored rows' (none when the file stores no counts).
bool countBuffers(QsiHeader const& h, Vector2d<uint32_t, true>& counts, Vector<uint16_t, true>& rows)
{
    if (h.samplingFactor == 0.0f) return true;
    uint2 const px {h.xRes, h.yRes};
    if (counts.empty() || counts.count == 0 || counts.dims() != px) counts.allocateForOverwrite(px);
    if (counts.empty() && px.x != 0 && px.y != 0) return false;
    return uint64_t(px.x) * px.y == 0 || rows.allocate(uint64_t(px.x) * px.y);
}

// The streams of every block, in file order (didod_sdk::impl::qsiDataBlocks); each buffer the
// layout names takes its block, of the layout's length.
bool readDataBlocks(hv::File& file, QsiHeader const& h, DataBuffers const& buffers, DataRead& read)
{
    uint2 const px {h.xRes, h.yRes}, cellGrid {2 * px.x, 2 * px.y};
    for (Data const& d : didod_sdk::impl::qsiDataBlocks(h)) {
        bool ok = withDataBuffer(d.kind, buffers, h,
            [&](auto& buffer, uint2 size) { return readInto(file, read.blocks, buffer, size, d.bytes); });
        if (d.kind == Data::CountRow) {
            ok = d.count == px.y;
            for (uint64_t y = 0; ok && y < d.count; ++y)
                ok = readBlock(file, read.blocks, read.rows.data + y * px.x, d.bytes);
        } else if (d.kind == Data::Rgb8Picture) {
            // The pictures of older versions, which the image takes when they read.
            for (uint64_t k = 0; k < d.count && k < 2; ++k)
                read.picturesRead
                    = read.picturesRead && readInto(file, read.images, read.pictures[k], cellGrid, d.bytes);
            read.hasPictures = true;
            ok = true;
        }
        if (!ok) return false;
    }
    return true;
}

// The read's streams inflated, its counts decoded and checked against the header; false with why
// (left as it is when the data did not read).
bool settleRead(QsiHeader const& h, DataRead& read, Vector2d<uint32_t, true>& counts,
    Vector2d<half4, true> const& normal, hv::String& why)
{
    // A version 5 file holds no host seconds.
    if (read.ids.size != 0 && read.seconds.size == 0) {
        if (!read.seconds.allocate(read.ids.size)) return false;
        read.seconds.fill(0);
    }
    read.picturesRead = read.hasPictures && read.picturesRead && inflateBlocks(read.images);
    if (!inflateBlocks(read.blocks)) return false;
    for (uint64_t i = 0; i < read.rows.size; ++i)
        counts.data[i] = didod_sdk::impl::decodeQsiCount(read.rows[i], h.samplingFactor);
    hv::String const disagreement = countsDisagree(
        h, h.samplingFactor != 0.0f ? read.rows.data : nullptr, h.version > 6 ? &normal : nullptr);
    if (disagreement.isEmpty()) return true;
    why = disagreement;
    return false;
}

} // namespace

QsiHeader QsiOld::headerToWrite() const
{
    QsiHeader copy = header;
    copy.sharpness = camera.sharpness;
    if (!sampleCounts.empty()) copy.samplingFactor = storedCountFactor(sampleCounts);
    if (std::isnan(copy.samplingFactor)) copy.samplingFactor = 0.0f;
    copy.previewXRes = copy.previewYRes = 0;
    copy.preview.clear();
    copy.flags = (rgb8PairAllocated() ? 1u : 0u) | didod_sdk::impl::kQsiRegionCalibrated;
    copy.numHosts = uint32_t(hostIds.size);
    copy.xRes = picture.width;
    copy.yRes = picture.height;
    return copy;
}

void QsiOld::enterOwnHost()
{
    uint64_t ownId = 0, ownSeconds = 0;
    if (hostIds.size == 0 || hostIds.size != hostSeconds.size || !ownHostEntry(ownId, ownSeconds)) return;
    uint64_t i = 0;
    while (i < hostIds.size && hostIds[i] > ownId) ++i;
    if (i < hostIds.size && hostIds[i] == ownId) {
        hostSeconds[i] = ownSeconds;
        return;
    }
    // Insert (or append) the own entry, keeping the descending order.
    Vector<uint64_t, true> ids(hostIds.size + 1), seconds(hostIds.size + 1);
    if (ids.size != hostIds.size + 1 || seconds.size != hostIds.size + 1) return;
    for (uint64_t k = 0, j = 0; k < ids.size; ++k) {
        bool const own = k == i;
        ids[k] = own ? ownId : hostIds[j];
        seconds[k] = own ? ownSeconds : hostSeconds[j];
        if (!own) ++j;
    }
    hostIds = std::move(ids);
    hostSeconds = std::move(seconds);
}

bool QsiOld::write(didod_sdk::Node const& pass, hv::String path, hv::String* error, bool replace)
{
    if (error) *error = hv::String();
    // A temporary beside the target replaces it only once complete.
    hv::fs::AtomicSave save(path);
    hv::File file;
    if (!save.ok() || !file.open(save.path(), hv::File::Write, hv::File::Binary))
        return fail(error,
            hv::String::format(
                "failed to open QSI for writing: %s: %s", path.buf(), hv::fs::systemReason().buf()));

    QsiHeader copy = headerToWrite();
    enterOwnHost();
    copy.numHosts = uint32_t(hostIds.size);
    if (!didod_sdk::impl::writeQsiHeader(copy, pass.impl(), file, error)) return false;

    Vector<uint16_t, true> counts;
    std::vector<Block> blocks;
    int code = 0;
    if (!dataBlocks(*this, copy, counts, blocks)) return writeFailure(error, path, 0);
    // A file its own reader would refuse is not written.
    hv::String const disagreement
        = countsDisagree(copy, copy.samplingFactor != 0.0f ? counts.data : nullptr, &normalSum);
    if (!disagreement.isEmpty())
        return fail(error, hv::String("its data would not read back: ") + disagreement);
    bool const ok = writeBlocks(file, blocks, code);
    errno = 0;
    const bool closed = file.close();
    if (ok && !closed) code = errno;
    if (!ok || !closed) return writeFailure(error, path, code);
    if (!save.commit(replace)) return commitFailure(error, path);
    return true;
}

bool QsiOld::readData(hv::File& file, QsiHeader const& h, hv::String* error)
{
    if (error) *error = hv::String();
    if (h.xRes != resolution.x || h.yRes != resolution.y)
        return fail(error, resolutionMismatch(h, resolution));
    uint2 const px {h.xRes, h.yRes};
    if (colourSum.width != px.x + 1 || colourSum.height != px.y + 1 || cellSum.width != 2 * px.x + 1
        || cellSum.height != 2 * px.y + 1)
        return fail(error, hv::String(kDataUnread));

    // Every block goes into buffers apart from the image's (the spare set of the last load, or
    // new ones); the image changes only when all were read.
    ReadBuffers next = std::move(spare);
    DataRead read;
    DataBuffers const buffers {read.ids, read.seconds, next.colour, next.cells, next.albedo, next.normal};
    hv::String why(kDataUnread);
    if (!countBuffers(h, next.counts, read.rows) || !readDataBlocks(file, h, buffers, read)
        || !settleRead(h, read, next.counts, next.normal, why)) {
        spare = std::move(next);
        return fail(error, why);
    }

    // Commit: the replaced buffers become the spare set.
    if (h.version > 4) {
        hostIds = std::move(read.ids);
        hostSeconds = std::move(read.seconds);
    }
    std::swap(colourSum, next.colour); // of the same size (checked above)
    std::swap(cellSum, next.cells);
    if (h.version > 6) {
        std::swap(albedoSum, next.albedo);
        std::swap(normalSum, next.normal);
    }
    header = h;
    if (h.samplingFactor != 0.0f) {
        std::swap(sampleCounts, next.counts);
    } else if (!sampleCounts.empty()) {
        sampleCounts.fill(uint32_t(h.iterations));
    }
    spare = std::move(next);
    if (read.hasPictures)
        storeRgb8Pair(
            read.picturesRead ? &read.pictures[0] : nullptr, read.picturesRead ? &read.pictures[1] : nullptr);
    resumed = true;
    return true;
}

bool QsiOld::load(QsiHeader& h, hv::String path, uint64_t sceneHash, bool force, hv::String* error)
{
    if (error) *error = hv::String();
    resumed = false;
    header.iterations = 0;
    hv::File file;
    if (!didod_sdk::impl::readQsiHeader(h, path, file, error)) return false;
    if (h.sceneHash != sceneHash) {
        if (!force)
            return fail(error,
                hv::String::format("QSI/scene hash mismatch: %llu/%llu.", (unsigned long long)h.sceneHash,
                    (unsigned long long)sceneHash));
        hv::logWarning("Forcing-loading QSI hash %llu with scene hash %llu.", (unsigned long long)h.sceneHash,
            (unsigned long long)sceneHash);
    }
    if (h.xRes != resolution.x || h.yRes != resolution.y)
        return fail(error, resolutionMismatch(h, resolution));
    if ((h.flags & 1u) && !rgb8PairAllocated()) allocateRgb8Pair({h.xRes, h.yRes});
    return readData(file, h, error) && endsAfterData(file, error);
}

bool QsiOld::loadWithCreate(QsiHeader& h, hv::String path, hv::String* error)
{
    if (error) *error = hv::String();
    resumed = false;
    header.iterations = 0;
    hv::File file;
    if (!didod_sdk::impl::readQsiHeader(h, path, file, error)) return false;
    if (!create({h.xRes, h.yRes}, nullptr, h.sharpness))
        return fail(error,
            hv::String::format("failed to create %llu x %llu QSI buffer.", (unsigned long long)h.xRes,
                (unsigned long long)h.yRes));
    if (h.flags & 1u) allocateRgb8Pair({h.xRes, h.yRes});
    return readData(file, h, error) && endsAfterData(file, error);
}

bool QsiOld::mergeHosts(QsiOld const& other)
{
    uint64_t const a = hostIds.size, b = other.hostIds.size;
    if (hostSeconds.size != a || other.hostSeconds.size != b) return false;
    Vector<uint64_t, true> ids, seconds;
    if (a + b != 0 && (!ids.allocate(a + b) || !seconds.allocate(a + b))) return false;
    uint64_t i = 0, j = 0, n = 0;
    while (i < a || j < b) {
        bool const mine = j >= b || (i < a && hostIds[i] <= other.hostIds[j]);
        uint64_t const id = mine ? hostIds[i] : other.hostIds[j];
        if (n != 0 && ids[n - 1] == id) return false;
        ids[n] = id;
        seconds[n] = mine ? hostSeconds[i] : other.hostSeconds[j];
        ++n;
        (mine ? i : j) += 1;
    }
    hostIds = std::move(ids);
    hostSeconds = std::move(seconds);
    return true;
}

hv::String QsiOld::mergeInputPath(hv::String const& given)
{
    if (hv::Path::isFile(given, true) || hv::Path::ext(given, false).compareNoCase(hv::String("qsi")) == 0)
        return given;
    return hv::Path::changeExt(given, "qsi");
}

namespace {

// Warns of an input a merge leaves out and notes it ("<file>: <why>") when the caller asks.
struct MergeDrops {
    hv::StringVector* dropped;
    void operator()(hv::String const& file, hv::String const& why) const
    {
        hv::logWarning("Skipping %s: %s", file.buf(), why.buf());
        if (dropped) dropped->push_back(file + ": " + why);
    }
};

// The inputs of a merge: the first one read (the prototype, loaded as the image the others add
// to) and the others accepted beside it.
struct MergeInputs {
    hv::String prototypePath;
    QsiHeader prototype;
    bool havePrototype = false;
    hv::StringVector accepted;

    bool holds(hv::String const& p) const
    {
        if (havePrototype && p == prototypePath) return true;
        for (unsigned long k = 0; k < accepted.size(); ++k)
            if (accepted[k] == p) return true;
        return false;
    }
};

void logMergeHeader(QsiHeader const& h)
{
    hv::logInfo("  version:      %llu", (unsigned long long)h.version);
    hv::logInfo("  scene hash:   %llu", (unsigned long long)h.sceneHash);
    hv::logInfo("  iterations:   %llu", (unsigned long long)h.iterations);
    hv::logInfo("  res:          %llu x %llu", (unsigned long long)h.xRes, (unsigned long long)h.yRes);
    hv::logInfo(
        "  preview:      %llu x %llu", (unsigned long long)h.previewXRes, (unsigned long long)h.previewYRes);
    hv::logInfo("  factor:       %f", double(h.samplingFactor));
    hv::logInfo("  sharpness:    %f", double(h.sharpness));
    hv::logInfo("  flags:        %llu", (unsigned long long)h.flags);
}

// Why an input of the header is left out of a merge with the prototype; empty when it is merged.
hv::String whyLeftOut(QsiHeader const& h, QsiHeader const& prototype, bool force)
{
    if (h.version != prototype.version)
        return hv::String::format("version mismatch (expected %llu, found %llu).",
            (unsigned long long)prototype.version, (unsigned long long)h.version);
    if (!force && h.sceneHash != prototype.sceneHash)
        return hv::String::format("hash mismatch (expected %llu, found %llu) (use --forceMerge to override).",
            (unsigned long long)prototype.sceneHash, (unsigned long long)h.sceneHash);
    if (h.xRes != prototype.xRes || h.yRes != prototype.yRes)
        return hv::String::format("resolution mismatch (expected %llu x %llu, found %llu x %llu).",
            (unsigned long long)prototype.xRes, (unsigned long long)prototype.yRes,
            (unsigned long long)h.xRes, (unsigned long long)h.yRes);
    hv::String const files = didod_sdk::impl::qsiSourcesChange(prototype.sources, h.sources, hv::String());
    if (!force && !files.isEmpty())
        return hv::String("made from other files than the first input (use --forceMerge to override): ")
            + files;
    return hv::String();
}

// Reads the header of the input given and sorts it in: the prototype, accepted, or left out;
// false, with the reason, when the merge cannot go on (an input that cannot be read or weighed).
bool takeMergeInput(hv::String const& given, bool force, bool verbose, MergeInputs& in,
    MergeDrops const& drop, hv::String* error)
{
    hv::String const p = QsiOld::mergeInputPath(given);
    hv::String const canonical = hv::Path::canonical(p);
    if (!hv::Path::isFile(p, true)) {
        drop(canonical.isEmpty() ? p : canonical, hv::String("file not found"));
        return true;
    }
    if (in.holds(canonical)) return true;
    if (verbose) hv::logInfo("Reading header for %s", canonical.buf());
    hv::String const name = hv::Path::file(canonical, false, true);
    QsiHeader h;
    hv::String why;
    // An input that cannot be read fails the merge: a merged image without it would pass for
    // the whole render.
    if (!didod_sdk::impl::readQsiHeader(h, canonical, &why))
        return fail(error,
            hv::String::format(
                "cannot read %s: %s", canonical.buf(), why.isEmpty() ? "failed to read header." : why.buf()));
    if (h.version < 7) {
        drop(name,
            hv::String::format("version mismatch ( minimum expected %llu, found %llu).", 7ull,
                (unsigned long long)h.version));
        return true;
    }
    // Every saved render has run an iteration: data under a count of none cannot be weighed.
    if (h.iterations == 0)
        return fail(error, hv::String::format("cannot merge %s: it counts no iterations.", canonical.buf()));
    if (verbose) logMergeHeader(h);
    if (!in.havePrototype) {
        in.havePrototype = true;
        in.prototypePath = canonical;
        in.prototype = h;
        return true;
    }
    why = whyLeftOut(h, in.prototype, force);
    if (why.isEmpty())
        in.accepted.push_back(canonical);
    else
        drop(name, why);
    return true;
}

// Adds the part's cell, albedo and normal sums, colour sums and counts into the image's.
void addPart(QsiOld& image, QsiOld& part, uint32_t w, uint32_t h)
{
    part.ensureSampleCounts({w, h});
    for (uint32_t y = 0; y < 2 * h; ++y)
        for (uint32_t x = 0; x < 2 * w; ++x) {
            image.cellSum(x, y) += part.cellSum(x, y);
            half3& a = image.albedoSum(x, y);
            half3 const& pa = part.albedoSum(x, y);
            a = {addHalf(a.x, pa.x), addHalf(a.y, pa.y), addHalf(a.z, pa.z)};
            half4& n = image.normalSum(x, y);
            half4 const& pn = part.normalSum(x, y);
            n = {addHalf(n.x, pn.x), addHalf(n.y, pn.y), addHalf(n.z, pn.z), addHalf(n.w, pn.w)};
        }
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            image.colourSum(x, y) = image.colourSum(x, y) + part.colourSum(x, y);
            image.sampleCounts(x, y) += part.sampleCounts(x, y);
        }
}

// Loads an accepted input and adds it to the image, or leaves it out (no memory for it, or the data
// of a host already merged); false, with the reason, when it cannot be read.
bool mergePart(QsiOld& image, hv::String const& path, QsiHeader const& prototype, bool force, bool verbose,
    hv::String* error, hv::StringVector* dropped)
{
    uint32_t const w = image.picture.width, h = image.picture.height;
    hv::logInfo("Loading %s", path.buf());
    QsiOld part;
    if (!part.create({w, h}, nullptr, 0.0f)) {
        hv::logWarning("  Skipping QSI: failed to create %llu x %llu QSI buffer.", (unsigned long long)w,
            (unsigned long long)h);
        char text[192];
        if (dropped) dropped->push_back(path + ": " + hv::os::noMemoryText(text, sizeof text, "its buffers"));
        return true;
    }
    QsiHeader ph;
    hv::String why;
    if (!part.load(ph, path, prototype.sceneHash, force, &why))
        return fail(error,
            hv::String::format(
                "cannot read %s: %s", path.buf(), why.isEmpty() ? "error unspecified" : why.buf()));
    if (verbose) {
        hv::String list;
        for (uint64_t i = 0; i < part.hostIds.size; ++i)
            list << (i ? "," : "") << hv::String::format("%llu", (unsigned long long)part.hostIds[i]);
        hv::logInfo("  Merging host ID(s): %s", list.buf());
    }
    if (!image.mergeHosts(part)) {
        hv::logWarning("  Skipping QSI: duplicate host ID, we already have this data.");
        if (dropped) dropped->push_back(path + ": its host's data is merged already");
        return true;
    }
    if (ph.xRes != w || ph.yRes != h) {
        hv::logError(
            "INTERNAL ERROR: resolution mismatch %llu x %llu.", (unsigned long long)w, (unsigned long long)h);
        return false;
    }
    addPart(image, part, w, h);
    part.release();
    return true;
}

} // namespace

bool QsiOld::merge(
    hv::StringVector const& paths, bool force, bool verbose, hv::String* error, hv::StringVector* dropped)
{
    if (error) *error = hv::String();
    if (dropped) *dropped = hv::StringVector();
    if (paths.size() == 0) return fail(error, hv::String("no QSI files specified for merge."));
    MergeInputs in;
    MergeDrops const drop {dropped};
    for (unsigned long k = 0; k < paths.size(); ++k)
        if (!takeMergeInput(paths[k], force, verbose, in, drop, error)) return false;
    if (!in.havePrototype) return fail(error, hv::String("No valid QSIs found for merging."));

    hv::logInfo("Loading %s", in.prototypePath.buf());
    QsiHeader first;
    hv::String why;
    if (!loadWithCreate(first, in.prototypePath, &why))
        return fail(error, hv::String::format("cannot read %s: %s", in.prototypePath.buf(), why.buf()));
    if (first != in.prototype) {
        hv::logError("INTERNAL ERROR: prototype header mismatch.");
        return false;
    }
    releaseSpare(); // the parts are added, never read, into this image
    ensureSampleCounts({picture.width, picture.height});
    for (unsigned long k = 0; k < in.accepted.size(); ++k)
        if (!mergePart(*this, in.accepted[k], in.prototype, force, verbose, error, dropped)) return false;
    // The merged image's iterations are its most sampled pixel's: parts of other regions add no
    // sample to each other's pixels, and stopped parts count iterations some pixels did not reach.
    uint32_t const* const counts = sampleCounts.data;
    if (counts && sampleCounts.elementCount() != 0)
        header.iterations = *std::max_element(counts, counts + sampleCounts.elementCount());
    return true;
}

} // namespace hv::didod
