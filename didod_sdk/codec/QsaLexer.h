#pragma once
// Character sources and the token scanner of scene text (.qsa).
#include <cstdint>
#include <vector>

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
    hv::String text;
    int64_t line = 0;
    int64_t column = 0;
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

    // Consumes the lookahead and the bytes after it while accept(byte) holds, handing them to
    // sink(bytes, n) a run at a time. accept must refuse line ends and 0xFF.
    template <class Accept, class Sink>
    void advanceWhile(Accept accept, Sink sink)
    {
        while (accept(lookahead)) {
            const unsigned char* p = m_next;
            while (p < m_end && accept(*p)) ++p;
            const unsigned long k = static_cast<unsigned long>(p - m_next);
            if (m_next > m_begin && m_next[-1] == lookahead) {
                sink(m_next - 1, k + 1); // the lookahead is the byte before the run
            } else {
                sink(&lookahead, 1ul);
                if (k) sink(m_next, k);
            }
            if (current == '\n') {
                ++line;
                column = 1;
            } else {
                ++column;
            }
            column += static_cast<int64_t>(k);
            current = k ? m_next[k - 1] : lookahead;
            consumed += 1 + k;
            m_next = p;
            lookahead = m_next < m_end ? *m_next++ : fetch();
        }
    }

    unsigned char current = 0;
    unsigned char lookahead = 0xFF;
    uint64_t consumed = 0;
    int64_t line = 1;
    int64_t column = 0;

protected:
    // The next byte once the window is used up (0xFF at the end); may open a new window.
    virtual unsigned char fetch() = 0;
    const unsigned char* m_begin = nullptr;
    const unsigned char* m_next = nullptr;
    const unsigned char* m_end = nullptr;
};

// Reads the file in large blocks from its current position.
class FileLexer final : public Lexer {
public:
    explicit FileLexer(const hv::File& file);
    uint64_t pos() const override;
    uint64_t len() const override;

private:
    unsigned char fetch() override;
    hv::File m_file;
    std::vector<unsigned char> m_block;
    uint64_t m_blockEnd = 0; // file offset just past the current block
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

} // namespace hv::didod_sdk::impl
