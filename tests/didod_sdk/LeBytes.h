#pragma once
// The bytes of a number as this little-endian machine stores it, for fixtures built byte by byte.
#include <cstring>
#include <string>

template <class T>
std::string le(T v)
{
    std::string s(sizeof v, '\0');
    std::memcpy(s.data(), &v, sizeof v);
    return s;
}
