#include "hv_core/text/StringVector.h"

#include <algorithm>
#include <memory>
#include <new>

namespace hv {

namespace {

impl::StringVector* build(unsigned long n)
{
    auto p = std::make_unique<impl::StringVector>();
    p->data = ds::Vector<String>::allocate(n);
    p->size = p->capacity = n;
    return p.release();
}

bool same(String const& s, String const& element, bool noCase)
{
    return noCase ? s.compareNoCase(element) == 0 : s == element;
}

} // namespace

StringVector::StringVector() noexcept : RefersTo<IRefCounted>(new (std::nothrow) impl::StringVector) { }

impl::StringVector* StringVector::unmade()
{
    static impl::StringVector none;
    return &none;
}

impl::StringVector* StringVector::w()
{
    if (!m_impl) resetImpl(new impl::StringVector);
    return v();
}

StringVector::StringVector(unsigned long n) : RefersTo<IRefCounted>(build(n)) { }

StringVector::StringVector(std::initializer_list<String> list) : RefersTo<IRefCounted>(build(list.size()))
{
    ds::Vector<String>::transfer(v()->data, list.begin(), list.size());
}

StringVector::StringVector(ds::Vector<String> const& record) : StringVector()
{
    for (unsigned long i = 0; i < record.size; ++i) w()->push_back(record.data[i]);
}

void StringVector::swap(StringVector& other)
{
    impl::StringVector* a = w();
    impl::StringVector* b = other.w();
    std::swap(a->data, b->data);
    std::swap(a->size, b->size);
    std::swap(a->capacity, b->capacity);
}

void StringVector::clear()
{
    if (m_impl) v()->release();
}

void StringVector::push_back(String s) { w()->push_back(s); }

StringVector& StringVector::operator<<(String s)
{
    w()->push_back(s);
    return *this;
}

void StringVector::insert(unsigned long i, String s) { w()->insert(i, s); }

// The removals change a list only where it has elements: one without its list has none.
void StringVector::pop_back()
{
    impl::StringVector* p = v();
    if (p->size) p->removeAt(p->size - 1);
}

bool StringVector::erase_at(unsigned long i) { return v()->removeAt(i); }

String StringVector::extract(unsigned long i)
{
    impl::StringVector* p = v();
    if (i >= p->size) return String();
    String s = p->data[i];
    p->removeAt(i);
    return s;
}

unsigned long StringVector::erase(String s, bool noCase)
{
    return v()->eraseIf([&](String const& e) { return same(s, e, noCase); });
}

void StringVector::assign(unsigned long n, String s)
{
    String* fresh = ds::Vector<String>::allocate(n);
    for (unsigned long i = 0; i < n; ++i) fresh[i] = s;
    w()->replace(fresh, n, n);
}

void StringVector::reserve(unsigned long n) { w()->reserve(n); }

void StringVector::resize(unsigned long n)
{
    if (n == v()->size) return;
    impl::StringVector* p = w();
    unsigned long old = p->size;
    p->reserve(n);
    if (n > old) p->size = n; // slots past the size always hold empty strings
}

long StringVector::find(const String& s, bool noCase) const
{
    return v()->findIf([&](String const& e) { return same(s, e, noCase); });
}

bool StringVector::equalTo(StringVector other, bool ordered, bool noCase) const
{
    if (other.m_impl == m_impl) return true;
    impl::StringVector const* a = v();
    impl::StringVector const* b = other.v();
    if (a->size != b->size) return false;
    if (ordered) {
        for (unsigned long i = 0; i < a->size; ++i)
            if (a->data[i].compare(b->data[i], noCase) != 0) return false;
        return true;
    }
    // Multiset comparison: every element of the other list claims one unclaimed
    // equal element of this list.
    std::unique_ptr<bool[]> claimed(new bool[a->size]());
    for (unsigned long j = 0; j < b->size; ++j) {
        unsigned long i = 0;
        while (i < a->size && (claimed[i] || !same(b->data[j], a->data[i], noCase))) ++i;
        if (i == a->size) return false;
        claimed[i] = true;
    }
    return true;
}

String StringVector::join(String sep) const
{
    impl::StringVector const* p = v();
    if (p->size == 0) return String();
    String out = p->data[0];
    for (unsigned long i = 1; i < p->size; ++i)
        if (!p->data[i].isEmpty()) out = out + sep + p->data[i];
    return out;
}

unsigned long StringVector::hash() const
{
    unsigned long seed = 0;
    impl::StringVector const* p = v();
    for (unsigned long i = 0; i < p->size; ++i)
        seed ^= p->data[i].hash() + 0x9e3779b9ul + (seed << 6) + (seed >> 2);
    return seed;
}

void StringVector::sort(bool ascending, bool natural)
{
    impl::StringVector* p = v();
    if (p->size < 2) return;
    std::sort(p->data, p->data + p->size, [ascending, natural](String const& a, String const& b) {
        String const& x = ascending ? a : b;
        String const& y = ascending ? b : a;
        return (natural ? x.compareNatural(y) : x.compareNoCase(y)) < 0;
    });
}

StringVector StringVector::sorted(bool ascending, bool natural) const
{
    StringVector copy = dup();
    copy.sort(ascending, natural);
    return copy;
}

StringVector StringVector::dup() const
{
    StringVector out;
    impl::StringVector const* p = v();
    for (unsigned long i = 0; i < p->size; ++i) out.w()->push_back(p->data[i]);
    return out;
}

StringVector String::split(char sep, bool skipEmpty, bool noCase) const
{
    StringVector out;
    unsigned long n = len();
    if (n == 0) {
        if (!skipEmpty) out.push_back(String());
        return out;
    }
    char const* text = buf();
    if (sep == '\0') {
        for (unsigned long i = 0; i < n; ++i) out.push_back(String(text[i]));
        return out;
    }
    unsigned long start = 0;
    for (;;) {
        int at = find(sep, noCase, start);
        unsigned long end = at < 0 ? n : static_cast<unsigned long>(at);
        if (end > start || !skipEmpty) out.push_back(substring(start, end - start));
        if (at < 0) break;
        start = end + 1;
    }
    return out;
}

} // namespace hv
