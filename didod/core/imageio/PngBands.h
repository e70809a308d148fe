#pragma once
// PNG pixels deflated on several threads. The image library writes the whole file (every chunk,
// its metadata, the pixels converted as it converts them) with the rows unfiltered and stored;
// the rows are then filtered and deflated again in bands of rows, each band on its own thread,
// and joined into one zlib stream (each band ends on a byte boundary, the last one final, the
// Adler-32 combined; each band starts from the 32 KB before it as its dictionary). The bands
// depend on the picture's size alone, so the file's bytes do not depend on the thread count.
#include <cstdint>
#include <memory>
#include <vector>

#include <OpenImageIO/imageio.h>

#include "hv_core/text/String.h"

namespace hv::didod {

// Asks the image library's PNG writer for stored, unfiltered rows, the form deflatePngInBands takes.
void storePngRows(OIIO::ImageSpec& spec);
// About the size of the file the library writes then for the pixels the description gives.
uint64_t storedPngBytes(OIIO::ImageSpec const& spec);

// The whole file of the PNG `png` that the library wrote after storePngRows: every chunk but the
// pixels' (IDAT) as it was and in its place, the pixels' stream deflated in bands on up to `threads`
// threads. `png` is used as room for the rows and left undefined. False, with the reason, when the
// file is not of that form or memory runs short. quick: at zlib's fastest level (about a tenth of the
// processor time of the default level for a rendered picture, its file some 15 % larger).
bool deflatePngInBands(std::vector<unsigned char>& png, uint32_t threads,
    std::unique_ptr<unsigned char[]>& out, uint64_t& outSize, hv::String& why, bool quick = false);

} // namespace hv::didod
