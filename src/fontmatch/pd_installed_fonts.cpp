/*
 * Builds the table of installed TrueType fonts that matching works on, reading from the files just
 * what that needs. initSysFonts finds and sorts the files, allocates the parallel arrays of
 * g_sysFonts and fills one slot per file; a file that fails a check keeps its slot but is marked
 * unusable. Glyph measures wait for sysFontMetrics, which opens the file again when a match first
 * measures the entry. The reader needs its calls in order: open, checkTables, then the read
 * methods, with readCmap ahead of readGlyphBoxes. freeSysFonts releases the arrays, after which
 * the table can be built anew.
 */
#include "fontmatch/pd_installed_fonts.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "fontmatch/pd_font_names.h"
#include "objects/pd_pool.h"
#include "velmor/kelvane.h"

// The arrays are parallel: index i means the same font file in each of them. A null pFonts means
// that no table is built, which is what initSysFonts tests.
PD_SYSFONT_TABLE g_sysFonts = {0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
// Either empty or ending in '/', so a path is made by appending an entry's relative file name to
// it.
char g_szFontsDir[PD_FONTS_DIR_SIZE];

namespace {

const int MAX_FONTS = 32767;     // the count is a signed 16-bit value
const int MAX_SCAN_DEPTH = 16;   // guards against directory link cycles

// Packs four characters with the first in the highest byte, the order in which be32 reads a tag
// from the file, so the two compare as plain integers.
constexpr uint32_t tag(char a, char b, char c, char d)
{
    return (uint32_t(uint8_t(a)) << 24) | (uint32_t(uint8_t(b)) << 16) | (uint32_t(uint8_t(c)) << 8) |
           uint32_t(uint8_t(d));
}

const uint32_t TAG_CMAP = tag('c', 'm', 'a', 'p');
const uint32_t TAG_HEAD = tag('h', 'e', 'a', 'd');
const uint32_t TAG_HHEA = tag('h', 'h', 'e', 'a');
const uint32_t TAG_HMTX = tag('h', 'm', 't', 'x');
const uint32_t TAG_LOCA = tag('l', 'o', 'c', 'a');
const uint32_t TAG_GLYF = tag('g', 'l', 'y', 'f');
const uint32_t TAG_NAME = tag('n', 'a', 'm', 'e');
const uint32_t TAG_OS2 = tag('O', 'S', '/', '2');

// A file lacking one of these, or holding it with length zero, is refused by checkTables. The
// hinting tables fpgm, cvt and prep are among them, so a font without hinting programs does not
// enter matching.
const uint32_t g_requiredTables[] = {
    TAG_CMAP, tag('f', 'p', 'g', 'm'), tag('c', 'v', 't', ' '), TAG_GLYF, TAG_HEAD,
    TAG_HHEA, TAG_HMTX, TAG_LOCA, tag('m', 'a', 'x', 'p'), TAG_NAME,
    tag('p', 'o', 's', 't'), tag('p', 'r', 'e', 'p'), TAG_OS2,
};

uint16_t be16(const uint8_t* p)
{
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

uint32_t be32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// The inverse of sampleSlotOf: slots 0 to 9 are digits, 10 to 35 capitals, 36 to 61 small letters.
// Slot 36 gives 'a', and sampleSlotOf('a') gives 36. The two must change together, since PDF
// widths and font widths are compared slot by slot.
char glyphCharacter(int i)
{
    if (i < 10)
        return static_cast<char>('0' + i);
    if (i < 36)
        return static_cast<char>('A' + i - 10);
    return static_cast<char>('a' + i - 36);
}

bool endsWithTtf(const std::string& strName)
{
    if (strName.size() < 4)
        return false;
    // Setting bit 0x20 turns an ASCII capital into its small letter ('T' is 0x54, 0x74 with the
    // bit), so ".TTF" and ".Ttf" pass as well.
    const char* szEnd = strName.c_str() + strName.size() - 4;
    // The fonts folder's pattern "*.ttf" matches regardless of case.
    return szEnd[0] == '.' && (szEnd[1] | 0x20) == 't' && (szEnd[2] | 0x20) == 't' && (szEnd[3] | 0x20) == 'f';
}

// Relative paths of the font files under szDir + strPrefix.
void collectFonts(const std::string& strRoot, const std::string& strPrefix, int nDepth,
                  std::vector<std::string>& files)
{
    std::vector<PD_DIR_ENTRY> entries;
    // A directory that cannot be listed adds nothing and does not stop the scan of the others.
    if (!listDirectory((strRoot + strPrefix).c_str(), entries))
        return;
    for (const PD_DIR_ENTRY& entry : entries) {
        // The path stays relative to the root because it is stored as the entry's fileName and
        // joined to g_szFontsDir whenever the file or its path is needed.
        std::string strRelative = strPrefix + entry.strName;
        if (entry.bIsDirectory) {
            // A folder named like a font is neither a font nor searched.
            if (!endsWithTtf(entry.strName) && nDepth < MAX_SCAN_DEPTH)
                collectFonts(strRoot, strRelative + "/", nDepth + 1, files);
        } else if (endsWithTtf(entry.strName)) {
            files.push_back(strRelative);
        }
    }
}

void* allocateZeroed(size_t nSize)
{
    // The allocator takes a 32-bit size; without this test the cast below would cut a larger one
    // and return too small a block.
    if (nSize > 0xFFFFFFFFu)
        pdThrowNoMemory();
    void* p = KlvAllocate(0, static_cast<uint32_t>(nSize));
    if (!p)
        pdThrowNoMemory();
    // The readers rely on the zeros: readOs2 and readNames set flags to 1 but do not clear them,
    // and a name that is not found has to remain an empty string.
    std::memset(p, 0, nSize);
    return p;
}

void copySlot(char* szSlot, size_t nSize, const std::string& strText)
{
    // Text too long for the slot is cut to leave room for the terminator. nSize must be at least
    // 1, or nSize - 1 would wrap around.
    size_t nLen = std::min(strText.size(), nSize - 1);
    std::memcpy(szSlot, strText.data(), nLen);
    szSlot[nLen] = 0;
}

void computeFontsDir()
{
    // The environment variable takes precedence; unset or empty, it gives way to the default
    // directory. The directory must not be empty below, where its last character is looked at.
    const char* szDir = environmentValue("VELMOR_FONTS_DIR");
    if (!szDir || !szDir[0])
        szDir = PD_DEFAULT_FONTS_DIR;
    size_t nLen = std::strlen(szDir);
    bool bSlash = szDir[nLen - 1] == '/';
    // A directory too long for the buffer leaves it empty: no fonts are found.
    if (nLen + (bSlash ? 0 : 1) >= static_cast<size_t>(PD_FONTS_DIR_SIZE)) {
        g_szFontsDir[0] = 0;
        return;
    }
    std::memcpy(g_szFontsDir, szDir, nLen);
    if (!bSlash)
        g_szFontsDir[nLen++] = '/';
    g_szFontsDir[nLen] = 0;
}

// Takes an entry out of matching without moving the others, so the indices of the parallel arrays
// stay aligned. Clearing the metrics also clears pending, so sysFontMetrics will not open the
// file. The file name is left in place.
void makeUnusable(int i)
{
    PD_SYSFONT& font = g_sysFonts.pFonts[i];
    font = PD_SYSFONT();
    font.index = PD_SYSFONT_UNUSABLE;
    g_sysFonts.psName[i][0] = 0;
    g_sysFonts.fullName[i][0] = 0;
    g_sysFonts.family[i][0] = 0;
    g_sysFonts.subfamily[i][0] = 0;
    std::memset(&g_sysFonts.pMetrics[i], 0, sizeof(PD_SYSFONT_METRICS));
}

void readEntry(int i, const std::string& strRelative)
{
    PD_SYSFONT& font = g_sysFonts.pFonts[i];
    // A name cut to its slot would not lead back to the file.
    if (strRelative.size() >= static_cast<size_t>(PD_SYSFONT_NAME_SIZE)) {
        makeUnusable(i);
        return;
    }
    CPD_TRUETYPE_READER reader;
    std::string strPath = std::string(g_szFontsDir) + strRelative;
    // The order matters: checkTables fills the table list that readOs2 looks in. readOs2 may have
    // set some fields before it fails, and makeUnusable wipes them.
    if (!reader.open(strPath.c_str()) || !reader.checkTables() || !reader.readOs2(font)) {
        makeUnusable(i);
        return;
    }
    // The result is not tested: a font whose names cannot be read stays usable by its style and
    // widths, with empty name slots.
    reader.readNames(font, g_sysFonts.family[i], g_sysFonts.subfamily[i], g_sysFonts.fullName[i],
                     g_sysFonts.psName[i]);
    // Among monospaced typefaces PANOSE does not tell slab serifs from none
    // (Liberation Mono claims the serif style of Courier New): the name does.
    const uint8_t PANOSE_LATIN_TEXT = 2, PANOSE_MONOSPACED = 9;
    // This has to follow readNames, which can set the serif flag from the PostScript name and
    // would otherwise undo the correction.
    if (font.panose[0] == PANOSE_LATIN_TEXT && font.panose[3] == PANOSE_MONOSPACED &&
        !isSlabMonospace(g_sysFonts.psName[i]))
        font.serif = 0;
    if (!reader.hasUnicodeMap()) {
        makeUnusable(i);
        return;
    }
    // The glyph boxes were most of the bytes read at each start, for the few
    // entries a match ever measures.
    g_sysFonts.pMetrics[i].pending = 1;
}

} // namespace

// ---------------------------------------------------------------------------
// CPD_TRUETYPE_READER

CPD_TRUETYPE_READER::CPD_TRUETYPE_READER()
    : m_hFile(PD_INVALID_FILE), m_nFileSize(0), m_dwSubtable(0), m_wSegCountX2(0), m_bFormat4(false)
{
}

CPD_TRUETYPE_READER::~CPD_TRUETYPE_READER()
{
    close();
}

bool CPD_TRUETYPE_READER::open(const char* szPath)
{
    // Dropping the previous file and its tables first lets one reader be used for several files in
    // turn.
    close();
    long long nSize = -1;
    m_hFile = openFileForRead(szPath, &nSize);
    if (m_hFile == PD_INVALID_FILE)
        return false;
    if (nSize < 0) {
        close();
        return false;
    }
    // The size bounds every later read, so it is set only once the file is known to be open with a
    // valid size.
    m_nFileSize = static_cast<uint64_t>(nSize);
    return true;
}

// Also resets what was parsed, so that findTable finds nothing and cmapLookup maps nothing until
// another file is read. closeFile is called with PD_INVALID_FILE too, when no file was open.
void CPD_TRUETYPE_READER::close()
{
    closeFile(m_hFile);
    m_hFile = PD_INVALID_FILE;
    m_nFileSize = 0;
    m_tables.clear();
    m_cmap.clear();
    m_dwSubtable = 0;
    m_wSegCountX2 = 0;
    m_bFormat4 = false;
}

bool CPD_TRUETYPE_READER::readAt(uint64_t nOffset, void* pBuffer, uint32_t nCount) const
{
    // Comparing nCount with what remains after nOffset, rather than adding the two, keeps a huge
    // offset from overflowing the test. A read that brings fewer bytes than asked counts as a
    // failure.
    if (m_hFile == PD_INVALID_FILE || nOffset > m_nFileSize || nCount > m_nFileSize - nOffset)
        return false;
    return readFileAt(m_hFile, pBuffer, nCount, nOffset) == static_cast<long long>(nCount);
}

bool CPD_TRUETYPE_READER::checkTables()
{
    m_tables.clear();
    // One read brings the offset table and, for up to 63 tables, the directory.
    uint8_t start[1024];
    uint32_t nStart = static_cast<uint32_t>(std::min<uint64_t>(m_nFileSize, sizeof start));
    if (nStart < 12 || !readAt(0, start, nStart))
        return false;
    uint16_t wNumTables = be16(start + 4);
    uint16_t wEntrySelector = be16(start + 8);
    // The selector is limited before it is used as a shift count, because shifting a 32-bit value
    // by 32 or more is undefined.
    if (wNumTables < 1 || wEntrySelector > 15)
        return false;
    uint32_t dwPower = 1u << wEntrySelector;
    // The selector must be the base-2 logarithm of the table count, rounded down: 19 tables need
    // 4, since 16 <= 19 < 32. This turns away most files that merely carry the right extension.
    if (!(dwPower <= wNumTables && wNumTables < 2 * dwPower))
        return false;
    uint32_t dwDirectory = uint32_t(wNumTables) * 16;
    const uint8_t* pDirectory = start + 12;
    std::vector<uint8_t> directory;
    // With 64 tables the directory ends at byte 12 + 1024 = 1036, past the first read, and is read
    // again whole. In a file shorter than its directory that read fails.
    if (12 + dwDirectory > nStart) {
        directory.resize(dwDirectory);
        if (!readAt(12, directory.data(), dwDirectory))
            return false;
        pDirectory = directory.data();
    }
    m_tables.resize(wNumTables);
    for (uint16_t i = 0; i < wNumTables; ++i) {
        const uint8_t* p = pDirectory + size_t(i) * 16;
        m_tables[i].dwTag = be32(p);
        m_tables[i].dwOffset = be32(p + 8);
        m_tables[i].dwLength = be32(p + 12);
    }
    // Only presence and a length above zero are checked here. Whether a table lies inside the file
    // is left to tableInFile and readAt when its bytes are wanted.
    for (uint32_t dwRequired : g_requiredTables) {
        uint32_t dwOffset, dwLength;
        if (!findTable(dwRequired, dwOffset, dwLength))
            return false;
    }
    return true;
}

// Takes the first record of that tag that is not empty. The output values are left untouched when
// there is none.
bool CPD_TRUETYPE_READER::findTable(uint32_t dwTag, uint32_t& dwOffset, uint32_t& dwLength) const
{
    for (const PD_TABLE_RECORD& record : m_tables) {
        if (record.dwTag == dwTag && record.dwLength > 0) {
            dwOffset = record.dwOffset;
            dwLength = record.dwLength;
            return true;
        }
    }
    return false;
}

bool CPD_TRUETYPE_READER::tableInFile(uint32_t dwTag, uint32_t& dwOffset, uint32_t& dwLength) const
{
    // A table reaching past the end of the file is damaged; its length is never trusted beyond it.
    return findTable(dwTag, dwOffset, dwLength) && dwOffset <= m_nFileSize && dwLength <= m_nFileSize - dwOffset;
}

bool CPD_TRUETYPE_READER::readTable(uint32_t dwTag, PD_TABLE_DATA& data) const
{
    data.clear();
    uint32_t dwOffset, dwLength;
    if (!tableInFile(dwTag, dwOffset, dwLength))
        return false;
    // The allocation can be no larger than the file, because tableInFile has already checked the
    // length against it.
    data.pBytes.reset(new uint8_t[dwLength ? dwLength : 1]);
    data.nSize = dwLength;
    if (!readAt(dwOffset, data.pBytes.get(), dwLength)) {
        data.clear();
        return false;
    }
    return true;
}

// Fills the weight, width and style fields from the OS/2 table. The result also depends on the
// declared character ranges, tested after the fields are set, so on false the caller must discard
// the entry, as readEntry does.
bool CPD_TRUETYPE_READER::readOs2(PD_SYSFONT& font)
{
    PD_TABLE_DATA os2;
    // fsSelection ends at byte 64; a shorter table cannot be judged.
    if (!readTable(TAG_OS2, os2) || os2.size() < 64)
        return false;
    font.weightClass = be16(os2.data() + 4);
    font.widthClass = be16(os2.data() + 6);
    std::memcpy(font.panose, os2.data() + 32, sizeof font.panose);
    if (font.panose[0] == 3)
        font.script = 1;
    uint8_t bSerifStyle = font.panose[1];
    // These four PANOSE values leave the serif flag alone: 0 gives no information and 11 to 13 are
    // sans serif shapes. A value of 2, for example, sets the flag.
    if (bSerifStyle != 0 && bSerifStyle != 11 && bSerifStyle != 12 && bSerifStyle != 13)
        font.serif = 1;
    uint16_t wSelection = be16(os2.data() + 62);
    if (wSelection & 0x01)
        font.italic = 1;
    if (wSelection & 0x20)
        font.bold = 1;
    uint32_t dwRange1 = be32(os2.data() + 42);
    uint32_t dwRange2 = be32(os2.data() + 46);
    uint32_t dwRange3 = be32(os2.data() + 50);
    uint32_t dwRange4 = be32(os2.data() + 54);
    return (dwRange1 & 0xF0) != 0 || (dwRange1 | dwRange2 | dwRange3 | dwRange4) == 0;
}

// Copies the Windows names into the caller's slots in two steps: first the records worth reading
// are collected and bounded, then one need() call brings in their text. Slots without a record are
// left as they were. Style words in a PostScript name can add flags to the font but do not take
// any away.
bool CPD_TRUETYPE_READER::readNames(PD_SYSFONT& font, char* szFamily, char* szSubfamily, char* szFullName,
                                    char* szPsName)
{
    uint32_t dwOffset, dwSize;
    if (!tableInFile(TAG_NAME, dwOffset, dwSize) || dwSize < 6)
        return false;
    // The records and names of common fonts lie in their first 2 KB.
    PD_TABLE_PREFIX names(*this, dwOffset, dwSize, 2048);
    if (!names.need(6))
        return false;
    uint16_t wCount = be16(names.data() + 2);
    uint32_t dwStrings = be16(names.data() + 4);
    // Limiting the end to dwSize keeps a table with an overstated record count readable as far as
    // it goes; the loop below stops at the first record that does not fit. With 100 records the
    // end is 6 + 1200 = 1206, inside the first 2048 bytes, so nothing more is read.
    if (!names.need(std::min<uint64_t>(dwSize, 6 + uint64_t(wCount) * 12)))
        return false;

    struct PD_NAME_REF {
        uint16_t wNameId;
        uint32_t dwStart;
        uint32_t dwLength;
    };
    std::vector<PD_NAME_REF> refs;
    // Indexed by name id, up to 6. It holds the position in refs plus one, so that 0 can mean that
    // no record of this id was seen.
    size_t nLast[7] = {0, 0, 0, 0, 0, 0, 0};
    for (uint32_t i = 0; i < wCount; ++i) {
        size_t nRecord = 6 + size_t(i) * 12;
        if (nRecord + 12 > dwSize)
            break;
        const uint8_t* p = names.data() + nRecord;
        if (be16(p) != 3)
            continue;
        uint16_t wNameId = be16(p + 6);
        if (wNameId != 1 && wNameId != 2 && wNameId != 4 && wNameId != 6)
            continue; // long texts such as the licence are never looked at
        uint32_t dwLength = be16(p + 8);
        uint32_t dwStart = dwStrings + be16(p + 10);
        // A record whose text leaves the table is skipped before it reaches refs, so the copying
        // loop needs no further bounds test and nLast cannot point at an unreadable name.
        if (dwStart > dwSize || dwLength > dwSize - dwStart)
            continue;
        refs.push_back({wNameId, dwStart, dwLength});
        nLast[wNameId] = refs.size();
    }
    // A later record replaces an earlier one's name, so only the last of names
    // 1, 2 and 4 is read; every PostScript name adds its style words.
    auto wanted = [&](size_t k) { return refs[k].wNameId == 6 || nLast[refs[k].wNameId] == k + 1; };
    uint64_t nEnd = 0;
    for (size_t k = 0; k < refs.size(); ++k) {
        if (wanted(k))
            nEnd = std::max<uint64_t>(nEnd, uint64_t(refs[k].dwStart) + refs[k].dwLength);
    }
    if (!names.need(nEnd))
        return false;
    for (size_t k = 0; k < refs.size(); ++k) {
        if (!wanted(k))
            continue;
        const PD_NAME_REF& ref = refs[k];
        std::string strText;
        // The text is big-endian UTF-16 and only the low byte of each unit is kept: 00 41 becomes
        // 'A'. Characters above U+00FF lose their high byte, and an odd last byte is ignored.
        for (uint32_t n = 0; n + 1 < ref.dwLength; n += 2)
            strText += static_cast<char>(names.data()[ref.dwStart + n + 1]);
        switch (ref.wNameId) {
        case 1: copySlot(szFamily, PD_SYSFONT_NAME_SIZE, strText); break;
        case 2: copySlot(szSubfamily, PD_SYSFONT_NAME_SIZE, strText); break;
        case 4: copySlot(szFullName, PD_SYSFONT_NAME_SIZE, strText); break;
        // Only name id 6 gets here. The last record's text stays in the slot, while the style
        // flags gather over all of them.
        default: {
            copySlot(szPsName, PD_PSNAME_SIZE, strText);
            uint32_t dwStyle = styleFromName(strText.c_str());
            if (dwStyle & PD_STYLE_BOLD)
                font.bold = 1;
            if (dwStyle & PD_STYLE_ITALIC)
                font.italic = 1;
            if (dwStyle & PD_STYLE_SERIF)
                font.serif = 1;
            break;
        }
        }
    }
    return true;
}

// A cheap test for the startup scan: it looks at the map records alone, for a Windows Unicode (3,
// 1) or symbol (3, 0) map. Whether the map itself has a readable format is decided later by
// readCmap.
bool CPD_TRUETYPE_READER::hasUnicodeMap() const
{
    uint32_t dwOffset, dwSize;
    if (!tableInFile(TAG_CMAP, dwOffset, dwSize) || dwSize < 4)
        return false;
    // Room for eight map records.
    PD_TABLE_PREFIX cmap(*this, dwOffset, dwSize, 68);
    if (!cmap.need(4))
        return false;
    uint16_t wCount = be16(cmap.data() + 2);
    if (!cmap.need(std::min<uint64_t>(dwSize, 4 + uint64_t(wCount) * 8)))
        return false;
    for (uint32_t i = 0; i < wCount; ++i) {
        size_t nRecord = 4 + size_t(i) * 8;
        if (nRecord + 8 > dwSize)
            return false;
        const uint8_t* p = cmap.data() + nRecord;
        uint16_t wEncoding = be16(p + 2);
        if (be16(p) == 3 && (wEncoding == 1 || wEncoding == 0))
            return true;
    }
    return false;
}

// Loads the whole cmap table and settles on the first Windows Unicode or symbol map in record
// order. True means that such a record exists, not that it can be used: when m_bFormat4 stays
// false, cmapLookup answers 65535 for every character.
bool CPD_TRUETYPE_READER::readCmap()
{
    m_bFormat4 = false;
    if (!readTable(TAG_CMAP, m_cmap) || m_cmap.size() < 4)
        return false;
    uint16_t wCount = be16(m_cmap.data() + 2);
    for (uint32_t i = 0; i < wCount; ++i) {
        size_t nRecord = 4 + size_t(i) * 8;
        if (nRecord + 8 > m_cmap.size())
            return false;
        const uint8_t* p = m_cmap.data() + nRecord;
        uint16_t wEncoding = be16(p + 2);
        if (be16(p) != 3 || (wEncoding != 1 && wEncoding != 0))
            continue;
        m_dwSubtable = be32(p + 4);
        // The map is usable only as format 4 with its segment arrays inside the table;
        // anything else leaves every character without a glyph.
        if (m_dwSubtable <= m_cmap.size() && m_cmap.size() - m_dwSubtable >= 14) {
            const uint8_t* pSub = m_cmap.data() + m_dwSubtable;
            m_wSegCountX2 = be16(pSub + 6) & 0xFFFE;
            // 14 bytes of header, 2 of padding and four arrays of m_wSegCountX2 bytes each: 3
            // segments give 16 + 6 * 4 = 40. Checking this once lets cmapLookup walk the arrays
            // without further tests.
            size_t nNeeded = 16 + size_t(m_wSegCountX2) * 4;
            m_bFormat4 = be16(pSub) == 4 && m_cmap.size() - m_dwSubtable >= nNeeded;
        }
        return true;
    }
    return false;
}

// Gives the glyph of a character: 65535 when the map has no entry for it, 0 when it leads to the
// missing glyph. Callers must tell the two apart from real glyphs.
uint16_t CPD_TRUETYPE_READER::cmapLookup(uint16_t wCode) const
{
    if (!m_bFormat4)
        return 65535;
    const uint8_t* pSub = m_cmap.data() + m_dwSubtable;
    uint32_t dwSegs = m_wSegCountX2 / 2u;
    const uint8_t* pEnd = pSub + 14;
    const uint8_t* pStart = pEnd + m_wSegCountX2 + 2;
    const uint8_t* pDelta = pStart + m_wSegCountX2;
    const uint8_t* pRangeOffset = pDelta + m_wSegCountX2;
    for (uint32_t i = 0; i < dwSegs; ++i) {
        // Segments are ordered by their end code, so the first one ending at or after the
        // character is the only one that can hold it. If that one starts after the character, it
        // lies in a gap.
        if (be16(pEnd + 2 * i) < wCode)
            continue;
        uint16_t wStart = be16(pStart + 2 * i);
        if (wStart > wCode)
            return 65535;
        uint16_t wDelta = be16(pDelta + 2 * i);
        uint16_t wRangeOffset = be16(pRangeOffset + 2 * i);
        // The sum wraps at 16 bits on purpose, which is how negative deltas work: 'A' is 65, and
        // with a delta of 65507 the sum 65572 becomes glyph 36.
        if (wRangeOffset == 0)
            return static_cast<uint16_t>(wCode + wDelta);
        // The range offset counts from its own position in the table. Stored at byte 100 with the
        // value 8, for the fourth character of the segment, it leads to byte 100 + 8 + 2 * 3 =
        // 114. The file sets this value, hence the bounds test that follows.
        size_t nWord = static_cast<size_t>(pRangeOffset + 2 * i - m_cmap.data()) + wRangeOffset +
                       2 * size_t(wCode - wStart);
        if (nWord + 2 > m_cmap.size())
            return 65535;
        uint16_t wGlyph = be16(m_cmap.data() + nWord);
        // The delta is not applied to 0, or a missing glyph would turn into an arbitrary real one.
        return wGlyph == 0 ? 0 : static_cast<uint16_t>(wGlyph + wDelta);
    }
    return 65535;
}

// Measures the 62 sample characters in three sorted passes through one file window: loca entries,
// glyph headers, then advances. It expects zeroed metrics and a map loaded by readCmap. A
// character that fails a step keeps 0, which the width comparisons skip; if the head table cannot
// be read, unitsPerEm stays 0 and they reject the whole entry.
void CPD_TRUETYPE_READER::readGlyphBoxes(PD_SYSFONT_METRICS& metrics)
{
    uint32_t dwHeadOffset = 0, dwHeadLength = 0, dwLocaOffset = 0, dwLocaLength = 0, dwGlyfOffset = 0,
             dwGlyfLength = 0;
    bool bHead = findTable(TAG_HEAD, dwHeadOffset, dwHeadLength);
    bool bLoca = findTable(TAG_LOCA, dwLocaOffset, dwLocaLength);
    bool bGlyf = findTable(TAG_GLYF, dwGlyfOffset, dwGlyfLength);
    if (!bHead)
        return;
    uint8_t head[54];
    if (dwHeadLength < sizeof head || !readAt(dwHeadOffset, head, sizeof head))
        return;
    metrics.unitsPerEm = be16(head + 18);
    bool bLongOffsets = static_cast<int16_t>(be16(head + 50)) == 1;
    if (!bLoca || !bGlyf)
        return;
    uint16_t awGlyphs[PD_SYSFONT_GLYPHS];
    for (int i = 0; i < PD_SYSFONT_GLYPHS; ++i) {
        uint16_t wChar = static_cast<uint8_t>(glyphCharacter(i));
        metrics.codes[i] = wChar;
        metrics.widths[i] = 0;
        metrics.heights[i] = 0;
        metrics.advances[i] = 0;
        awGlyphs[i] = cmapLookup(wChar);
    }
    // The scan runs at every start, and one small read per glyph was most of
    // its system calls: the loca entries, glyph headers and horizontal
    // metrics are read in offset order through one window of the file.
    struct PD_GLYPH_REF {
        int nIndex;
        uint64_t nOffset;
    };
    std::vector<PD_GLYPH_REF> refs;
    refs.reserve(PD_SYSFONT_GLYPHS);
    const uint32_t dwEntrySize = bLongOffsets ? 4 : 2;
    for (int i = 0; i < PD_SYSFONT_GLYPHS; ++i) {
        if (awGlyphs[i] == 65535)
            continue;
        uint64_t nEntry = uint64_t(awGlyphs[i]) * dwEntrySize;
        if (nEntry + dwEntrySize > dwLocaLength)
            continue;
        refs.push_back({i, uint64_t(dwLocaOffset) + nEntry});
    }
    PD_FILE_WINDOW window(*this);
    auto byOffset = [](const PD_GLYPH_REF& a, const PD_GLYPH_REF& b) { return a.nOffset < b.nOffset; };
    std::sort(refs.begin(), refs.end(), byOffset);
    // The list is sorted, so its last reference marks where this pass ends; the window then does
    // not read far beyond what is needed. The other two passes set their own end in the same way.
    if (!refs.empty())
        window.setEnd(refs.back().nOffset + dwEntrySize);
    size_t nKept = 0;
    for (const PD_GLYPH_REF& ref : refs) {
        uint8_t entry[4];
        if (!window.read(ref.nOffset, entry, dwEntrySize))
            continue;
        // Short loca entries hold half the offset, so a stored 256 means byte 512 of the glyf
        // table; long entries hold it directly.
        uint64_t nGlyph = bLongOffsets ? be32(entry) : uint64_t(be16(entry)) * 2;
        if (nGlyph + 10 > dwGlyfLength)
            continue;
        // Compacts the list in place: nKept never runs ahead of the loop, so no unread reference
        // is overwritten. The offset now points to a glyph header instead of a loca entry, which
        // is why the list is sorted again.
        refs[nKept++] = {ref.nIndex, dwGlyfOffset + nGlyph};
    }
    refs.resize(nKept);
    std::sort(refs.begin(), refs.end(), byOffset);
    if (!refs.empty())
        window.setEnd(refs.back().nOffset + 10);
    for (const PD_GLYPH_REF& ref : refs) {
        uint8_t header[10];
        if (!window.read(ref.nOffset, header, sizeof header))
            continue;
        int16_t nXMin = static_cast<int16_t>(be16(header + 2));
        int16_t nYMin = static_cast<int16_t>(be16(header + 4));
        int16_t nXMax = static_cast<int16_t>(be16(header + 6));
        int16_t nYMax = static_cast<int16_t>(be16(header + 8));
        metrics.widths[ref.nIndex] = static_cast<int16_t>(nXMax - nXMin);
        metrics.heights[ref.nIndex] = static_cast<int16_t>(nYMax - nYMin);
    }

    // Advances: glyphs past the last long metric share its advance.
    uint32_t dwHheaOffset = 0, dwHheaLength = 0, dwHmtxOffset = 0, dwHmtxLength = 0;
    uint8_t hhea[36];
    if (!findTable(TAG_HHEA, dwHheaOffset, dwHheaLength) || !findTable(TAG_HMTX, dwHmtxOffset, dwHmtxLength) ||
        dwHheaLength < sizeof hhea || !readAt(dwHheaOffset, hhea, sizeof hhea))
        return;
    uint32_t nLongMetrics = be16(hhea + 34);
    if (nLongMetrics == 0)
        return;
    refs.clear();
    for (int i = 0; i < PD_SYSFONT_GLYPHS; ++i) {
        if (awGlyphs[i] == 65535 || awGlyphs[i] == 0)
            continue; // no glyph: the advance of .notdef says nothing of the character
        // Each long metric takes 4 bytes and begins with the advance. With a single long metric,
        // as a monospaced font may have, glyph 300 is reduced to entry 0 and gets the advance they
        // all share.
        uint64_t nEntry = uint64_t(std::min<uint32_t>(awGlyphs[i], nLongMetrics - 1)) * 4;
        if (nEntry + 2 <= dwHmtxLength)
            refs.push_back({i, uint64_t(dwHmtxOffset) + nEntry});
    }
    std::sort(refs.begin(), refs.end(), byOffset);
    if (!refs.empty())
        window.setEnd(refs.back().nOffset + 2);
    for (const PD_GLYPH_REF& ref : refs) {
        uint8_t advance[2];
        if (window.read(ref.nOffset, advance, sizeof advance))
            metrics.advances[ref.nIndex] = be16(advance);
    }
}

// Makes the first nEnd bytes of the table available, reading only what is still absent. In a table
// of 5000 bytes with a first read of 2048, need(6) reads 2048 bytes, need(1206) none and
// need(3000) the other 952. Growing may move the bytes, so pointers into them must be taken again
// after each call. On failure the bytes already held remain.
bool CPD_TRUETYPE_READER::PD_TABLE_PREFIX::need(uint64_t nEnd)
{
    size_t nHave = m_bytes.size();
    if (nEnd <= nHave)
        return true;
    if (nEnd > m_dwLength)
        return false;
    uint64_t nTo = std::max<uint64_t>(nEnd, nHave ? 0 : std::min(m_dwLength, m_nFirstRead));
    m_bytes.resize(size_t(nTo));
    if (!m_reader.readAt(uint64_t(m_dwOffset) + nHave, m_bytes.data() + nHave, static_cast<uint32_t>(nTo - nHave))) {
        m_bytes.resize(nHave);
        return false;
    }
    return true;
}

// Serves a small read from the buffered stretch of the file, or refills the buffer starting at
// nOffset. Because it refills forwards, callers should ask in ascending order; a step back before
// the buffer costs another file read.
bool CPD_TRUETYPE_READER::PD_FILE_WINDOW::read(uint64_t nOffset, void* pBuffer, uint32_t nCount)
{
    if (nOffset < m_nBase || nOffset + nCount > m_nBase + m_nSize) {
        if (nOffset > m_reader.m_nFileSize || nCount > m_reader.m_nFileSize - nOffset)
            return false;
        uint64_t nSize = std::min<uint64_t>(m_reader.m_nFileSize - nOffset, WINDOW_SIZE);
        if (m_nEnd > nOffset && m_nEnd - nOffset < nSize)
            nSize = m_nEnd - nOffset;
        // A request larger than the window or reaching past the set end is still read in full; the
        // test above has shown that it lies inside the file.
        if (nSize < nCount)
            nSize = nCount;
        if (nSize > m_nRoom) {
            // Filled by the read: no need to clear it first.
            m_pBuffer.reset(new uint8_t[size_t(nSize)]);
            m_nRoom = nSize;
        }
        m_nBase = nOffset;
        // Emptied before the read, so that a failure does not leave the new base paired with the
        // old size, which would make later calls copy wrong bytes.
        m_nSize = 0;
        if (!m_reader.readAt(nOffset, m_pBuffer.get(), static_cast<uint32_t>(nSize)))
            return false;
        m_nSize = nSize;
    }
    std::memcpy(pBuffer, m_pBuffer.get() + (nOffset - m_nBase), nCount);
    return true;
}

// ---------------------------------------------------------------------------
// The table

bool initSysFonts()
{
    // A table already built is kept, so repeated calls are cheap. After a failed attempt pFonts is
    // null and the next call scans again.
    if (g_sysFonts.pFonts)
        return true;
    computeFontsDir();

    std::vector<std::string> files;
    if (g_szFontsDir[0]) {
        std::string strRoot(g_szFontsDir);
        collectFonts(strRoot, "", 0, files);
    }
    // Sorting makes the table independent of the order in which directories are listed. Matching
    // settles ties by table order, so the same folder gives the same choice each time. It also
    // decides which files drop out above the limit.
    std::sort(files.begin(), files.end());
    if (files.size() > static_cast<size_t>(MAX_FONTS))
        files.resize(MAX_FONTS);
    if (files.empty())
        return false;

    size_t n = files.size();
    // An allocation can fail midway. The pointers not yet set are still null, so freeSysFonts can
    // undo a half-built table before the exception goes on to the caller.
    try {
        g_sysFonts.pFonts = static_cast<PD_SYSFONT*>(allocateZeroed(n * sizeof(PD_SYSFONT)));
        g_sysFonts.nCount = static_cast<int16_t>(n);
        g_sysFonts.psName = static_cast<char(*)[PD_PSNAME_SIZE]>(allocateZeroed(n * PD_PSNAME_SIZE));
        g_sysFonts.fileName = static_cast<char(*)[PD_SYSFONT_NAME_SIZE]>(allocateZeroed(n * PD_SYSFONT_NAME_SIZE));
        g_sysFonts.fullName = static_cast<char(*)[PD_SYSFONT_NAME_SIZE]>(allocateZeroed(n * PD_SYSFONT_NAME_SIZE));
        g_sysFonts.family = static_cast<char(*)[PD_SYSFONT_NAME_SIZE]>(allocateZeroed(n * PD_SYSFONT_NAME_SIZE));
        g_sysFonts.subfamily = static_cast<char(*)[PD_SYSFONT_NAME_SIZE]>(allocateZeroed(n * PD_SYSFONT_NAME_SIZE));
        g_sysFonts.pMetrics = static_cast<PD_SYSFONT_METRICS*>(allocateZeroed(n * sizeof(PD_SYSFONT_METRICS)));
    } catch (...) {
        freeSysFonts();
        throw;
    }

    bool bAnyUsable = false;
    for (size_t i = 0; i < n; ++i) {
        // Set before readEntry, which may replace it with PD_SYSFONT_UNUSABLE. File names are
        // stored for unusable entries too.
        g_sysFonts.pFonts[i].index = static_cast<uint16_t>(i);
        g_sysFonts.pFonts[i].selected = 0;
        copySlot(g_sysFonts.fileName[i], PD_SYSFONT_NAME_SIZE, files[i]);
        try {
            readEntry(static_cast<int>(i), files[i]);
        } catch (...) {
            // Only memory can fail here; the entry is left out of matching.
            makeUnusable(static_cast<int>(i));
        }
        if (g_sysFonts.pFonts[i].index != PD_SYSFONT_UNUSABLE)
            bAnyUsable = true;
    }
    // A table without a usable entry is dropped, so the result is false just as when no file was
    // found.
    if (!bAnyUsable)
        freeSysFonts();
    return g_sysFonts.pFonts != nullptr;
}

// Returns the glyph measures of an entry, reading them from its file on the first request. The
// reference points into the table and is no longer valid after freeSysFonts.
PD_SYSFONT_METRICS& sysFontMetrics(int i)
{
    PD_SYSFONT_METRICS& metrics = g_sysFonts.pMetrics[i];
    if (!metrics.pending)
        return metrics;
    // Cleared before the file is touched, so a font that can no longer be read is tried once, not
    // at every match; its unitsPerEm stays 0 and the width steps pass it over.
    metrics.pending = 0;
    try {
        CPD_TRUETYPE_READER reader;
        std::string strPath = std::string(g_szFontsDir) + g_sysFonts.fileName[i];
        if (reader.open(strPath.c_str()) && reader.checkTables() && reader.readCmap())
            reader.readGlyphBoxes(metrics);
    } catch (...) {
        // No half-read boxes are left behind for a later match to trust.
        std::memset(&metrics, 0, sizeof metrics);
        throw;
    }
    return metrics;
}

// Also serves a table that is only partly allocated. Resetting the whole structure leaves no stale
// pointers and a count of 0, so loops over the table do nothing and initSysFonts can build it
// again.
void freeSysFonts()
{
    KlvFree(g_sysFonts.pFonts);
    KlvFree(g_sysFonts.psName);
    KlvFree(g_sysFonts.fileName);
    KlvFree(g_sysFonts.fullName);
    KlvFree(g_sysFonts.family);
    KlvFree(g_sysFonts.subfamily);
    KlvFree(g_sysFonts.pMetrics);
    g_sysFonts = PD_SYSFONT_TABLE{0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
}
