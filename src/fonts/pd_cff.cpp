/*
 * Extracts from a Compact Font Format program, bare or inside an OpenType file, the string number
 * of each glyph and the string number and glyph that each of the 256 codes selects. Loading a file
 * ends in the in-memory parser, which walks the header and the leading INDEXes in sequence, since
 * each one starts where the one before it ends. The Top DICT then gives the places of the
 * charstrings, charset and encoding. Their order matters: the charstring count sizes the glyph
 * array, the charset fills it, and the encoding is resolved against the filled array.
 */
#include "fonts/pd_cff.h"

#include <cstring>

#include "fonts/pd_glyph_tables.h"
#include "platform/pd_platform.h"

namespace {

// 64 MiB; readFile refuses a larger file before allocating anything for it.
const size_t MAX_PROGRAM_FILE = 64u << 20;
const int MAX_DICT_OPERANDS = 48;

// Big-endian read without a bounds check: callers must have checked that both bytes exist.
uint32_t be16(const uint8_t* p)
{
    return (static_cast<uint32_t>(p[0]) << 8) | p[1];
}

uint32_t be32(const uint8_t* p)
{
    return (be16(p) << 16) | be16(p + 2);
}

// Handles the 1 to 4 byte offsets of an INDEX; bytes 01 02 give 258. With more than 4 bytes the
// leading ones would be shifted out.
uint32_t beN(const uint8_t* p, uint32_t nBytes)
{
    uint32_t v = 0;
    for (uint32_t i = 0; i < nBytes; ++i)
        v = (v << 8) | p[i];
    return v;
}

// An INDEX: its count, where its offsets and data lie, and where it ends.
struct PD_CFF_INDEX
{
    uint32_t nCount;
    // Width of one offset in bytes, 1 to 4, or 0 when the INDEX is empty.
    uint32_t nOffSize;
    size_t nOffsets;  // first offset entry
    size_t nDataBase; // the byte before the data (offsets count from 1)
    size_t nEnd;      // first byte after the INDEX
};

// Example: at nPos 10, a count of 2 with 1-byte offsets puts three offsets at 13 to 15, so
// nDataBase is 15. A last offset of 6 makes nEnd 21, and the data fills bytes 16 to 20.
bool readIndex(const uint8_t* pData, size_t nSize, size_t nPos, PD_CFF_INDEX* pOut)
{
    // The first test keeps the unsigned subtraction from wrapping.
    if (nPos > nSize || nSize - nPos < 2)
        return false;
    pOut->nCount = be16(pData + nPos);
    // An empty INDEX is its two count bytes alone, with no offset size or offsets after them.
    if (pOut->nCount == 0) {
        pOut->nOffSize = 0;
        pOut->nOffsets = pOut->nDataBase = nPos + 2;
        pOut->nEnd = nPos + 2;
        return true;
    }
    if (nSize - nPos < 3)
        return false;
    pOut->nOffSize = pData[nPos + 2];
    if (pOut->nOffSize < 1 || pOut->nOffSize > 4)
        return false;
    pOut->nOffsets = nPos + 3;
    // There is one offset more than there are elements, because the last one marks the end of the
    // data.
    size_t nArray = (static_cast<size_t>(pOut->nCount) + 1) * pOut->nOffSize;
    if (nSize - pOut->nOffsets < nArray)
        return false;
    pOut->nDataBase = pOut->nOffsets + nArray - 1;
    uint32_t nLast = beN(pData + pOut->nOffsets + nArray - pOut->nOffSize, pOut->nOffSize);
    // Offsets count from 1, so a last offset of 1 means no data. This check keeps nEnd within
    // nSize, which indexElement relies on.
    if (nLast < 1 || nSize - pOut->nDataBase < nLast)
        return false;
    pOut->nEnd = pOut->nDataBase + nLast;
    return true;
}

// Bounds of element i of an INDEX read by readIndex.
bool indexElement(const uint8_t* pData, const PD_CFF_INDEX& index, uint32_t i, size_t* pStart, size_t* pStop)
{
    if (i >= index.nCount)
        return false;
    const uint8_t* p = pData + index.nOffsets + static_cast<size_t>(i) * index.nOffSize;
    uint32_t nFrom = beN(p, index.nOffSize);
    uint32_t nTo = beN(p + index.nOffSize, index.nOffSize);
    // readIndex checked only the last offset, so the inner ones are checked here. Equal offsets
    // pass and give an empty element.
    if (nFrom < 1 || nFrom > nTo || index.nDataBase + nTo > index.nEnd)
        return false;
    *pStart = index.nDataBase + nFrom;
    *pStop = index.nDataBase + nTo;
    return true;
}

// The Top DICT entries this reader needs; -1 when absent.
struct PD_CFF_TOP
{
    // 0, 1 and 2 select predefined charsets; larger values are offsets from the start of the
    // program.
    int64_t nCharset;
    int64_t nEncoding;
    int64_t nCharStrings;
    // Set by the ROS operator, which marks a CID-keyed program.
    bool bRos;
};

// Operands come before their operator, so numbers pile up until an operator takes the last one.
// Bytes 139 15 push 0 and then set the charset to 0. Operators not handled here just discard their
// operands.
bool readTopDict(const uint8_t* pData, size_t nStart, size_t nStop, PD_CFF_TOP* pTop)
{
    pTop->nCharset = 0; // the ISOAdobe charset and the standard encoding by default
    pTop->nEncoding = 0;
    pTop->nCharStrings = -1;
    pTop->bRos = false;
    int64_t anOperands[MAX_DICT_OPERANDS];
    int nOperands = 0;
    size_t i = nStart;
    while (i < nStop) {
        uint8_t b0 = pData[i];
        int64_t nValue = 0;
        if (b0 <= 21) {
            uint32_t nOp = b0;
            ++i;
            if (b0 == 12) {
                if (i >= nStop)
                    return false;
                // Two-byte operators are moved above the one-byte range: 12 30 becomes 1230.
                nOp = 1200 + pData[i++];
            }
            // An operator without operands yields -1, which the later offset checks reject.
            int64_t nLast = nOperands > 0 ? anOperands[nOperands - 1] : -1;
            if (nOp == 15)
                pTop->nCharset = nLast;
            else if (nOp == 16)
                pTop->nEncoding = nLast;
            else if (nOp == 17)
                pTop->nCharStrings = nLast;
            else if (nOp == 1230)
                pTop->bRos = true;
            nOperands = 0;
            continue;
        }
        if (b0 == 28) {
            if (nStop - i < 3)
                return false;
            // The cast restores the sign: FF FE becomes -2.
            nValue = static_cast<int16_t>(be16(pData + i + 1));
            i += 3;
        } else if (b0 == 29) {
            if (nStop - i < 5)
                return false;
            nValue = static_cast<int32_t>(be32(pData + i + 1));
            i += 5;
        } else if (b0 == 30) {
            // A real number: nibbles up to the one that ends it. No entry read
            // here is real, so its value does not matter.
            ++i;
            bool bEnd = false;
            while (i < nStop && !bEnd) {
                uint8_t b = pData[i++];
                bEnd = (b >> 4) == 0xF || (b & 0xF) == 0xF;
            }
            if (!bEnd)
                return false;
        } else if (b0 >= 32 && b0 <= 246) {
            // Covers -107 (byte 32) to 107 (byte 246).
            nValue = static_cast<int64_t>(b0) - 139;
            ++i;
        } else if (b0 >= 247 && b0 <= 254) {
            if (nStop - i < 2)
                return false;
            // Continues where the one-byte form stops: 247 0 gives 108, and 254 255 gives -(768 +
            // 255 + 108) = -1131.
            int64_t nMagnitude = (static_cast<int64_t>(b0 >= 251 ? b0 - 251 : b0 - 247) << 8) + pData[i + 1] + 108;
            nValue = b0 >= 251 ? -nMagnitude : nMagnitude;
            i += 2;
        } else {
            return false; // reserved byte
        }
        if (nOperands == MAX_DICT_OPERANDS)
            return false;
        anOperands[nOperands++] = nValue;
    }
    return true;
}

// String number of each code of the standard encoding, from its glyph names.
const uint32_t* standardEncodingSids()
{
    // Kept after the first call, so the name search over all codes is not repeated for each font.
    static uint32_t s_adwSids[256];
    static bool s_bMade = false;
    if (!s_bMade) {
        const PD_BUILTIN_ENCODING& standard = PD_BUILTIN_ENCODINGS[PD_BUILTIN_STANDARD];
        for (uint32_t c = 0; c < 256; ++c) {
            // 0 stays for codes without a glyph name and for names missing from the string list.
            s_adwSids[c] = 0;
            uint16_t wIndex = standard.pGlyphIndex[c];
            if (wIndex == PD_NO_GLYPH || wIndex >= PD_GLYPH_LIST_COUNT)
                continue;
            const char* szName = PD_GLYPH_LIST[wIndex].szName;
            for (uint32_t s = 1; s < PD_SID_COUNT; ++s) {
                if (std::strcmp(PD_SID_NAMES[s], szName) == 0) {
                    s_adwSids[c] = s;
                    break;
                }
            }
        }
        s_bMade = true;
    }
    return s_adwSids;
}

} // namespace

CPD_CFF_READER::CPD_CFF_READER() : m_nGlyphs(0), m_dwMaxSid(0), m_bCidKeyed(false)
{
    clear();
}

CPD_CFF_READER::~CPD_CFF_READER() = default;

// Runs at the start of every read, so no codes or glyphs of an earlier program remain.
void CPD_CFF_READER::clear()
{
    m_pGlyphSids.reset();
    m_nGlyphs = 0;
    m_dwMaxSid = 0;
    m_bCidKeyed = false;
    std::memset(m_adwCodeSid, 0, sizeof(m_adwCodeSid));
    std::memset(m_adwCodeGlyph, 0, sizeof(m_adwCodeGlyph));
}

uint32_t CPD_CFF_READER::glyphSid(uint32_t dwGlyph) const
{
    return dwGlyph < m_nGlyphs && m_pGlyphSids ? m_pGlyphSids[dwGlyph] : 0;
}

// When several glyphs share a string number, the lowest glyph wins. A result of 0 means not found.
uint32_t CPD_CFF_READER::glyphOfSid(uint32_t dwSid) const
{
    // Glyphs the charset left unnamed also hold 0, so searching for 0 could return one of them.
    if (dwSid == 0)
        return 0;
    for (uint32_t g = 1; g < m_nGlyphs; ++g)
        if (m_pGlyphSids[g] == dwSid)
            return g;
    return 0;
}

bool CPD_CFF_READER::readFile(const char* szPath)
{
    clear();
    long long nSize = -1;
    PD_FILE_HANDLE hFile = openFileForRead(szPath, &nSize);
    if (hFile == PD_INVALID_FILE)
        return false;
    bool bOk = false;
    try {
        if (nSize > 0 && static_cast<unsigned long long>(nSize) <= MAX_PROGRAM_FILE) {
            PD_HOST_ARRAY<uint8_t> pData = newHostArray<uint8_t>(static_cast<size_t>(nSize));
            // A short read counts as failure. The results are copied into the reader's own arrays,
            // so the buffer can go afterwards.
            if (readFileAt(hFile, pData.get(), static_cast<size_t>(nSize), 0) == nSize)
                bOk = read(pData.get(), static_cast<size_t>(nSize));
        }
    } catch (...) {
        // The handle has no owner object, so it must be closed before the exception travels on.
        closeFile(hFile);
        throw;
    }
    closeFile(hFile);
    return bOk;
}

bool CPD_CFF_READER::read(const uint8_t* pData, size_t nSize)
{
    clear();
    if (!pData || nSize < 4)
        return false;

    // An OpenType wrapper: the program is its "CFF " table.
    if (std::memcmp(pData, "OTTO", 4) == 0) {
        if (nSize < 12)
            return false;
        uint32_t nTables = be16(pData + 4);
        for (uint32_t i = 0; i < nTables; ++i) {
            // Records of 16 bytes follow the 12-byte header: record 2 starts at 44.
            size_t nRecord = 12 + 16 * static_cast<size_t>(i);
            if (nRecord + 16 > nSize)
                return false;
            if (std::memcmp(pData + nRecord, "CFF ", 4) != 0)
                continue;
            uint32_t nOffset = be32(pData + nRecord + 8);
            uint32_t nLength = be32(pData + nRecord + 12);
            if (nOffset > nSize || nSize - nOffset < nLength)
                return false;
            // Offsets inside the program count from its own start, hence the shifted pointer.
            return read(pData + nOffset, nLength);
        }
        return false;
    }

    uint8_t nMajor = pData[0];
    uint8_t nHeaderSize = pData[2];
    if (nMajor != 1 || nHeaderSize < 4 || nHeaderSize > nSize)
        return false;

    PD_CFF_INDEX names, tops, strings;
    if (!readIndex(pData, nSize, nHeaderSize, &names) || !readIndex(pData, nSize, names.nEnd, &tops) ||
        !readIndex(pData, nSize, tops.nEnd, &strings))
        return false;
    size_t nTopStart, nTopStop;
    if (!indexElement(pData, tops, 0, &nTopStart, &nTopStop))
        return false;
    PD_CFF_TOP top;
    if (!readTopDict(pData, nTopStart, nTopStop, &top))
        return false;
    // In a CID-keyed program the charset holds CIDs, so the glyph array then carries those instead
    // of string numbers.
    m_bCidKeyed = top.bRos;

    PD_CFF_INDEX charStrings;
    if (top.nCharStrings <= 0 || static_cast<uint64_t>(top.nCharStrings) >= nSize ||
        !readIndex(pData, nSize, static_cast<size_t>(top.nCharStrings), &charStrings) || charStrings.nCount == 0)
        return false;
    // Zeroed because the charset may leave glyphs untouched, and 0 stands for no name.
    m_pGlyphSids = newZeroedHostArray<uint16_t>(charStrings.nCount);
    m_nGlyphs = charStrings.nCount;

    if (!readCharset(pData, nSize, top.nCharset)) {
        clear();
        return false;
    }
    for (uint32_t g = 0; g < m_nGlyphs; ++g)
        if (m_pGlyphSids[g] > m_dwMaxSid)
            m_dwMaxSid = m_pGlyphSids[g];
    // A CID-keyed program has no encoding of its own.
    if (!m_bCidKeyed && !readEncoding(pData, nSize, top.nEncoding)) {
        clear();
        return false;
    }
    return true;
}

bool CPD_CFF_READER::readCharset(const uint8_t* pData, size_t nSize, int64_t nOffset)
{
    if (nOffset == 0) {
        // ISOAdobe: glyph g is string g, for the strings 0 to 228.
        for (uint32_t g = 0; g < m_nGlyphs && g <= 228; ++g)
            m_pGlyphSids[g] = static_cast<uint16_t>(g);
        return true;
    }
    if (nOffset == 1 || nOffset == 2)
        return true; // the expert charsets: no string numbers are known for them
    if (nOffset < 0 || static_cast<uint64_t>(nOffset) >= nSize)
        return false;
    size_t i = static_cast<size_t>(nOffset);
    uint8_t nFormat = pData[i++];
    uint32_t g = 1; // glyph 0 is always .notdef, string 0
    if (nFormat == 0) {
        for (; g < m_nGlyphs; ++g, i += 2) {
            if (nSize - i < 2)
                return false;
            m_pGlyphSids[g] = static_cast<uint16_t>(be16(pData + i));
        }
        return true;
    }
    if (nFormat != 1 && nFormat != 2)
        return false;
    // A range is a first string number and a count of those that follow, one byte wide in format 1
    // and two in format 2.
    size_t nRange = nFormat == 1 ? 3 : 4;
    while (g < m_nGlyphs) {
        if (nSize - i < nRange)
            return false;
        uint32_t nFirst = be16(pData + i);
        uint32_t nLeft = nFormat == 1 ? pData[i + 2] : be16(pData + i + 2);
        i += nRange;
        // The count excludes the first: 34 with 2 left names three glyphs 34, 35 and 36. The glyph
        // bound cuts off an overlong last range.
        for (uint32_t k = 0; k <= nLeft && g < m_nGlyphs; ++k, ++g)
            m_pGlyphSids[g] = static_cast<uint16_t>(nFirst + k);
    }
    return true;
}

bool CPD_CFF_READER::readEncoding(const uint8_t* pData, size_t nSize, int64_t nOffset)
{
    if (nOffset == 0) {
        const uint32_t* pSids = standardEncodingSids();
        // A code keeps its string number even when the font lacks that glyph; its glyph is then 0.
        for (uint32_t c = 0; c < 256; ++c) {
            m_adwCodeSid[c] = pSids[c];
            m_adwCodeGlyph[c] = glyphOfSid(pSids[c]);
        }
        return true;
    }
    if (nOffset == 1)
        return true; // the expert encoding: no code is known
    if (nOffset < 0 || static_cast<uint64_t>(nOffset) >= nSize || nSize - static_cast<size_t>(nOffset) < 2)
        return false;
    size_t i = static_cast<size_t>(nOffset);
    uint8_t nFormat = pData[i];
    uint32_t nCount = pData[i + 1];
    i += 2;
    // The low seven bits are the format and the top bit announces supplements: 0x81 is format 1
    // with supplements.
    if ((nFormat & 0x7F) == 0) {
        if (nSize - i < nCount)
            return false;
        for (uint32_t k = 0; k < nCount; ++k) {
            // Glyphs are implied by position and start at 1, since .notdef is not listed.
            uint32_t g = k + 1;
            uint8_t c = pData[i + k];
            if (g < m_nGlyphs) {
                m_adwCodeGlyph[c] = g;
                m_adwCodeSid[c] = m_pGlyphSids[g];
            }
        }
        i += nCount;
    } else if ((nFormat & 0x7F) == 1) {
        if (nSize - i < 2 * static_cast<size_t>(nCount))
            return false;
        uint32_t g = 1;
        for (uint32_t r = 0; r < nCount; ++r) {
            uint32_t nFirst = pData[i + 2 * r];
            uint32_t nLeft = pData[i + 2 * r + 1];
            // First code 65 with 2 left maps codes 65, 66 and 67 to the next three glyphs.
            for (uint32_t c = nFirst; c <= nFirst + nLeft && c < 256; ++c, ++g) {
                if (g < m_nGlyphs) {
                    m_adwCodeGlyph[c] = g;
                    m_adwCodeSid[c] = m_pGlyphSids[g];
                }
            }
        }
        i += 2 * static_cast<size_t>(nCount);
    } else {
        return false;
    }
    if (nFormat & 0x80) {
        // Supplements: more codes for glyphs already in the charset, by string number.
        if (nSize - i < 1)
            return false;
        uint32_t nSups = pData[i++];
        if (nSize - i < 3 * static_cast<size_t>(nSups))
            return false;
        // Each supplement is a code byte and a two-byte string number, and replaces what the main
        // encoding gave that code.
        for (uint32_t k = 0; k < nSups; ++k, i += 3) {
            uint8_t c = pData[i];
            uint32_t dwSid = be16(pData + i + 1);
            m_adwCodeSid[c] = dwSid;
            m_adwCodeGlyph[c] = glyphOfSid(dwSid);
        }
    }
    return true;
}
