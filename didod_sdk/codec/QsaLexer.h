#pragma once
// Character sources and the token scanner of scene text (.qsa).
#include <cstdint>
#include <string>
#include <utility>

#include "hv_core/fs/File.h"
#include "hv_core/text/String.h"

namespace hv::didod_sdk::impl {

enum class QsaTokenKind : int {
    Eof = 0,
    Invalid = 1,
    Id = 2,
    Int = 3,
    Real = 4,
    Comment = 5,
    Braces = 6,
    Parens = 7,
    Brackets = 8,
    String = 9,
    Dot = 15,
    Comma = 16,
    Colon = 17,
    Semicolon = 18,
    Quote = 19,
    Slash = 21,
    Backslash = 22,
    Equals = 29,
    Plus = 30,
    Star = 32,
    Pipe = 33,
    True = 35,
    False = 36,
    Null = 37,
};

struct QsaToken {
    QsaTokenKind kind = QsaTokenKind::Eof;
    // Empty for a list (Braces, Parens): qsaTokenText() gives its text from the lexer's window.
    hv::String text;
    int64_t line = 0;
    int64_t column = 0;
    // A list's body, the bytes between its outer opener and closer: its stream index (the count
    // of bytes before it) and length, and whether it holds openers or closers of its own kind.
    uint64_t bodyAt = 0;
    uint64_t bodyLen = 0;
    bool nested = false;

    QsaToken() = default;
    QsaToken(const QsaToken&) = default;
    QsaToken& operator=(const QsaToken&) = default;
    // Moves hand the text over without touching its count (strings only copy).
    QsaToken(QsaToken&& other) noexcept { *this = std::move(other); }
    QsaToken& operator=(QsaToken&& other) noexcept
    {
        kind = other.kind;
        text.swap(other.text);
        line = other.line;
        column = other.column;
        bodyAt = other.bodyAt;
        bodyLen = other.bodyLen;
        nested = other.nested;
        return *this;
    }
};

// One byte of lookahead over a source; 0xFF marks the end. Sources hand out windows of bytes;
// advancing inside a window touches no source.
class Lexer {
public:
    virtual ~Lexer() = default;
    virtual uint64_t pos() const = 0;
    virtual uint64_t len() const = 0;
    // Consumes the lookahead and answers it.
    unsigned char advance()
    {
        if (current == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
        current = lookahead;
        ++consumed;
        lookahead = m_next < m_end ? *m_next++ : fetch();
        return current;
    }

    // Consumes the lookahead and, when it is a blank, the run of blanks after it in the window,
    // lines and columns moved as advance() moves them (the padding of aligned statements).
    void advanceBlanks()
    {
        if (advance() != ' ' || lookahead != ' ') return;
        const unsigned char* q = m_next;
        while (q < m_end && *q == ' ') ++q;
        const uint64_t run = 1 + static_cast<uint64_t>(q - m_next);
        column += static_cast<int64_t>(run);
        consumed += run;
        current = ' ';
        m_next = q;
        lookahead = m_next < m_end ? *m_next++ : fetch();
    }

    // Consumes the lookahead and the bytes after it while step(byte) holds; step must refuse
    // 0xFF and is asked again about a byte it refused. Bytes for which fast[byte] is set are
    // passed without asking step (they must be accepted and not line ends). Lines and columns
    // advance as advance() moves them.
    template <class Step>
    void advanceScan(const unsigned char* fast, Step step)
    {
        while (step(lookahead)) {
            if (current == '\n') {
                ++line;
                column = 1;
            } else {
                ++column;
            }
            unsigned char last = lookahead;
            const unsigned char* p = m_next;
            for (;;) {
                const unsigned char* q = passNumberText(p, m_end);
                while (q < m_end && fast[*q]) ++q;
                if (q > p) {
                    const int64_t k = static_cast<int64_t>(q - p);
                    if (last == '\n') {
                        ++line;
                        column = k;
                    } else {
                        column += k;
                    }
                    last = q[-1];
                    p = q;
                }
                if (p == m_end || !step(*p)) break;
                if (last == '\n') {
                    ++line;
                    column = 1;
                } else {
                    ++column;
                }
                last = *p++;
            }
            current = last;
            consumed += 1 + static_cast<uint64_t>(p - m_next);
            m_next = p;
            lookahead = m_next < m_end ? *m_next++ : fetch();
        }
    }

    // The first byte from p on that is not a digit, blank, point or minus (end if none), 16 bytes
    // at a time: the bulk of number lists. fast[] must be set for those bytes.
    static const unsigned char* passNumberText(const unsigned char* p, const unsigned char* end);

    // Starts a token: the window keeps the bodies of the lists among the last three tokens (a
    // parser's lookahead), this one included once keepBody() marks it.
    void startToken()
    {
        m_keepHead = (m_keepHead + 1) % kKept;
        m_keep[m_keepHead] = kKeepNone;
    }
    // The token being scanned is a list whose body starts at the lookahead.
    void keepBody() { m_keep[m_keepHead] = consumed; }
    // The bytes of a list token among the last three scanned, null for another token.
    const unsigned char* listBody(const QsaToken& list) const;

    unsigned char current = 0;
    unsigned char lookahead = 0xFF;
    // The stream index of the lookahead byte.
    uint64_t consumed = 0;
    int64_t line = 1;
    int64_t column = 0;

protected:
    // The next byte once the window is used up (0xFF at the end); may open a new window, which
    // keeps the bytes from keepFrom() on.
    virtual unsigned char fetch() = 0;
    // The lowest stream index whose byte the window must keep, or kKeepNone.
    uint64_t keepFrom() const;
    static constexpr uint64_t kKeepNone = ~0ull;
    static constexpr int kKept = 3;
    const unsigned char* m_begin = nullptr;
    const unsigned char* m_next = nullptr;
    const unsigned char* m_end = nullptr;
    uint64_t m_beginAt = 0; // the stream index of m_begin[0]

private:
    uint64_t m_keep[kKept] = {kKeepNone, kKeepNone, kKeepNone};
    int m_keepHead = 0;
};

// Reads the file in a window of large blocks from its current position; the window grows only
// to hold a list longer than a block.
class FileLexer final : public Lexer {
public:
    static constexpr uint64_t kBlock = 1ull << 20;
    // block: the bytes read at a time (tests take small ones to put a window's end anywhere).
    explicit FileLexer(const hv::File& file, uint64_t block = kBlock);
    ~FileLexer() override;
    FileLexer(const FileLexer&) = delete;
    FileLexer& operator=(const FileLexer&) = delete;
    uint64_t pos() const override;
    uint64_t len() const override;

private:
    unsigned char fetch() override;
    hv::File m_file;
    unsigned char* m_window = nullptr; // mapped, m_capacity bytes
    uint64_t m_capacity = 0;
    uint64_t m_blockEnd = 0; // file offset just past the window
    uint64_t m_block = kBlock;
};

class StringLexer final : public Lexer {
public:
    explicit StringLexer(const hv::String& text);
    uint64_t pos() const override { return 0; }
    uint64_t len() const override { return 0; }

private:
    unsigned char fetch() override { return 0xFF; }
    hv::String m_text;
};

// Scans one token; errors come back as Invalid or Eof tokens carrying their message.
QsaToken qsaTokenScanner(Lexer& lexer);

// A token's text; a list's as the scanner normalises it (blank runs made one blank, inner openers
// and closers of its kind dropped), cut after limit bytes. The list must be among the last three
// tokens of the lexer.
hv::String qsaTokenText(const Lexer& lexer, const QsaToken& token, unsigned long limit = ~0ul);

// The blank-separated parts of a list's text (without its opener and closer), in order, read
// from the lexer's window; the list must be among the last three tokens of the lexer.
class QsaListParts {
public:
    QsaListParts(const Lexer& lexer, const QsaToken& list);
    // The next part, false after the last.
    bool next(const char*& bytes, unsigned long& n);

    // For readers that parse the parts in place: the bytes not read yet, the table that is 1 for
    // the bytes that separate parts, and the move past what was read.
    const unsigned char* cursor() const { return m_p; }
    const unsigned char* end() const { return m_end; }
    const unsigned char* separators() const { return m_separator; }
    void moveTo(const unsigned char* p) { m_p = p; }

private:
    const unsigned char* m_p = nullptr;
    const unsigned char* m_end = nullptr;
    const unsigned char* m_separator = nullptr;
    std::string m_text; // the text of a nested list
};

} // namespace hv::didod_sdk::impl
