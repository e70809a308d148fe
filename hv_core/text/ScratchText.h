#pragma once
// A growing byte buffer in which string operations collect their output before the string
// is built once, with a buffer of exactly length + 1 bytes.
#include <cstdlib>
#include <cstring>
#include <new>

#include "hv_core/text/String.h"

namespace hv::impl {

class ScratchText {
public:
    explicit ScratchText(unsigned long reserve = 0)
    {
        if (reserve) grow(reserve);
    }
    ~ScratchText() { std::free(m_data); }
    ScratchText(const ScratchText&) = delete;
    ScratchText& operator=(const ScratchText&) = delete;

    void append(char c)
    {
        if (m_size + 1 >= m_capacity) grow(m_size + 1);
        m_data[m_size++] = c;
    }
    void append(const char* bytes, unsigned long n)
    {
        if (!n) return;
        if (m_size + n >= m_capacity) grow(m_size + n);
        std::memcpy(m_data + m_size, bytes, n);
        m_size += n;
    }
    // Inserts bytes at the front.
    void prepend(const char* bytes, unsigned long n)
    {
        if (!n) return;
        if (m_size + n >= m_capacity) grow(m_size + n);
        std::memmove(m_data + n, m_data, m_size);
        std::memcpy(m_data, bytes, n);
        m_size += n;
    }
    unsigned long size() const { return m_size; }
    const char* data() const { return m_data; }

    // The collected bytes as a string, up to the first NUL; the buffer is handed over.
    hv::String take()
    {
        if (!m_size) return hv::String();
        m_data[m_size] = '\0';
        unsigned long n = std::strlen(m_data);
        char* exact = static_cast<char*>(std::realloc(m_data, n + 1));
        if (!exact) exact = m_data;
        m_data = nullptr;
        m_size = m_capacity = 0;
        return hv::String::adopt(exact, n);
    }

private:
    void grow(unsigned long need)
    {
        unsigned long cap = m_capacity ? m_capacity : 16;
        while (cap <= need) cap *= 2;
        char* p = static_cast<char*>(std::realloc(m_data, cap));
        if (!p) throw std::bad_alloc();
        m_data = p;
        m_capacity = cap;
    }

    char* m_data = nullptr;
    unsigned long m_size = 0;
    unsigned long m_capacity = 0;
};

} // namespace hv::impl
