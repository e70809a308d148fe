#pragma once
// Character sources and the token scanner of scene text (.qsa).
#include <cstdint>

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

// One byte of lookahead over a source; 0xFF marks the end.
class Lexer {
public:
    virtual ~Lexer() = default;
    virtual uint64_t pos() const = 0;
    virtual uint64_t len() const = 0;
    // Consumes the lookahead and answers it.
    unsigned char advance();

    unsigned char current = 0;
    unsigned char lookahead = 0xFF;
    uint64_t consumed = 0;
    int64_t line = 1;
    int64_t column = 0;

protected:
    virtual unsigned char fetch() = 0;
};

class FileLexer final : public Lexer {
public:
    explicit FileLexer(const hv::File& file);
    uint64_t pos() const override;
    uint64_t len() const override;

private:
    unsigned char fetch() override;
    hv::File m_file;
};

class StringLexer final : public Lexer {
public:
    explicit StringLexer(const hv::String& text);
    uint64_t pos() const override { return 0; }
    uint64_t len() const override { return 0; }

private:
    unsigned char fetch() override;
    hv::String m_text;
};

// Scans one token; errors come back as Invalid or Eof tokens carrying their message.
QsaToken qsaTokenScanner(Lexer& lexer);

} // namespace hv::didod_sdk::impl
