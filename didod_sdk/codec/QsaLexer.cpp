#include "didod_sdk/codec/QsaLexer.h"

#include <cstring>
#include <emmintrin.h>
#include <sys/mman.h>

#include "hv_core/text/ScratchText.h"

namespace hv::didod_sdk::impl {

uint64_t Lexer::keepFrom() const
{
    uint64_t from = kKeepNone;
    for (uint64_t k : m_keep) from = k < from ? k : from;
    return from;
}

const unsigned char* Lexer::passNumberText(const unsigned char* p, const unsigned char* end)
{
    const __m128i zero = _mm_set1_epi8('0'), blank = _mm_set1_epi8(' ');
    const __m128i point = _mm_set1_epi8('.'), minus = _mm_set1_epi8('-'), ones = _mm_set1_epi8(-1);
    // Unsigned v - '0' above 9, as a signed compare of values moved by 0x80.
    const __m128i bias = _mm_set1_epi8(static_cast<char>(0x80));
    const __m128i nine = _mm_set1_epi8(static_cast<char>(9 ^ 0x80));
    while (end - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i notDigit = _mm_cmpgt_epi8(_mm_xor_si128(_mm_sub_epi8(v, zero), bias), nine);
        const __m128i other = _mm_or_si128(
            _mm_cmpeq_epi8(v, blank), _mm_or_si128(_mm_cmpeq_epi8(v, point), _mm_cmpeq_epi8(v, minus)));
        const int mask = _mm_movemask_epi8(_mm_or_si128(_mm_andnot_si128(notDigit, ones), other));
        if (mask != 0xFFFF) return p + __builtin_ctz(static_cast<unsigned>(~mask));
        p += 16;
    }
    return p;
}

const unsigned char* Lexer::listBody(const QsaToken& list) const
{
    if (list.kind != QsaTokenKind::Braces && list.kind != QsaTokenKind::Parens) return nullptr;
    if (!m_begin || list.bodyAt < m_beginAt
        || list.bodyAt + list.bodyLen > m_beginAt + static_cast<uint64_t>(m_end - m_begin))
        return nullptr;
    return m_begin + (list.bodyAt - m_beginAt);
}

FileLexer::FileLexer(const hv::File& file, uint64_t block) : m_file(file), m_block(block ? block : kBlock)
{
    const int64_t at = m_file.pos();
    m_blockEnd = at < 0 ? 0 : static_cast<uint64_t>(at);
    lookahead = fetch();
}

uint64_t FileLexer::pos() const
{
    // The offset just past the lookahead byte.
    return m_blockEnd - static_cast<uint64_t>(m_end - m_next);
}

FileLexer::~FileLexer()
{
    if (m_window) ::munmap(m_window, m_capacity);
}

uint64_t FileLexer::len() const { return m_file.len(); }

unsigned char FileLexer::fetch()
{
    if (!m_file.ok() || m_file.eof()) return 0xFF;
    const uint64_t length = m_file.len(), at = m_blockEnd;
    // The bytes of the lists still held (consumed is the index of the first new byte) stay in
    // front of the new ones; a block at least as large as they are keeps the moves linear.
    const uint64_t keep = keepFrom();
    const uint64_t keepAt = keep > m_beginAt ? keep : m_beginAt;
    const uint64_t kept = m_begin && keepAt < consumed ? consumed - keepAt : 0;
    const uint64_t block = kept > m_block ? kept : m_block;
    const uint64_t amount = at < length ? (length - at < block ? length - at : block) : 0;
    if (amount == 0) return 0xFF;
    const unsigned char* from = m_end - kept;
    const uint64_t need = kept + amount;
    if (kept && from != m_window) std::memmove(m_window, from, kept);
    if (need > m_capacity || (kept == 0 && m_capacity > 4 * m_block)) {
        // Mapped pages: the system moves them to a larger range without copying the bytes.
        const uint64_t page = 4096;
        uint64_t capacity = need > m_capacity ? (need > 2 * m_capacity ? need : 2 * m_capacity) : m_block;
        capacity = (capacity + page - 1) / page * page;
        void* grown = m_window
            ? ::mremap(m_window, m_capacity, capacity, MREMAP_MAYMOVE)
            : ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (grown == MAP_FAILED) return 0xFF;
        m_window = static_cast<unsigned char*>(grown);
        // A window grown for a long list is touched once over: large pages fault far less.
        if (capacity > m_block) ::madvise(m_window, capacity, MADV_HUGEPAGE);
        m_capacity = capacity;
    }
    unsigned char* window = m_window;
    m_begin = window;
    m_beginAt = consumed - kept;
    m_next = m_end = window + kept;
    hv::ds::Vector<unsigned char> view;
    view.data = window + kept;
    view.size = amount;
    const bool ok = const_cast<hv::File&>(m_file).read(view, hv::Compression::None);
    view.data = nullptr;
    view.size = 0;
    if (!ok) return 0xFF;
    m_blockEnd = at + amount;
    m_next = window + kept + 1;
    m_end = window + need;
    return window[kept];
}

StringLexer::StringLexer(const hv::String& text) : m_text(text)
{
    const unsigned char* b = reinterpret_cast<const unsigned char*>(m_text.buf());
    lookahead = m_text.len() ? b[0] : 0;
    m_begin = b;
    m_next = m_text.len() ? b + 1 : b;
    m_end = b + m_text.len();
}

namespace {

constexpr unsigned char kEnd = 0xFF;

bool isPrintable(unsigned char c) { return c >= 32 && c <= 126; }
bool isLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(unsigned char c) { return isDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

QsaToken make(QsaTokenKind kind, hv::String text, const Lexer& lx)
{
    QsaToken t;
    t.kind = kind;
    t.text.swap(text);
    t.line = lx.line;
    t.column = lx.column;
    return t;
}

QsaToken invalidList(const char* name, Lexer& lx, unsigned char c)
{
    return make(QsaTokenKind::Invalid,
        hv::String::format("INVALID %s LIST TOKEN (%lld,%lld): '%c'", name, static_cast<long long>(lx.line),
            static_cast<long long>(lx.column), c),
        lx);
}

QsaToken unexpectedEnd(const char* name, Lexer& lx)
{
    return make(QsaTokenKind::Eof, hv::String::format("UNEXPECTED EOF while parsing %s", name), lx);
}

// Collects the bytes of a token: a short one in place (its string is one block), a longer one
// in a growing buffer that becomes its string without a copy.
class TextBuilder {
public:
    void add(unsigned char c)
    {
        const char b = static_cast<char>(c);
        append(&b, 1);
    }
    void add(const unsigned char* bytes, unsigned long n) { append(reinterpret_cast<const char*>(bytes), n); }
    bool endsWith(char c) const { return m_size && data()[m_size - 1] == c; }
    const char* data() const { return m_spilled ? m_large.data() : m_small; }
    unsigned long size() const { return m_size; }
    // Whether the bytes so far are the word, ASCII letters folded.
    bool isNoCase(const hv::String& word) const
    {
        if (m_size != word.len()) return false;
        for (unsigned long i = 0; i < m_size; ++i)
            if (hv::String::toLower(data()[i]) != hv::String::toLower(word.buf()[i])) return false;
        return true;
    }
    // The bytes up to the first NUL as a string.
    hv::String str()
    {
        if (m_spilled) return m_large.take();
        return m_size ? hv::String(m_small, m_size) : hv::String();
    }

private:
    void append(const char* bytes, unsigned long n)
    {
        if (!m_spilled && m_size + n <= sizeof(m_small)) {
            std::memcpy(m_small + m_size, bytes, n);
            m_size += n;
            return;
        }
        if (!m_spilled) {
            m_large.append(m_small, m_size);
            m_spilled = true;
        }
        m_large.append(bytes, n);
        m_size += n;
    }

    char m_small[64];
    unsigned long m_size = 0;
    bool m_spilled = false;
    hv::impl::ScratchText m_large;
};

QsaToken scanString(Lexer& lx)
{
    TextBuilder b;
    b.add(lx.advance());
    for (;;) {
        if (lx.lookahead == kEnd) return unexpectedEnd("STRING", lx);
        if (lx.lookahead == '"') {
            b.add(lx.advance());
            return make(QsaTokenKind::String, b.str(), lx);
        }
        unsigned char c = lx.advance();
        b.add(c);
        if (c == '\\' && (lx.lookahead == '"' || lx.lookahead == '\\')) b.add(lx.advance());
    }
}

QsaToken scanComment(Lexer& lx)
{
    TextBuilder b;
    while (lx.lookahead != '\n' && lx.lookahead != '\r' && lx.lookahead != kEnd) b.add(lx.advance());
    return make(QsaTokenKind::Comment, b.str(), lx);
}

QsaToken scanBrackets(Lexer& lx)
{
    TextBuilder b;
    b.add(lx.advance());
    for (;;) {
        unsigned char c = lx.lookahead;
        if (c == kEnd) return unexpectedEnd("BRACKETS", lx);
        if (c == ']') {
            b.add(lx.advance());
            return make(QsaTokenKind::Brackets, b.str(), lx);
        }
        if (c == '[' || c == ' ' || !isPrintable(c) || c == '*' || isDigit(c)) {
            b.add(lx.advance());
            continue;
        }
        return invalidList("BRACKET", lx, c);
    }
}

bool isListSeparator(unsigned char c, unsigned char opener)
{
    if (c == ' ' || !isPrintable(c) || c == ',' || c == '[' || c == ']') return true;
    return opener == '(' ? (c == '{' || c == '}') : (c == '(' || c == ')');
}

bool isListByte(unsigned char c, unsigned char opener, unsigned char closer)
{
    if (!isPrintable(c) || isListSeparator(c, opener) || c == opener || c == closer || c == '+' || c == '-'
        || c == '.' || isHexDigit(c))
        return true;
    switch (c) {
    case 'I':
    case 'N':
    case 'U':
    case 'i':
    case 'n':
    case 'u':
        return true;
    default:
        return false;
    }
}

// What each byte does inside a list of one kind, in the order the scanner tests them; End is
// the end marker.
enum class ListByte : unsigned char { Invalid, Open, Close, Separator, Plain, End };

struct ListBytes {
    ListByte table[256];
    unsigned char separator[256];
    unsigned char passed[256]; // plain bytes and separators other than line ends
    ListBytes(unsigned char opener, unsigned char closer) : table {}, separator {}, passed {}
    {
        for (int c = 0; c < 256; ++c) {
            const auto u = static_cast<unsigned char>(c);
            table[c] = u == kEnd                 ? ListByte::End
                : !isListByte(u, opener, closer) ? ListByte::Invalid
                : u == opener                    ? ListByte::Open
                : u == closer                    ? ListByte::Close
                : isListSeparator(u, opener)     ? ListByte::Separator
                                                 : ListByte::Plain;
            separator[c] = table[c] == ListByte::Separator;
            passed[c] = (table[c] == ListByte::Separator || table[c] == ListByte::Plain) && u != '\n';
        }
    }
};

const ListBytes& listBytes(QsaTokenKind kind)
{
    static const ListBytes parens('(', ')');
    static const ListBytes braces('{', '}');
    return kind == QsaTokenKind::Parens ? parens : braces;
}

// The text of a list's body as the scanner gives it: the opener, the plain bytes with one blank
// for each run of separators between them, inner openers and closers dropped, the closer; cut
// once longer than limit.
std::string listText(const unsigned char* p, const unsigned char* end, QsaTokenKind kind, unsigned long limit)
{
    const unsigned char opener = kind == QsaTokenKind::Parens ? '(' : '{';
    const unsigned char closer = kind == QsaTokenKind::Parens ? ')' : '}';
    const ListByte* role = listBytes(kind).table;
    std::string t(1, static_cast<char>(opener));
    while (p < end && t.size() <= limit) {
        switch (role[*p]) {
        case ListByte::Separator:
            while (p < end && role[*p] == ListByte::Separator) ++p;
            if (t.back() != ' ' && t.back() != static_cast<char>(opener) && (p < end ? *p : closer) != closer)
                t += ' ';
            break;
        case ListByte::Plain: {
            const unsigned char* q = p;
            while (q < end && role[*q] == ListByte::Plain) ++q;
            t.append(reinterpret_cast<const char*>(p), static_cast<size_t>(q - p));
            p = q;
            break;
        }
        default: // inner openers and closers
            ++p;
            break;
        }
    }
    if (t.size() <= limit) t += static_cast<char>(closer);
    return t.size() > limit ? t.substr(0, limit) : t;
}

// The body is validated here and left in the window: the token carries where it is.
QsaToken scanList(Lexer& lx, unsigned char closer, QsaTokenKind kind, const char* single, const char* plural)
{
    const ListBytes& bytes = listBytes(kind);
    const ListByte* role = bytes.table;
    lx.advance();
    lx.keepBody();
    const uint64_t at = lx.consumed;
    uint64_t depth = 0;
    bool nested = false;
    lx.advanceScan(bytes.passed, [role, &depth, &nested](unsigned char c) {
        switch (role[c]) {
        case ListByte::Separator:
        case ListByte::Plain:
            return true;
        case ListByte::Open:
            ++depth;
            nested = true;
            return true;
        case ListByte::Close:
            if (depth == 0) return false;
            --depth;
            return true;
        default:
            return false;
        }
    });
    const unsigned char c = lx.lookahead;
    if (role[c] == ListByte::End) return unexpectedEnd(plural, lx);
    if (c != closer) return invalidList(single, lx, c);
    const uint64_t n = lx.consumed - at;
    lx.advance();
    QsaToken t = make(kind, hv::String(), lx);
    t.bodyAt = at;
    t.bodyLen = n;
    t.nested = nested;
    return t;
}

QsaToken scanIdentifier(Lexer& lx)
{
    TextBuilder b;
    b.add(lx.advance());
    while (isLetter(lx.lookahead) || lx.lookahead == '_' || isDigit(lx.lookahead)) b.add(lx.advance());
    static const struct {
        hv::String word;
        QsaTokenKind kind;
    } keywords[] = {{hv::String("true"), QsaTokenKind::True}, {hv::String("false"), QsaTokenKind::False},
        {hv::String("null"), QsaTokenKind::Null}};
    for (const auto& k : keywords)
        if (b.isNoCase(k.word)) return make(k.kind, k.word, lx);
    return make(QsaTokenKind::Id, b.str(), lx);
}

QsaToken scanNumber(Lexer& lx)
{
    TextBuilder b;
    b.add(lx.advance());
    bool real = false;
    auto numberChar = [](unsigned char c) {
        switch (c) {
        case '+':
        case '-':
        case '.':
        case 'A':
        case 'E':
        case 'F':
        case 'I':
        case 'N':
        case 'U':
        case 'a':
        case 'e':
        case 'f':
        case 'i':
        case 'n':
        case 'u':
            return true;
        default:
            return isHexDigit(c);
        }
    };
    while (numberChar(lx.lookahead)) b.add(lx.advance());
    for (unsigned long i = 0; i < b.size(); ++i) {
        switch (b.data()[i]) {
        case '.':
        case 'f':
        case 'F':
        case 'n':
        case 'N':
        case 'a':
        case 'A':
        case 'i':
        case 'I':
            real = true;
            break;
        default:
            break;
        }
    }
    return make(real ? QsaTokenKind::Real : QsaTokenKind::Int, b.str(), lx);
}

} // namespace

QsaToken qsaTokenScanner(Lexer& lx)
{
    lx.startToken();
    while (lx.lookahead != kEnd && (lx.lookahead == ' ' || !isPrintable(lx.lookahead))) lx.advanceBlanks();
    unsigned char c = lx.lookahead;
    static const hv::String eof("EOF");
    if (c == kEnd) return make(QsaTokenKind::Eof, eof, lx);
    switch (c) {
    case '"':
        return scanString(lx);
    case '#':
        return scanComment(lx);
    case '(':
        return scanList(lx, ')', QsaTokenKind::Parens, "PAREN", "PARENS");
    case '{':
        return scanList(lx, '}', QsaTokenKind::Braces, "BRACE", "BRACES");
    case '[':
        return scanBrackets(lx);
    default:
        break;
    }
    // Their texts are built once and shared by every token.
    static const struct {
        char c;
        QsaTokenKind kind;
        hv::String text;
    } singles[] = {{'.', QsaTokenKind::Dot, hv::String(".")}, {',', QsaTokenKind::Comma, hv::String(",")},
        {':', QsaTokenKind::Colon, hv::String(":")}, {';', QsaTokenKind::Semicolon, hv::String(";")},
        {'\'', QsaTokenKind::Quote, hv::String("'")}, {'/', QsaTokenKind::Slash, hv::String("/")},
        {'\\', QsaTokenKind::Backslash, hv::String("\\")}, {'=', QsaTokenKind::Equals, hv::String("=")},
        {'+', QsaTokenKind::Plus, hv::String("+")}, {'*', QsaTokenKind::Star, hv::String("*")},
        {'|', QsaTokenKind::Pipe, hv::String("|")}};
    for (const auto& s : singles) {
        if (c == static_cast<unsigned char>(s.c)) {
            QsaToken t = make(s.kind, s.text, lx);
            lx.advance();
            return t;
        }
    }
    if (isLetter(c) || c == '_') return scanIdentifier(lx);
    if (c == '-' || isHexDigit(c)) return scanNumber(lx);
    return make(QsaTokenKind::Invalid,
        hv::String::format("INVALID TOKEN (%lld,%lld): '%c'", static_cast<long long>(lx.line),
            static_cast<long long>(lx.column), c),
        lx);
}

} // namespace hv::didod_sdk::impl

namespace hv::didod_sdk::impl {

hv::String qsaTokenText(const Lexer& lexer, const QsaToken& token, unsigned long limit)
{
    const unsigned char* body = lexer.listBody(token);
    if (!body) return limit < token.text.len() ? token.text.left(limit) : token.text;
    const std::string t = listText(body, body + token.bodyLen, token.kind, limit);
    return hv::String(t.data(), t.size());
}

QsaListParts::QsaListParts(const Lexer& lexer, const QsaToken& list)
{
    const unsigned char* body = lexer.listBody(list);
    if (!body) return;
    if (list.nested) {
        // Inner openers and closers join the bytes around them: the parts of the text.
        static const struct Blank {
            unsigned char table[256] = {};
            Blank() { table[static_cast<unsigned char>(' ')] = 1; }
        } blank;
        m_text = listText(body, body + list.bodyLen, list.kind, ~0ul);
        m_separator = blank.table;
        m_p = reinterpret_cast<const unsigned char*>(m_text.data()) + 1;
        m_end = m_p + (m_text.size() - 2);
        return;
    }
    m_separator = listBytes(list.kind).separator;
    m_p = body;
    m_end = body + list.bodyLen;
}

bool QsaListParts::next(const char*& bytes, unsigned long& n)
{
    const unsigned char* p = m_p;
    const unsigned char* sep = m_separator;
    while (p < m_end && sep[*p]) ++p;
    const unsigned char* q = p;
    while (q < m_end && !sep[*q]) ++q;
    m_p = q;
    bytes = reinterpret_cast<const char*>(p);
    n = static_cast<unsigned long>(q - p);
    return q > p;
}

} // namespace hv::didod_sdk::impl
