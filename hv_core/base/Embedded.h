#pragma once
// Data files compressed into the program at build time (see hv_embed_file in cmake/Didod.cmake).
#include <string>

namespace hv {

// Inflates an embedded zlib stream; the empty text when the data is corrupt or its size differs.
std::string inflateEmbedded(const unsigned char* z, unsigned long zSize, unsigned long rawSize);

} // namespace hv

// Declares the three symbols that hv_embed_file generates for SYMBOL.
#define HV_DECLARE_EMBEDDED(SYMBOL)                                                                          \
    extern "C" {                                                                                             \
    extern const unsigned char SYMBOL##_z[];                                                                 \
    extern const unsigned long SYMBOL##_zSize;                                                               \
    extern const unsigned long SYMBOL##_rawSize;                                                             \
    }

// The inflated text of SYMBOL, inflated once on first use.
#define HV_EMBEDDED_TEXT(SYMBOL)                                                                             \
    ([]() -> const std::string& {                                                                            \
        static const std::string text = hv::inflateEmbedded(SYMBOL##_z, SYMBOL##_zSize, SYMBOL##_rawSize);   \
        return text;                                                                                         \
    }())
