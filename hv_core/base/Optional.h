#pragma once
// A value that may be absent. A set optional owns its value in a heap cell of its own;
// copying copies the value into a new cell.
#include <memory>

namespace hv {

template <class T>
class Optional {
public:
    Optional() = default;
    Optional(const T& value) : m_cell(std::make_unique<T>(value)) { }
    Optional(const Optional& other) : m_cell(other.m_cell ? std::make_unique<T>(*other.m_cell) : nullptr) { }
    Optional& operator=(const Optional& other)
    {
        if (this != &other) m_cell = other.m_cell ? std::make_unique<T>(*other.m_cell) : nullptr;
        return *this;
    }
    Optional& operator=(const T& value)
    {
        m_cell = std::make_unique<T>(value);
        return *this;
    }

    bool isSet() const { return m_cell != nullptr; }
    explicit operator bool() const { return isSet(); }
    // The value; only for a set optional.
    const T& value() const { return *m_cell; }
    const T& operator*() const { return *m_cell; }
    T valueOr(const T& fallback) const { return m_cell ? *m_cell : fallback; }
    void reset() { m_cell.reset(); }

    // Two unset optionals are equal; a set one equals only a set one of the same value.
    bool operator==(const Optional& other) const
    {
        return isSet() == other.isSet() && (!isSet() || *m_cell == *other.m_cell);
    }

private:
    std::unique_ptr<T> m_cell;
};

} // namespace hv
