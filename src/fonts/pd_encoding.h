#pragma once

#include <cstdint>

#include "fonts/pd_glyph_tables.h"

// What a character code of one font means. Encoding objects are immutable
// once made (apart from one rebase right after construction) and own no
// memory besides themselves.
class PD_ENCODING
{
public:
    // Unicode value of a code, 0 for none.
    virtual uint16_t unicodeOf(uint32_t dwCode) const = 0;
    // A code with that Unicode value, 0 for none.
    virtual uint32_t codeOf(uint16_t wUnicode) const = 0;
    // Length of one code in a shown string (1 or 2, most significant byte first).
    virtual uint32_t bytesPerCode() const = 0;
    // Glyph name of a code, or null.
    virtual const char* glyphNameOf(uint32_t dwCode) const = 0;
    // Virtual so that an owner may delete any encoding through this interface.
    virtual ~PD_ENCODING() = default;
};

// The built-in table named szName ("StandardEncoding", "MacRomanEncoding",
// "WinAnsiEncoding", "MacExpertEncoding"), compared byte for byte. False for
// any other name; the Symbol table has no PDF name.
bool builtinEncodingByName(const char* szName, PdBuiltinEncoding* pEncoding);

// One of the built-in 256-code tables.
class PD_ENC_NAMED : public PD_ENCODING
{
public:
    explicit PD_ENC_NAMED(PdBuiltinEncoding nTable);

    uint16_t unicodeOf(uint32_t dwCode) const override;
    uint32_t codeOf(uint16_t wUnicode) const override;
    uint32_t bytesPerCode() const override;
    const char* glyphNameOf(uint32_t dwCode) const override;

    PdBuiltinEncoding table() const { return m_nTable; }

private:
    PdBuiltinEncoding m_nTable;
    const uint16_t* m_pUnicode;
    uint32_t m_dwPairCount;
    const PD_CODE_PAIR* m_pPairs;
};

// 256 codes with a glyph name each (or none); the names point into the glyph list.
class PD_ENC_GLYPHS : public PD_ENCODING
{
public:
    // szNames: one glyph name per code, null allowed. A name not in the glyph
    // list, or no name, leaves the code without a name and with WinAnsi's value.
    explicit PD_ENC_GLYPHS(const char* const szNames[256]);

    uint16_t unicodeOf(uint32_t dwCode) const override;
    uint32_t codeOf(uint16_t wUnicode) const override;
    uint32_t bytesPerCode() const override;
    const char* glyphNameOf(uint32_t dwCode) const override;

protected:
    PD_ENC_GLYPHS();
    // Rebuilds the reverse pairs from m_wUnicode.
    void buildReversePairs();

    uint16_t m_wUnicode[256];
    const char* m_pszNames[256];
    uint32_t m_dwPairCount;
    PD_CODE_PAIR m_pairs[256];
};

// The CFF standard strings: a code is a string number.
class PD_ENC_SID : public PD_ENCODING
{
public:
    PD_ENC_SID();

    uint16_t unicodeOf(uint32_t dwCode) const override;
    uint32_t codeOf(uint16_t wUnicode) const override;
    uint32_t bytesPerCode() const override;
    const char* glyphNameOf(uint32_t dwCode) const override;

private:
    const uint16_t* m_pUnicode;
    uint32_t m_dwPairCount;
    const PD_SID_PAIR* m_pPairs;
    uint32_t m_dwCodeLength;
};

// Two-byte codes that are their own Unicode values.
class PD_ENC_IDENTITY : public PD_ENCODING
{
public:
    uint16_t unicodeOf(uint32_t dwCode) const override;
    uint32_t codeOf(uint16_t wUnicode) const override;
    uint32_t bytesPerCode() const override;
    const char* glyphNameOf(uint32_t dwCode) const override;
};
