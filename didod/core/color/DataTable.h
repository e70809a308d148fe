#pragma once
// Numeric tables embedded from data files (hv_embed_file): whitespace-separated numbers,
// lines starting with '#' are comments.

#include <cstddef>
#include <vector>

#include "hv_core/base/Embedded.h"

// Like HV_DECLARE_EMBEDDED, but weak: a table not linked in reads as empty instead of failing the link.
#define HV_DECLARE_EMBEDDED_WEAK(SYMBOL)                                                                     \
    extern "C" {                                                                                             \
    extern const unsigned char SYMBOL##_z[] __attribute__((weak));                                           \
    extern const unsigned long SYMBOL##_zSize __attribute__((weak));                                         \
    extern const unsigned long SYMBOL##_rawSize __attribute__((weak));                                       \
    }

// The numbers of an embedded table; empty (with an error logged) when the data is missing or does
// not hold exactly `expected` numbers.
#define HV_EMBEDDED_NUMBERS(SYMBOL, NAME, EXPECTED)                                                          \
    (&SYMBOL##_zSize && &SYMBOL##_rawSize && SYMBOL##_z                                                      \
            ? hv::didod::parseNumberTable(                                                                   \
                hv::inflateEmbedded(SYMBOL##_z, SYMBOL##_zSize, SYMBOL##_rawSize), NAME, EXPECTED)           \
            : hv::didod::parseNumberTable(std::string(), NAME, EXPECTED))

#include <string>

namespace hv::didod {

std::vector<double> parseNumberTable(std::string const& text, char const* name, size_t expected);

} // namespace hv::didod
