#pragma once
// hv::StringVector: a shared list of strings. Copies of a handle see one list;
// dup() makes an independent one. Elements are string handles, so storing and
// moving them never copies text.

#include <initializer_list>

#include "hv_core/base/RefCounted.h"
#include "hv_core/ds/Vector.h"
#include "hv_core/text/String.h"

namespace hv {

namespace impl {

class StringVector final : public ds::Vector<hv::String>, public RefCounted {
public:
    StringVector() = default;
    ~StringVector() override = default;
};

} // namespace impl

class StringVector : public RefersTo<IRefCounted> {
public:
    // An empty list. Where memory has run out its list is made by the first change (until then a
    // copy does not share it), so that an empty answer never throws.
    StringVector() noexcept;
    // n empty strings.
    explicit StringVector(unsigned long n);
    StringVector(std::initializer_list<String> list);
    // Appends the record's elements one by one.
    explicit StringVector(ds::Vector<String> const& record);

    void swap(StringVector& other);

    unsigned long size() const { return v()->size; }
    bool empty() const { return v()->size == 0; }
    unsigned long capacity() const { return v()->capacity; }

    // A new handle to the element; assigning to it leaves the list unchanged.
    // An index at or past the size (or an empty list) gives the empty string.
    String operator[](unsigned long i) const { return i < v()->size ? v()->data[i] : String(); }
    String front() const { return (*this)[0]; }
    String back() const { return v()->size ? v()->data[v()->size - 1] : String(); }
    String* begin() { return v()->data; }
    String const* begin() const { return v()->data; }
    String* end() { return v()->data + v()->size; }
    String const* end() const { return v()->data + v()->size; }

    void clear();
    void push_back(String s);
    StringVector& operator<<(String s);
    void insert(unsigned long i, String s);
    void pop_back();
    bool erase_at(unsigned long i);
    // Returns the element and removes it; the zero (empty) string for an index past the end.
    String extract(unsigned long i);
    // Removes every element that find() with the same flag reports; returns how many.
    unsigned long erase(String s, bool noCase = false);
    void assign(unsigned long n, String s);
    void reserve(unsigned long n);
    void resize(unsigned long n);

    long find(const String& s, bool noCase = false) const;
    bool contains(const String& s, bool noCase = false) const { return find(s, noCase) >= 0; }
    // Same size and the same elements, in the same order when ordered is set,
    // else with the same number of occurrences of each.
    bool equalTo(StringVector other, bool ordered = true, bool noCase = false) const;
    // Elements joined with sep; empty elements after the first are skipped.
    String join(String sep) const;
    // Order-dependent combination of the element hashes; 0 for an empty list.
    unsigned long hash() const;
    void sort(bool ascending = true, bool natural = false);
    StringVector sorted(bool ascending = true, bool natural = false) const;
    // A new list with its own array, sharing the strings.
    StringVector dup() const;

private:
    // The list to read: an empty one, never written, for a handle whose list could not be made.
    impl::StringVector* v() const { return m_impl ? static_cast<impl::StringVector*>(m_impl) : unmade(); }
    // The list to change, made now for a handle whose list could not be made before.
    impl::StringVector* w();
    static impl::StringVector* unmade();
};

} // namespace hv
