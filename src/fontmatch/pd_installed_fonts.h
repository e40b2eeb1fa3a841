#pragma once
// The table of installed TrueType fonts, built once per process from the fonts
// directory (VELMOR_FONTS_DIR, else /usr/share/fonts/truetype, subfolders
// included, entries sorted by relative path), and the TrueType reader that
// fills it from positioned file reads.

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/pd_platform.h"

const int PD_SYSFONT_GLYPHS = 62;             // '0'..'9', 'A'..'Z', 'a'..'z'
const uint16_t PD_SYSFONT_UNUSABLE = 65535;   // `index` of an entry that is never chosen
const int PD_FONTS_DIR_SIZE = 291;
const int PD_PSNAME_SIZE = 128;
const int PD_SYSFONT_NAME_SIZE = 64;
const char* const PD_DEFAULT_FONTS_DIR = "/usr/share/fonts/truetype";

struct PD_SYSFONT
{
    uint16_t index;       // own position, or PD_SYSFONT_UNUSABLE
    uint8_t panose[10];
    uint32_t serif;
    uint32_t italic;
    uint32_t bold;
    uint32_t script;
    uint32_t selected;    // working mark of the font selection
    uint16_t weightClass; // OS/2 usWeightClass (400 regular, 700 bold)
    uint16_t widthClass;  // OS/2 usWidthClass (5 normal, below: condensed)
};

struct PD_SYSFONT_METRICS
{
    uint16_t unitsPerEm;
    uint16_t codes[PD_SYSFONT_GLYPHS];
    int16_t widths[PD_SYSFONT_GLYPHS];
    int16_t heights[PD_SYSFONT_GLYPHS];
    uint16_t advances[PD_SYSFONT_GLYPHS]; // advance widths (font units), 0 without a glyph
    double ratios[PD_SYSFONT_GLYPHS];
    double meanRatio;
    double work;
    // Set by the scan: the boxes and advances are read from the file when
    // first asked for (sysFontMetrics); only the width measures of a match
    // ever look at them.
    uint8_t pending;
};

// Parallel arrays indexed by the entry's position; every array comes from the
// host allocator. nCount is 0 and the pointers null while the table does not exist.
struct PD_SYSFONT_TABLE
{
    int16_t nCount;
    PD_SYSFONT* pFonts;
    char (*psName)[PD_PSNAME_SIZE];             // name ID 6
    char (*fileName)[PD_SYSFONT_NAME_SIZE];     // path relative to the fonts directory
    char (*fullName)[PD_SYSFONT_NAME_SIZE];     // name ID 4
    char (*family)[PD_SYSFONT_NAME_SIZE];       // name ID 1
    char (*subfamily)[PD_SYSFONT_NAME_SIZE];    // name ID 2
    PD_SYSFONT_METRICS* pMetrics;
};

extern PD_SYSFONT_TABLE g_sysFonts;
// The fonts directory of the table, ending in '/'.
extern char g_szFontsDir[PD_FONTS_DIR_SIZE];

// Builds the table unless it exists; returns whether it exists afterwards
// (false: no usable font). Throws the no-memory status when allocation fails.
bool initSysFonts();
// Frees every array of the table and sets the count to 0.
void freeSysFonts();
// The metrics of entry i, read from its file on the first call. An entry
// whose file can no longer be read keeps zero metrics.
PD_SYSFONT_METRICS& sysFontMetrics(int i);

// Reader over one TrueType file, used to fill a table entry.
// The bytes of one table, read straight into memory that is never cleared
// first (the tables of every installed font are read at each start).
struct PD_TABLE_DATA
{
    std::unique_ptr<uint8_t[]> pBytes;
    size_t nSize = 0;
    const uint8_t* data() const { return pBytes.get(); }
    size_t size() const { return nSize; }
    void clear()
    {
        pBytes.reset();
        nSize = 0;
    }
};

class CPD_TRUETYPE_READER
{
public:
    CPD_TRUETYPE_READER();
    ~CPD_TRUETYPE_READER();
    CPD_TRUETYPE_READER(const CPD_TRUETYPE_READER&) = delete;
    CPD_TRUETYPE_READER& operator=(const CPD_TRUETYPE_READER&) = delete;

    bool open(const char* szPath);
    void close();

    // The offset table and table directory; all thirteen required tables present.
    bool checkTables();
    // OS/2: PANOSE, style, weight and width classes; false when the Unicode
    // ranges refuse the font.
    bool readOs2(PD_SYSFONT& font);
    // Platform-3 names 1, 2, 4 and 6 (later records win); style words of the
    // PostScript name add to the flags.
    bool readNames(PD_SYSFONT& font, char* szFamily, char* szSubfamily, char* szFullName, char* szPsName);
    // Chooses the (3,1) or (3,0) character map; false when there is none.
    bool readCmap();
    // Whether readCmap would find that map, from the map's records alone.
    bool hasUnicodeMap() const;
    // Glyph index of a character through the chosen map; 65535 when none.
    uint16_t cmapLookup(uint16_t wCode) const;
    // unitsPerEm, the boxes and the advance widths of the 62 characters.
    void readGlyphBoxes(PD_SYSFONT_METRICS& metrics);

private:
    struct PD_TABLE_RECORD
    {
        uint32_t dwTag;
        uint32_t dwOffset;
        uint32_t dwLength;
    };

    bool findTable(uint32_t dwTag, uint32_t& dwOffset, uint32_t& dwLength) const;
    bool readTable(uint32_t dwTag, PD_TABLE_DATA& data) const;
    bool readAt(uint64_t nOffset, void* pBuffer, uint32_t nCount) const;
    // The table's place when it lies wholly inside the file.
    bool tableInFile(uint32_t dwTag, uint32_t& dwOffset, uint32_t& dwLength) const;

    // The leading bytes of one table, read only as far as they are asked for:
    // most of a name table is licence text, and only the records and a few
    // names are wanted.
    class PD_TABLE_PREFIX
    {
    public:
        // The first read takes nFirstRead bytes at least: enough for what is
        // usually wanted, in one system call.
        PD_TABLE_PREFIX(const CPD_TRUETYPE_READER& reader, uint32_t dwOffset, uint32_t dwLength, uint32_t nFirstRead)
            : m_reader(reader), m_dwOffset(dwOffset), m_dwLength(dwLength), m_nFirstRead(nFirstRead)
        {
        }
        // Makes the first nEnd bytes available; false past the table or on a failed read.
        bool need(uint64_t nEnd);
        const uint8_t* data() const { return m_bytes.data(); }

    private:
        const CPD_TRUETYPE_READER& m_reader;
        uint32_t m_dwOffset;
        uint32_t m_dwLength;
        uint32_t m_nFirstRead;
        std::vector<uint8_t> m_bytes;
    };

    // Reads served from one buffered span of the file, refilled from the
    // offset asked for when it falls outside: reads in ascending order cost
    // one system call per window.
    class PD_FILE_WINDOW
    {
    public:
        explicit PD_FILE_WINDOW(const CPD_TRUETYPE_READER& reader) : m_reader(reader) {}
        bool read(uint64_t nOffset, void* pBuffer, uint32_t nCount);
        // No read goes past nEnd (the end of the last record still wanted),
        // unless one record needs it.
        void setEnd(uint64_t nEnd) { m_nEnd = nEnd; }

    private:
        enum { WINDOW_SIZE = 16384 };
        const CPD_TRUETYPE_READER& m_reader;
        std::unique_ptr<uint8_t[]> m_pBuffer;
        uint64_t m_nRoom = 0; // bytes m_pBuffer can hold
        uint64_t m_nBase = 0; // file offset of m_pBuffer[0]
        uint64_t m_nSize = 0; // bytes read there
        uint64_t m_nEnd = ~uint64_t(0);
    };

    PD_FILE_HANDLE m_hFile;
    uint64_t m_nFileSize;
    std::vector<PD_TABLE_RECORD> m_tables;
    PD_TABLE_DATA m_cmap;             // the whole 'cmap' table
    uint32_t m_dwSubtable;            // offset of the chosen subtable in m_cmap
    uint16_t m_wSegCountX2;
    bool m_bFormat4;
};
