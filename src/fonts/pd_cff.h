#pragma once
// A small reader of the compact font format tables a simple font needs when
// FreeType offers no character map for the program: the standard string
// number of each glyph (the charset) and of each code (the built-in
// encoding). Every offset and count is checked against the program's size.

#include <cstddef>
#include <cstdint>

#include "base/pd_host_memory.h"

class CPD_CFF_READER
{
public:
    CPD_CFF_READER();
    ~CPD_CFF_READER();
    CPD_CFF_READER(const CPD_CFF_READER&) = delete;
    CPD_CFF_READER& operator=(const CPD_CFF_READER&) = delete;

    // Reads the header, the Name, Top DICT and String INDEXes, the charset and
    // the encoding of the first font of the program (bare, or the "CFF " table
    // of an OpenType file). The data is only read during the call. False when
    // the program is malformed; the reader then answers as an empty one.
    // Throws the no-memory status when the host allocator fails.
    bool read(const uint8_t* pData, size_t nSize);
    // The same for a program file (at most 64 MiB are read).
    bool readFile(const char* szPath);

    // Number of glyphs (entries of the CharStrings INDEX).
    uint32_t glyphCount() const { return m_nGlyphs; }
    // String number of a glyph (a CID in a CID-keyed font); 0 beyond the charset.
    uint32_t glyphSid(uint32_t dwGlyph) const;
    // The largest string number of the charset.
    uint32_t maxSid() const { return m_dwMaxSid; }
    // Built-in encoding: the string number and the glyph of a code, 0 for none.
    uint32_t codeSid(uint32_t dwCode) const { return dwCode < 256 ? m_adwCodeSid[dwCode] : 0; }
    uint32_t codeGlyph(uint32_t dwCode) const { return dwCode < 256 ? m_adwCodeGlyph[dwCode] : 0; }
    // The Top DICT names a registry, ordering and supplement.
    bool isCidKeyed() const { return m_bCidKeyed; }

private:
    void clear();
    bool readCharset(const uint8_t* pData, size_t nSize, int64_t nOffset);
    bool readEncoding(const uint8_t* pData, size_t nSize, int64_t nOffset);
    // First glyph (from 1) with that string number, 0 for none.
    uint32_t glyphOfSid(uint32_t dwSid) const;

    uint32_t m_nGlyphs;
    PD_HOST_ARRAY<uint16_t> m_pGlyphSids; // m_nGlyphs entries
    uint32_t m_dwMaxSid;
    uint32_t m_adwCodeSid[256];
    uint32_t m_adwCodeGlyph[256];
    bool m_bCidKeyed;
};
