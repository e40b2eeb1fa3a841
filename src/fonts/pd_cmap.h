#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/pd_host_memory.h"
#include "objects/pd_list.h"
#include "objects/pd_parser.h"

class CPD_OBJ;
class CPD_STREAM;
class CPD_STRING;
class PD_CID_CMAP;
struct PD_CMAP_OPERAND;

// One code of a ToUnicode map; its UTF-16 text comes from the map (units,
// unitCount). Eight bytes: fonts map all 65,536 codes, several per document.
struct PD_TOUNICODE_ENTRY
{
    uint16_t wCode;
    uint16_t wUnit;   // the text when it is one unit
    uint32_t dwText;  // TEXT_ONE_UNIT, TEXT_EMPTY, or TEXT_LONG + index of a longer text
};

// Character codes (16 bits) to UTF-16 strings, from a font's ToUnicode CMap.
// The map owns its entries. A code mapped twice keeps both entries side by
// side, the later one in front.
class PD_TOUNICODE_MAP
{
public:
    // Limits beyond any real font (every 16-bit code mapped twice, with long
    // texts): a hostile CMap cannot make the map grow without bound.
    enum
    {
        MAX_ENTRIES = 1u << 17,
        MAX_TOTAL_UNITS = 1u << 23
    };

    PD_TOUNICODE_MAP();
    ~PD_TOUNICODE_MAP();
    PD_TOUNICODE_MAP(const PD_TOUNICODE_MAP&) = delete;
    PD_TOUNICODE_MAP& operator=(const PD_TOUNICODE_MAP&) = delete;

    // Copies dwCount units into a new entry for wCode. False (nothing added)
    // when the map has reached its limits. Throws the no-memory status when the
    // host allocator fails.
    bool addMapping(uint16_t wCode, const uint16_t* pwUnits, uint32_t dwCount);
    // As addMapping for nCodes codes from wLow on, each with one unit: wUnit
    // for the first, and with bStep its low byte one more (wrapping within the
    // byte) for each next code. Returns how many were added before the limits.
    uint32_t addSingleUnitRun(uint16_t wLow, uint32_t nCodes, uint16_t wUnit, bool bStep);
    // The entry for wCode, or null.
    const PD_TOUNICODE_ENTRY* findMapping(uint16_t wCode) const;
    // An entry's text: unitCount units followed by a 0.
    const uint16_t* units(const PD_TOUNICODE_ENTRY& entry) const;
    // The one-unit text wUnit, followed by a 0, where every map finds it: it
    // stays put for the process.
    static const uint16_t* singleUnit(uint16_t wUnit);
    uint32_t unitCount(const PD_TOUNICODE_ENTRY& entry) const;

    uint32_t count() const { return m_entries.count(); }
    // Entries in code order.
    const PD_TOUNICODE_ENTRY* at(uint32_t i) const;

private:
    enum : uint32_t
    {
        TEXT_ONE_UNIT = 0,
        TEXT_EMPTY = 1,
        TEXT_LONG = 2
    };
    struct PD_LONG_TEXT
    {
        uint16_t* pwUnits;  // dwCount + 1 units, the last one 0
        uint32_t dwCount;
    };

    void sortEntries() const;
    void indexSingleBytes() const;

    // Entries are appended and put in code order on the first lookup after a
    // change, so that building a map from codes in any order stays linear.
    // The entries themselves, and their units in blocks of the host
    // allocator: fonts map every 16-bit code, and a block per entry cost
    // more than the entries.
    mutable PD_LIST<PD_TOUNICODE_ENTRY> m_entries;
    PD_LIST<PD_LONG_TEXT> m_longTexts;  // texts of two units or more
    uint16_t* allocateUnits(uint32_t dwCount);
    std::vector<PD_HOST_ARRAY<uint16_t>> m_unitBlocks;
    uint16_t* m_pFreeUnits;
    uint32_t m_dwFreeUnits;
    mutable bool m_bSorted;
    uint32_t m_dwTotalUnits;
    mutable uint32_t m_dwSortedCount; // entries [0, m_dwSortedCount) are in order
    // Codes below 256 (every simple font's, and most lookups) answered
    // without the search: the entry index plus one, 0 for no mapping, and
    // FIRST_BYTE_SEARCH for an entry beyond 16 bits (only a map whose codes
    // below 256 are mapped many times over has one), which the search finds.
    enum : uint16_t { FIRST_BYTE_SEARCH = 0xFFFF };
    mutable uint16_t m_awFirstByte[256];
    mutable bool m_bIndexed;
};

// Reads a CMap stream and hands its bfchar and bfrange entries to its
// operations. With a CID target it also reads the code space, CID and notdef
// blocks, the writing mode and the name "usecmap" gives; otherwise those, and
// every other CMap operator, are read and dropped. Operands are parsed in
// content mode.
class CPD_CMAP_PARSER : public CPD_PARSER
{
public:
    // Results of processCommand.
    enum
    {
        PD_CMAP_DONE = 1,  // an operator was read (recognised or not)
        PD_CMAP_END = 0,   // no further keyword
        PD_CMAP_ERROR = -1
    };
    enum
    {
        KEYWORD_MAX = 32
    };

    // Takes ownership of pSource; pMap (borrowed) receives the mappings.
    CPD_CMAP_PARSER(PD_BYTE_SOURCE* pSource, PD_TOUNICODE_MAP* pMap);
    ~CPD_CMAP_PARSER() override;

    // Reads one operator with its operands and runs it.
    virtual int32_t processCommand();

    virtual bool begincmap();
    virtual bool endcmap();
    virtual bool usecmap();
    virtual bool begincodespacerange();
    virtual bool endcodespacerange();
    virtual bool usefont();
    // One pair of a bfchar block: adds an entry to the map.
    virtual bool bfchar(uint16_t wCode, uint16_t* pwUnits, uint32_t dwCount);
    virtual bool endbfchar();
    // One triple of a bfrange block: a bfchar per code of the range.
    virtual bool bfrange(uint16_t wLow, uint16_t wHigh, CPD_OBJ* pDestination);
    virtual bool endbfrange();
    virtual bool begincidchar();
    virtual bool endcidchar();
    virtual bool begincidrange();
    virtual bool endcidrange();
    virtual bool beginnotdefchar();
    virtual bool endnotdefchar();
    virtual bool beginnotdefrange();
    virtual bool endnotdefrange();

    PD_TOUNICODE_MAP* map() const { return m_pMap; }
    // pCidMap (borrowed, may be null) receives the code reading as well.
    void setCidTarget(PD_CID_CMAP* pCidMap) { m_pCidMap = pCidMap; }
    // The CMap the last "usecmap" named, empty when none did (only read with
    // a CID target).
    const std::string& useCMapName() const { return m_strUseCMap; }

    // The 16-bit code of a source code string: its first two bytes big-endian,
    // a single byte as itself, 0 when empty.
    static uint16_t sourceCode(const CPD_STRING* pString);

protected:
    // Parses operands up to the next keyword, leaving the source before it.
    void collectOperands(PD_OBJ_LIST& operands);
    // Reads a keyword of at most n bytes (NUL-terminated when shorter); its length.
    uint32_t readKeyword(uint8_t* pBuffer, uint32_t n);

private:
    // The blocks of the code reading.
    enum PdCidBlock
    {
        BLOCK_CODESPACE,
        BLOCK_CIDCHAR,
        BLOCK_CIDRANGE,
        BLOCK_NOTDEFCHAR,
        BLOCK_NOTDEFRANGE
    };

    // Reads one operand of a block entry: a hex string or an integer in
    // place where the bytes held allow, else an object of the general
    // parser; false when it cannot be parsed or is a keyword or null.
    bool readOperand(PD_CMAP_OPERAND* pOperand);
    // Reads nOperands operands of one block entry, up to the first that fails.
    bool readEntry(PD_CMAP_OPERAND* aOperands, uint32_t nOperands);
    // Parses nCount entries of a bfchar block (two objects each) or a bfrange
    // block (three objects each).
    bool readBlock(int32_t nCount, bool bRange);
    // Parses nCount entries of a code reading block into m_pCidMap.
    bool readCidBlock(int32_t nCount, PdCidBlock nBlock);
    // "def" with a WMode name and an integer sets the writing mode.
    void readDefinition(const PD_OBJ_LIST& operands);
    // Converts the bytes of a destination string to UTF-16 units in m_units.
    void loadUnits(const uint8_t* pData, uint32_t nLength);
    // sourceCode of a string's bytes.
    static uint16_t sourceCode(const uint8_t* pData, uint32_t nLength);

    PD_TOUNICODE_MAP* m_pMap;
    PD_CID_CMAP* m_pCidMap;
    std::string m_strUseCMap;
    PD_LIST<uint16_t> m_units; // scratch: the units of one destination
};

// What one embedded CMap or ToUnicode stream may decode to: the largest
// real ones hold well under a megabyte.
const uint64_t PD_MAX_CMAP_DATA = 16u << 20;

// Runs a CMap parser over pSource (owned) into pMap until the end of the data
// (true) or an error (false; the entries added before it stay in the map).
bool readCMap(PD_BYTE_SOURCE* pSource, PD_TOUNICODE_MAP* pMap);

// Runs a CMap parser over pSource (owned) for its code reading into pCidMap
// (not finished), and pstrUseCMap (may be null) receives the name "usecmap"
// gives. False when the CMap has an error.
bool readCidCMap(PD_BYTE_SOURCE* pSource, PD_CID_CMAP* pCidMap, std::string* pstrUseCMap);

// Reads the decoded data of a ToUnicode stream (borrowed) as a CMap into
// pMap. False when the CMap has an error or its data cannot be read to the
// end; the entries added before stay in the map.
bool readStreamCMap(CPD_STREAM* pStream, PD_TOUNICODE_MAP* pMap);
