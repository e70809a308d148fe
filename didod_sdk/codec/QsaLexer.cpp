#include "didod_sdk/codec/QsaLexer.h"

namespace hv::didod_sdk::impl {

unsigned char Lexer::advance()
{
    if (current == '\n') {
        ++line;
        column = 1;
    } else {
        ++column;
    }
    current = lookahead;
    ++consumed;
    lookahead = fetch();
    return current;
}

FileLexer::FileLexer(const hv::File& file) : m_file(file) { lookahead = fetch(); }

uint64_t FileLexer::pos() const
{
    int64_t p = m_file.pos();
    return p < 0 ? 0 : static_cast<uint64_t>(p);
}

uint64_t FileLexer::len() const { return m_file.len(); }

unsigned char FileLexer::fetch()
{
    signed char c = 0;
    if (!m_file.ok() || m_file.eof() || !const_cast<hv::File&>(m_file).read(c))
        return 0xFF;
    return static_cast<unsigned char>(c);
}

StringLexer::StringLexer(const hv::String& text) : m_text(text)
{
    lookahead = m_text.len() ? static_cast<unsigned char>(m_text.buf()[0]) : 0;
}

unsigned char StringLexer::fetch()
{
    if (consumed < m_text.len())
        return static_cast<unsigned char>(m_text.buf()[consumed]);
    return 0xFF;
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

// Appends bytes to a text without building a string per byte.
struct TextBuilder {
    std::string s;
    void add(unsigned char c) { s.push_back(static_cast<char>(c)); }
    bool endsWith(char c) const { return !s.empty() && s.back() == c; }
    hv::String str() const { return hv::String(s.data(), s.size()); }
};

QsaToken scanString(Lexer& lx)
{
    TextBuilder b;
    b.add(lx.advance());
    for (;;) {
        if (lx.lookahead == kEnd)
            return unexpectedEnd("STRING", lx);
        if (lx.lookahead == '"') {
            b.add(lx.advance());
            return make(QsaTokenKind::String, b.str(), lx);
        }
        unsigned char c = lx.advance();
        b.add(c);
        if (c == '\\' && (lx.lookahead == '"' || lx.lookahead == '\\'))
            b.add(lx.advance());
    }
}

QsaToken scanComment(Lexer& lx)
{
    TextBuilder b;
    while (lx.lookahead != '\n' && lx.lookahead != '\r' && lx.lookahead != kEnd)
        b.add(lx.advance());
    return make(QsaTokenKind::Comment, b.str(), lx);
}

QsaToken scanBrackets(Lexer& lx)
{
    TextBuilder b;
    b.add(lx.advance());
    for (;;) {
        unsigned char c = lx.lookahead;
        if (c == kEnd)
            return unexpectedEnd("BRACKETS", lx);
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

QsaToken scanList(Lexer& lx, unsigned char opener, unsigned char closer, QsaTokenKind kind, const char* single,
                  const char* plural)
{
    auto isSeparator = [&](unsigned char c) {
        if (c == ' ' || !isPrintable(c) || c == ',' || c == '[' || c == ']')
            return true;
        return opener == '(' ? (c == '{' || c == '}') : (c == '(' || c == ')');
    };
    auto allowed = [&](unsigned char c) {
        if (!isPrintable(c) || isSeparator(c) || c == opener || c == closer || c == '+' || c == '-' || c == '.' ||
            isHexDigit(c))
            return true;
        switch (c) {
        case 'I': case 'N': case 'U': case 'i': case 'n': case 'u': return true;
        default: return false;
        }
    };
    TextBuilder b;
    b.add(lx.advance());
    uint64_t depth = 0;
    for (;;) {
        unsigned char c = lx.lookahead;
        if (c == kEnd)
            return unexpectedEnd(plural, lx);
        if (!allowed(c))
            return invalidList(single, lx, c);
        if (c == opener) {
            lx.advance();
            ++depth;
        } else if (c == closer) {
            lx.advance();
            if (depth == 0) {
                b.add(closer);
                return make(kind, b.str(), lx);
            }
            --depth;
        } else if (isSeparator(c)) {
            while (lx.lookahead != kEnd && isSeparator(lx.lookahead))
                lx.advance();
            if (!b.endsWith(' ') && !b.endsWith(static_cast<char>(opener)) && lx.lookahead != closer)
                b.add(' ');
        } else {
            b.add(lx.advance());
        }
    }
}

QsaToken scanIdentifier(Lexer& lx)
{
    TextBuilder b;
    b.add(lx.advance());
    while (isLetter(lx.lookahead) || lx.lookahead == '_' || isDigit(lx.lookahead))
        b.add(lx.advance());
    hv::String text = b.str();
    static const struct {
        const char* word;
        QsaTokenKind kind;
    } keywords[] = {{"true", QsaTokenKind::True}, {"false", QsaTokenKind::False}, {"null", QsaTokenKind::Null}};
    for (const auto& k : keywords)
        if (text.compareNoCase(hv::String(k.word)) == 0)
            return make(k.kind, hv::String(k.word), lx);
    return make(QsaTokenKind::Id, text, lx);
}

QsaToken scanNumber(Lexer& lx)
{
    TextBuilder b;
    b.add(lx.advance());
    bool real = false;
    auto numberChar = [](unsigned char c) {
        switch (c) {
        case '+': case '-': case '.': case 'A': case 'E': case 'F': case 'I': case 'N': case 'U':
        case 'a': case 'e': case 'f': case 'i': case 'n': case 'u': return true;
        default: return isHexDigit(c);
        }
    };
    while (numberChar(lx.lookahead))
        b.add(lx.advance());
    for (char c : b.s) {
        switch (c) {
        case '.': case 'f': case 'F': case 'n': case 'N': case 'a': case 'A': case 'i': case 'I': real = true; break;
        default: break;
        }
    }
    return make(real ? QsaTokenKind::Real : QsaTokenKind::Int, b.str(), lx);
}

} // namespace

QsaToken qsaTokenScanner(Lexer& lx)
{
    while (lx.lookahead != kEnd && (lx.lookahead == ' ' || !isPrintable(lx.lookahead)))
        lx.advance();
    unsigned char c = lx.lookahead;
    if (c == kEnd)
        return make(QsaTokenKind::Eof, hv::String("EOF"), lx);
    switch (c) {
    case '"': return scanString(lx);
    case '#': return scanComment(lx);
    case '(': return scanList(lx, '(', ')', QsaTokenKind::Parens, "PAREN", "PARENS");
    case '{': return scanList(lx, '{', '}', QsaTokenKind::Braces, "BRACE", "BRACES");
    case '[': return scanBrackets(lx);
    default: break;
    }
    static const struct {
        char c;
        QsaTokenKind kind;
    } singles[] = {{'.', QsaTokenKind::Dot},       {',', QsaTokenKind::Comma},  {':', QsaTokenKind::Colon},
                   {';', QsaTokenKind::Semicolon}, {'\'', QsaTokenKind::Quote}, {'/', QsaTokenKind::Slash},
                   {'\\', QsaTokenKind::Backslash}, {'=', QsaTokenKind::Equals}, {'+', QsaTokenKind::Plus},
                   {'*', QsaTokenKind::Star},      {'|', QsaTokenKind::Pipe}};
    for (const auto& s : singles) {
        if (c == static_cast<unsigned char>(s.c)) {
            QsaToken t = make(s.kind, hv::String(&s.c, 1), lx);
            lx.advance();
            return t;
        }
    }
    if (isLetter(c) || c == '_')
        return scanIdentifier(lx);
    if (c == '-' || isHexDigit(c))
        return scanNumber(lx);
    return make(QsaTokenKind::Invalid,
                hv::String::format("INVALID TOKEN (%lld,%lld): '%c'", static_cast<long long>(lx.line),
                                   static_cast<long long>(lx.column), c),
                lx);
}

} // namespace hv::didod_sdk::impl
