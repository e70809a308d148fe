#include "didod_sdk/codec/QsaLexer.h"

#include <cstring>

#include "hv_core/text/ScratchText.h"

namespace hv::didod_sdk::impl {

FileLexer::FileLexer(const hv::File& file) : m_file(file)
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

uint64_t FileLexer::len() const { return m_file.len(); }

unsigned char FileLexer::fetch()
{
    constexpr uint64_t kBlock = 1ull << 20;
    if (!m_file.ok() || m_file.eof()) return 0xFF;
    const uint64_t length = m_file.len(), at = m_blockEnd;
    const uint64_t amount = at < length ? (length - at < kBlock ? length - at : kBlock) : 0;
    if (amount == 0) return 0xFF;
    m_block.resize(amount);
    hv::ds::Vector<unsigned char> view;
    view.data = m_block.data();
    view.size = amount;
    const bool ok = const_cast<hv::File&>(m_file).read(view, hv::Compression::None);
    view.data = nullptr;
    view.size = 0;
    if (!ok) return 0xFF;
    m_blockEnd = at + amount;
    m_begin = m_block.data();
    m_next = m_block.data() + 1;
    m_end = m_block.data() + amount;
    return m_block[0];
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
    t.text = std::move(text);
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

// What each byte does inside a list of one kind, in the order the scanner tests them.
enum class ListByte : unsigned char { Invalid, Open, Close, Separator, Plain };

struct ListBytes {
    ListByte table[256];
    ListBytes(unsigned char opener, unsigned char closer) : table {}
    {
        for (int c = 0; c < 256; ++c) {
            const auto u = static_cast<unsigned char>(c);
            table[c] = !isListByte(u, opener, closer) ? ListByte::Invalid
                : u == opener                         ? ListByte::Open
                : u == closer                         ? ListByte::Close
                : isListSeparator(u, opener)          ? ListByte::Separator
                                                      : ListByte::Plain;
        }
    }
};

QsaToken scanList(Lexer& lx, unsigned char opener, unsigned char closer, QsaTokenKind kind,
    const char* single, const char* plural)
{
    static const ListBytes parens('(', ')');
    static const ListBytes braces('{', '}');
    const ListByte* role = opener == '(' ? parens.table : braces.table;
    TextBuilder b;
    b.add(lx.advance());
    uint64_t depth = 0;
    for (;;) {
        unsigned char c = lx.lookahead;
        if (c == kEnd) return unexpectedEnd(plural, lx);
        switch (role[c]) {
        case ListByte::Invalid:
            return invalidList(single, lx, c);
        case ListByte::Open:
            lx.advance();
            ++depth;
            break;
        case ListByte::Close:
            lx.advance();
            if (depth == 0) {
                b.add(closer);
                return make(kind, b.str(), lx);
            }
            --depth;
            break;
        case ListByte::Separator:
            while (lx.lookahead != kEnd && role[lx.lookahead] == ListByte::Separator) lx.advance();
            if (!b.endsWith(' ') && !b.endsWith(static_cast<char>(opener)) && lx.lookahead != closer)
                b.add(' ');
            break;
        case ListByte::Plain:
            lx.advanceWhile([role](unsigned char x) { return role[x] == ListByte::Plain; },
                [&b](const unsigned char* bytes, unsigned long n) { b.add(bytes, n); });
            break;
        }
    }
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
    while (lx.lookahead != kEnd && (lx.lookahead == ' ' || !isPrintable(lx.lookahead))) lx.advance();
    unsigned char c = lx.lookahead;
    static const hv::String eof("EOF");
    if (c == kEnd) return make(QsaTokenKind::Eof, eof, lx);
    switch (c) {
    case '"':
        return scanString(lx);
    case '#':
        return scanComment(lx);
    case '(':
        return scanList(lx, '(', ')', QsaTokenKind::Parens, "PAREN", "PARENS");
    case '{':
        return scanList(lx, '{', '}', QsaTokenKind::Braces, "BRACE", "BRACES");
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
