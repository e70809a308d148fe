#pragma once
// The input slots of a node: in room that the node's own allocation holds while they fit there,
// in a heap block of their own beyond it.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace hv::didod_sdk::impl {

class Input;

class InputSlots {
public:
    InputSlots() = default;
    InputSlots(const InputSlots&) = delete;
    InputSlots& operator=(const InputSlots&) = delete;
    ~InputSlots() { release(); }

    // Starts empty on room for count slots that the owner keeps (never freed here).
    void useRoom(Input** room, unsigned long count)
    {
        release();
        m_data = room;
        m_size = 0;
        m_capacity = static_cast<uint32_t>(count) | kInRoom;
    }
    // Takes the slots of other, which is left empty; room of other's owner stays where it is.
    void takeFrom(InputSlots& other)
    {
        release();
        m_data = other.m_data;
        m_size = other.m_size;
        m_capacity = other.m_capacity;
        other.m_data = nullptr;
        other.m_size = 0;
        other.m_capacity = 0;
    }

    unsigned long size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    Input*& operator[](unsigned long i) { return m_data[i]; }
    Input* const& operator[](unsigned long i) const { return m_data[i]; }
    Input** begin() { return m_data; }
    Input** end() { return m_data + m_size; }
    Input* const* begin() const { return m_data; }
    Input* const* end() const { return m_data + m_size; }

    void reserve(unsigned long count)
    {
        if (count > capacity()) grow(count);
    }
    void push_back(Input* in)
    {
        if (m_size == capacity()) grow(m_size < 2 ? 4 : 2ul * m_size);
        m_data[m_size++] = in;
    }
    Input** erase(Input** first, Input** last)
    {
        std::move(last, end(), first);
        m_size -= static_cast<uint32_t>(last - first);
        return first;
    }

private:
    static constexpr uint32_t kInRoom = 1u << 31;
    unsigned long capacity() const { return m_capacity & ~kInRoom; }
    void grow(unsigned long count)
    {
        if (count >= kInRoom) throw std::bad_alloc();
        auto* fresh = static_cast<Input**>(std::malloc(count * sizeof(Input*)));
        if (!fresh) throw std::bad_alloc();
        if (m_size) std::memcpy(fresh, m_data, m_size * sizeof(Input*));
        const uint32_t size = m_size;
        release();
        m_data = fresh;
        m_size = size;
        m_capacity = static_cast<uint32_t>(count);
    }
    void release()
    {
        if (!(m_capacity & kInRoom)) std::free(m_data);
        m_data = nullptr;
        m_size = 0;
        m_capacity = 0;
    }

    Input** m_data = nullptr;
    uint32_t m_size = 0;
    uint32_t m_capacity = 0; // kInRoom set: m_data is the owner's room
};

} // namespace hv::didod_sdk::impl
