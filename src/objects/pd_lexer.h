#pragma once

#include <cstdint>
#include <cstring>
#include <memory>

#include "objects/pd_byte_source.h"
#include "objects/pd_char_class.h"
#include "objects/pd_list.h"
#include "objects/pd_obj.h"

class CPD_OBJECT_KEY;

// Collects the bytes of one token: in place while short, in host memory
// beyond that.
class CPD_TOKEN_BUFFER {
public:
    CPD_TOKEN_BUFFER() : m_nLength(0) {}
    CPD_TOKEN_BUFFER(const CPD_TOKEN_BUFFER&) = delete;
    CPD_TOKEN_BUFFER& operator=(const CPD_TOKEN_BUFFER&) = delete;

    // Short tokens, nearly all, stay in the caller's loop.
    void add(uint8_t b)
    {
        if (!m_pHeap && m_nLength < sizeof(m_abLocal) - 1) {
            m_abLocal[m_nLength++] = b;
            return;
        }
        addLong(b);
    }
    uint32_t length() const { return m_nLength; }
    // NUL-terminated bytes.
    uint8_t* bytes()
    {
        if (!m_pHeap) {
            m_abLocal[m_nLength] = 0;
            return m_abLocal;
        }
        m_pHeap->push(0);
        m_pHeap->resize(m_nLength);
        return m_pHeap->items();
    }
    const char* text() { return reinterpret_cast<const char*>(bytes()); }

private:
    __attribute__((noinline)) void addLong(uint8_t b)
    {
        if (!m_pHeap) {
            m_pHeap.reset(new PD_LIST<uint8_t>());
            std::memcpy(m_pHeap->append(m_nLength), m_abLocal, m_nLength);
        }
        m_pHeap->push(b);
        ++m_nLength;
    }

    uint32_t m_nLength;
    std::unique_ptr<PD_LIST<uint8_t>> m_pHeap;
    uint8_t m_abLocal[128];
};

// A number token read byte by byte: its bytes, and its value summed as it
// was read (the text decides only for numbers past the mantissa limit and
// for "-." and the like).
struct PD_NUMBER_TOKEN {
    CPD_TOKEN_BUFFER text;
    uint64_t nMantissa = 0;
    int nDigits = 0;
    int nDecimals = 0;
    bool bDot = false;
    bool bNegative = false;
    bool bLong = false; // the mantissa passed its limit: the text decides
    int nEnd = -1;      // the byte that ended the token (read)
};

// The lexer: white space and comments, and the tokens that make one object
// each (strings, names, numbers, keywords, true, false, null), read from a
// byte source it owns. File mode (indirect objects, trailers, scans) rejects
// bare keywords; content mode (content streams, CMaps) returns a CPD_KEYWORD
// marker at an operator and reads the common tokens in place from the bytes
// the source holds.
class CPD_LEXER {
public:
    enum { MODE_FILE = 0, MODE_CONTENT = 1 };

    // Takes ownership of pSource (may be null: no bytes yet).
    explicit CPD_LEXER(PD_BYTE_SOURCE* pSource);
    virtual ~CPD_LEXER();

    CPD_LEXER(const CPD_LEXER&) = delete;
    CPD_LEXER& operator=(const CPD_LEXER&) = delete;

    // Skips white bytes and comments (a '%' up to and including the next CR or LF).
    void skipWhite()
    {
        if (!m_pSource->skipWhiteHeld())
            skipWhiteSlow();
    }

    static bool isWhite(int b) { return isWhiteByte(b); }
    static bool isDelim(int b) { return isDelimByte(b); }

    PD_BYTE_SOURCE* source() { return m_pSource.get(); }
    // Replaces (and deletes) the source.
    void setSource(PD_BYTE_SOURCE* pSource);
    // Puts pSource in place of the source and hands the old one back: content
    // that paints other content reads it through the same parser.
    std::unique_ptr<PD_BYTE_SOURCE> exchangeSource(std::unique_ptr<PD_BYTE_SOURCE> pSource);
    void setMode(uint32_t nMode) { m_nMode = nMode; }

    int readByte() { return m_pSource->nextByte(); }
    uint32_t readBytes(void* pBuffer, uint32_t n) { return m_pSource->read(pBuffer, n); }
    void skip(int32_t nDelta) { m_pSource->skipBy(nDelta); }
    uint32_t tell() { return m_pSource->tell(); }
    void seek(uint32_t nPos) { m_pSource->seek(nPos); }

    // In content mode, the number whose first byte c was just read, from the
    // bytes held, as the byte-by-byte path would read it; false, with nothing
    // read, when that path must decide.
    bool numberInPlace(CPD_OBJ** ppOut, int c);
    // As numberInPlace, for an integer: its value instead of an object, and
    // false, with nothing read, for a real as well.
    bool integerInPlace(int c, int32_t* pnValue);

    // Room for the bytes of a hex string read in place.
    enum { HELD_HEX_MAX = 256 };

    uint32_t m_nMode;

protected:
    void skipWhiteSlow();

    // The token readers, called with the token's selecting byte read (for a
    // hex string, the byte after its '<'). On success *ppOut is the new
    // object and white space after it is skipped; on failure nothing is
    // stored. Strings are decrypted with pKey (null: none).
    bool parseLiteralString(CPD_OBJ** ppOut, CPD_OBJECT_KEY* pKey);
    bool parseName(CPD_OBJ** ppOut);
    bool parseHexString(CPD_OBJ** ppOut, CPD_OBJECT_KEY* pKey, int c);
    // true, false, null after their first byte: nValue 1, 0, or -1 for null.
    bool parseWord(CPD_OBJ** ppOut, const char* szRest, uint32_t nRest, int nValue);
    // A number token from its first byte c: digits, '.' and a leading sign,
    // up to and including the byte that ends it. False for a second dot, a
    // sign after the first byte, or the end of the data.
    bool readNumberToken(int c, PD_NUMBER_TOKEN* pToken);
    // The bytes of the hex string whose first byte c was just read, as
    // parseHexString reads them in content mode, from the bytes held into
    // pBytes (room for HELD_HEX_MAX); false, with nothing read, when the
    // byte-by-byte path must decide.
    bool hexBytesFromHeld(int c, uint8_t* pBytes, uint32_t* pnBytes);
    // Steps back over the byte that ended the token and makes its object: a
    // real, an integer, or in content mode a keyword when no byte was
    // collected. False for a real out of range and, in file mode, for no byte.
    bool finishNumber(CPD_OBJ** ppOut, PD_NUMBER_TOKEN* pToken);

    // The source now reads other bytes: what was learnt about the old ones goes.
    virtual void sourceReplaced() {}

private:
    // A number read in place, not yet passed.
    struct PD_HELD_NUMBER {
        uint32_t nLength; // its bytes after the first
        bool bReal;
        double dValue;    // a real's
        int32_t nValue;   // an integer's
    };
    bool scanHeldNumber(int c, PD_HELD_NUMBER* pNumber);
    bool numberFromHeld(CPD_OBJ** ppOut, int c);
    bool hexFromHeld(CPD_OBJ** ppOut, CPD_OBJECT_KEY* pKey, int c);
    bool literalFromHeld(CPD_OBJ** ppOut, CPD_OBJECT_KEY* pKey);

    // The last literal string in file mode that ran unclosed to the end of the
    // data, from m_pParens->nStart on (see pd_lexer.cpp).
    struct PD_PAREN_RUN;
    void noteUnclosedString(uint32_t nStart);
    bool runsUnclosed(uint32_t nStart);

    std::unique_ptr<PD_BYTE_SOURCE> m_pSource;
    std::unique_ptr<PD_PAREN_RUN> m_pParens;
};
