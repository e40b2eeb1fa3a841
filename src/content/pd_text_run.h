#pragma once

#include <cstdint>
#include <vector>

#include "fonts/pd_encoding.h"
#include "fonts/pd_font.h"

// The string being shown, the current font of a page and the glyph box of the
// code last measured. A string is read code by code: a code is bytesPerCode
// bytes of the string (big-endian when 2), and a trailing odd byte is paired
// with the zero byte kept after the copy. An encoding whose codes have
// several lengths (a CMap's) says where each code ends.
class PD_TEXT_RUN {
public:
    // Status of glyphBox besides the font statuses.
    enum { BOX_NO_OUTLINE = PD_GLYPH_NO_OUTLINE, BOX_NO_STRING = 14 };

    PD_TEXT_RUN();
    PD_TEXT_RUN(const PD_TEXT_RUN&) = delete;
    PD_TEXT_RUN& operator=(const PD_TEXT_RUN&) = delete;

    // Copies the string (zero bytes after it, enough for the longest code)
    // and rewinds the code cursor. The copy's buffer is reused from string to
    // string.
    void setString(const uint8_t* pBytes, uint32_t nLength);
    // The next code's index: -2 without a font, -3 when the font has no
    // encoding object, -1 after the last code.
    int32_t nextCode()
    {
        if (!m_pFont)
            return -2;
        if (!m_pFont->encoding())
            return -3;
        if (bytesPerCode() == 0)
            return nextVariableCode();
        uint64_t nNext = uint64_t(int64_t(m_nIndex) + 1);
        if (!m_pBytes || nNext * bytesPerCode() >= m_nLength || nNext > INT32_MAX)
            return -1;
        m_nIndex = int32_t(nNext);
        return m_nIndex;
    }
    // Advance of code i in units of the font size.
    PD_ADVANCE advanceOf(int32_t i);
    // The vertical metrics of code i (for a vertical font).
    PD_VERTICAL_METRICS verticalOf(int32_t i);
    // The Unicode values of code i: the ToUnicode entry when the font has
    // one for the code, else the encoding's one value (0 for none). Returns the
    // count; *ppValues points at them until the next call.
    uint32_t valuesOf(int32_t i, const uint16_t** ppValues);
    // The value used when code i's own has no host code: the WinAnsi value of
    // the string's byte i for one-byte codes (or without a font), else the code.
    uint16_t fallbackOf(int32_t i);
    // Fills m_box for code i: 0, or the font's status; the box is zero whenever
    // the glyph has none.
    uint32_t glyphBox(int32_t i);

    // The code i as a number (big-endian for two-byte codes).
    uint32_t codeAt(int32_t i) const
    {
        if (bytesPerCode() == 0)
            return variableCodeAt(i);
        const uint8_t* p = codeBytes(i);
        return bytesPerCode() == 2 ? (uint32_t(p[0]) << 8) | p[1] : p[0];
    }

    PD_HOST_ARRAY<uint8_t> m_pBytes; // copy of the string, then PADDING zero bytes; null before the first
    CPD_FONT* m_pFont;      // the current font, borrowed; null for none
    PD_GLYPH_BOX m_box;     // left, height, width, top in font-size units
    int32_t m_nIndex;       // current code, -1 before the first
    uint32_t m_nLength;     // bytes of the string, without the two zero bytes
    uint32_t m_nSingle;     // values an encoding gives for a code: always 1
    uint16_t m_wValue;      // room for that one value
    PD_ENC_NAMED m_winAnsi; // for fallback values

    // The font's memo of codes (made on first use), or null when the font has
    // no encoding or no string is set. A code the memo knows in full needs
    // none of the calls above.
    PD_CODE_MEMO* memo();

private:
    // Zeros after the copy: a font reads a code at the last byte with as
    // many bytes as the longest code.
    enum { PADDING = PD_MAX_CODE_BYTES };

    // Asked for every code: the font keeps it with its encoding (0 for codes
    // of several lengths).
    uint32_t bytesPerCode() const { return m_pFont ? m_pFont->m_pdfDesc.codeBytes : 1; }
    const uint8_t* codeBytes(int32_t i) const
    {
        if (bytesPerCode() == 0)
            return uint32_t(i) < m_codeStarts.size() ? m_pBytes.get() + m_codeStarts[i] : m_pBytes.get();
        return m_pBytes.get() + uint32_t(i) * bytesPerCode();
    }
    // The cursor and the code value where codes have several lengths.
    int32_t nextVariableCode();
    uint32_t variableCodeAt(int32_t i) const;
    uint32_t codeLengthAt(int32_t i) const
    {
        return uint32_t(i) < m_codeLengths.size() ? m_codeLengths[i] : 1;
    }

    uint32_t m_nRoom; // bytes allocated for m_pBytes
    // Where codes have several lengths: the start and length of each code
    // read so far in the string.
    std::vector<uint32_t> m_codeStarts;
    std::vector<uint8_t> m_codeLengths;
};
