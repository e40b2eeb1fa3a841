#include "fonts/pd_cmap.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <vector>

#include "filters/pd_content_source.h"
#include "filters/pd_decode_budget.h"
#include "filters/pd_stream.h"
#include "fonts/pd_cid_cmap.h"
#include "objects/pd_obj.h"

// --- PD_TOUNICODE_MAP

PD_TOUNICODE_MAP::PD_TOUNICODE_MAP()
    : m_pFreeUnits(nullptr), m_dwFreeUnits(0), m_bSorted(true), m_dwTotalUnits(0), m_dwSortedCount(0),
      m_bIndexed(false)
{
}

PD_TOUNICODE_MAP::~PD_TOUNICODE_MAP() = default;

uint16_t* PD_TOUNICODE_MAP::allocateUnits(uint32_t dwCount)
{
    // Blocks double from a small first one: most maps hold a few ligatures
    // of two or three units, and a font's map lives as long as the font.
    const uint32_t FIRST_BLOCK_UNITS = 64;
    const uint32_t MAX_BLOCK_UNITS = 32768;
    if (dwCount > m_dwFreeUnits) {
        uint32_t dwBlock = FIRST_BLOCK_UNITS << std::min<size_t>(m_unitBlocks.size(), 9);
        if (dwBlock > MAX_BLOCK_UNITS)
            dwBlock = MAX_BLOCK_UNITS;
        if (dwCount > dwBlock)
            dwBlock = dwCount;
        m_unitBlocks.push_back(newHostArray<uint16_t>(dwBlock));
        uint16_t* pBlock = m_unitBlocks.back().get();
        m_pFreeUnits = pBlock;
        m_dwFreeUnits = dwBlock;
    }
    uint16_t* pUnits = m_pFreeUnits;
    m_pFreeUnits += dwCount;
    m_dwFreeUnits -= dwCount;
    return pUnits;
}

// Every text of one unit (or none), each followed by its terminating 0: most
// mappings are a single character, and their texts are found here instead of
// in a copy of their own. Pages of it are only touched as values are written in.
static uint16_t s_awSingleUnits[65536 * 2 + 1];

bool PD_TOUNICODE_MAP::addMapping(uint16_t wCode, const uint16_t* pwUnits, uint32_t dwCount)
{
    if (m_entries.count() >= MAX_ENTRIES || dwCount > MAX_TOTAL_UNITS - m_dwTotalUnits)
        return false;
    PD_TOUNICODE_ENTRY entry{wCode, 0, TEXT_EMPTY};
    if (dwCount == 1) {
        entry.wUnit = pwUnits[0];
        entry.dwText = TEXT_ONE_UNIT;
        s_awSingleUnits[2u * pwUnits[0]] = pwUnits[0];
    } else if (dwCount > 1) {
        // The units live apart in blocks that stay put as the lists grow.
        uint16_t* pUnits = allocateUnits(dwCount + 1);
        std::memcpy(pUnits, pwUnits, dwCount * 2u);
        pUnits[dwCount] = 0;
        entry.dwText = TEXT_LONG + m_longTexts.count();
        m_longTexts.push(PD_LONG_TEXT{pUnits, dwCount});
    }
    uint32_t nCount = m_entries.count();
    m_entries.push(entry);

    m_dwTotalUnits += dwCount;
    m_bIndexed = false;
    // Codes in ascending order (the usual case) keep the list sorted; an equal
    // code must go in front of the earlier entry, so it needs the sort too.
    if (m_bSorted && nCount > 0 && m_entries[nCount - 1].wCode >= wCode)
        m_bSorted = false;
    if (m_bSorted)
        m_dwSortedCount = nCount + 1;
    return true;
}

const uint16_t* PD_TOUNICODE_MAP::singleUnit(uint16_t wUnit)
{
    s_awSingleUnits[2u * wUnit] = wUnit;
    return &s_awSingleUnits[2u * wUnit];
}

const uint16_t* PD_TOUNICODE_MAP::units(const PD_TOUNICODE_ENTRY& entry) const
{
    if (entry.dwText == TEXT_ONE_UNIT)
        return &s_awSingleUnits[2u * entry.wUnit];
    if (entry.dwText == TEXT_EMPTY)
        return &s_awSingleUnits[65536 * 2];
    return m_longTexts[entry.dwText - TEXT_LONG].pwUnits;
}

uint32_t PD_TOUNICODE_MAP::unitCount(const PD_TOUNICODE_ENTRY& entry) const
{
    if (entry.dwText == TEXT_ONE_UNIT)
        return 1;
    if (entry.dwText == TEXT_EMPTY)
        return 0;
    return m_longTexts[entry.dwText - TEXT_LONG].dwCount;
}

void PD_TOUNICODE_MAP::sortEntries() const
{
    if (m_bSorted)
        return;
    // The entries added since the last sort, newest first, then the sorted
    // ones: a stable sort by code then leaves every later mapping of a code in
    // front of the earlier ones.
    uint32_t nCount = m_entries.count();
    auto byCode = [](const PD_TOUNICODE_ENTRY& a, const PD_TOUNICODE_ENTRY& b) { return a.wCode < b.wCode; };
    const PD_TOUNICODE_ENTRY* pSorted = m_entries.items();
    const PD_TOUNICODE_ENTRY* pNew = pSorted + m_dwSortedCount;
    const PD_TOUNICODE_ENTRY* pEnd = pSorted + nCount;
    std::vector<PD_TOUNICODE_ENTRY> order;
    order.reserve(nCount);
    // New entries in strictly ascending codes (a CMap's bfrange blocks after
    // its bfchar blocks) hold no code twice, so the sort would only merge
    // them in front of the equal codes of the sorted ones: done here directly.
    if (std::adjacent_find(pNew, pEnd, [](const PD_TOUNICODE_ENTRY& a, const PD_TOUNICODE_ENTRY& b) {
            return a.wCode >= b.wCode;
        }) == pEnd) {
        std::merge(pNew, pEnd, pSorted, pNew, std::back_inserter(order), byCode);
    } else {
        for (uint32_t i = nCount; i > m_dwSortedCount; --i)
            order.push_back(m_entries[i - 1]);
        for (uint32_t i = 0; i < m_dwSortedCount; ++i)
            order.push_back(m_entries[i]);
        std::stable_sort(order.begin(), order.end(), byCode);
    }
    std::copy(order.begin(), order.end(), m_entries.items());
    m_dwSortedCount = nCount;
    m_bSorted = true;
}

void PD_TOUNICODE_MAP::indexSingleBytes() const
{
    sortEntries();
    std::memset(m_awFirstByte, 0, sizeof m_awFirstByte);
    // Sorted by code, the latest mapping of a code first: the first entry seen wins.
    for (uint32_t i = m_entries.count(); i > 0; --i) {
        uint16_t wCode = m_entries[i - 1].wCode;
        if (wCode < 256)
            m_awFirstByte[wCode] = static_cast<uint16_t>(std::min<uint32_t>(i, FIRST_BYTE_SEARCH));
    }
    m_bIndexed = true;
}

uint32_t PD_TOUNICODE_MAP::addSingleUnitRun(uint16_t wLow, uint32_t nCodes, uint16_t wUnit, bool bStep)
{
    const uint32_t nCount = m_entries.count();
    if (nCount >= MAX_ENTRIES)
        return 0;
    uint32_t n = std::min(nCodes, std::min<uint32_t>(MAX_ENTRIES - nCount, MAX_TOTAL_UNITS - m_dwTotalUnits));
    if (n == 0)
        return 0;
    // Appended at once: a range of thousands of codes grew the list entry by entry.
    PD_TOUNICODE_ENTRY* pEntries = m_entries.append(n);
    for (uint32_t i = 0; i < n; ++i) {
        pEntries[i] = PD_TOUNICODE_ENTRY{static_cast<uint16_t>(wLow + i), wUnit, TEXT_ONE_UNIT};
        s_awSingleUnits[2u * wUnit] = wUnit;
        if (bStep)
            wUnit = static_cast<uint16_t>((wUnit & 0xFF00) | ((wUnit + 1) & 0xFF));
    }
    m_dwTotalUnits += n;
    m_bIndexed = false;
    // The run's codes ascend; the list stays sorted when the run comes after it.
    if (m_bSorted && nCount > 0 && m_entries[nCount - 1].wCode >= wLow)
        m_bSorted = false;
    if (m_bSorted)
        m_dwSortedCount = nCount + n;
    return n;
}

const PD_TOUNICODE_ENTRY* PD_TOUNICODE_MAP::findMapping(uint16_t wCode) const
{
    if (!m_bIndexed)
        indexSingleBytes();
    if (wCode < 256 && m_awFirstByte[wCode] != FIRST_BYTE_SEARCH)
        return m_awFirstByte[wCode] ? &m_entries[m_awFirstByte[wCode] - 1u] : nullptr;
    int32_t nLow = 0;
    int32_t nHigh = static_cast<int32_t>(m_entries.count()) - 1;
    while (nLow <= nHigh)
    {
        int32_t nProbe = (nLow + nHigh) / 2;
        uint16_t wProbe = m_entries[nProbe].wCode;
        if (wProbe == wCode)
        {
            // A code mapped twice answers with its latest mapping.
            while (nProbe > 0 && m_entries[nProbe - 1].wCode == wCode)
                --nProbe;
            return &m_entries[nProbe];
        }
        if (wCode < wProbe)
            nHigh = nProbe - 1;
        else
            nLow = nProbe + 1;
    }
    return nullptr;
}

const PD_TOUNICODE_ENTRY* PD_TOUNICODE_MAP::at(uint32_t i) const
{
    sortEntries();
    return i < m_entries.count() ? &m_entries[i] : nullptr;
}

// --- CPD_CMAP_PARSER

CPD_CMAP_PARSER::CPD_CMAP_PARSER(PD_BYTE_SOURCE* pSource, PD_TOUNICODE_MAP* pMap)
    : CPD_PARSER(nullptr, pSource, ""), m_pMap(pMap), m_pCidMap(nullptr)
{
    setMode(MODE_CONTENT);
}

CPD_CMAP_PARSER::~CPD_CMAP_PARSER()
{
}

uint16_t CPD_CMAP_PARSER::sourceCode(const CPD_STRING* pString)
{
    return sourceCode(pString->data(), pString->length());
}

uint16_t CPD_CMAP_PARSER::sourceCode(const uint8_t* p, uint32_t nLength)
{
    switch (nLength)
    {
    case 0: return 0;
    case 1: return p[0];
    default: return static_cast<uint16_t>((p[0] << 8) | p[1]);
    }
}

void CPD_CMAP_PARSER::loadUnits(const uint8_t* p, uint32_t nLength)
{
    // Big-endian UTF-16; an odd last byte is dropped.
    uint32_t dwCount = nLength / 2;
    m_units.resize(dwCount);
    for (uint32_t i = 0; i < dwCount; ++i)
        m_units[i] = static_cast<uint16_t>((p[2 * i] << 8) | p[2 * i + 1]);
}

void CPD_CMAP_PARSER::collectOperands(PD_OBJ_LIST& operands)
{
    for (;;)
    {
        // White space first: a step back to the token start never goes back
        // over a long run of it (which would decode the stream again).
        skipWhite();
        uint32_t nPos = tell();
        CPD_OBJ* pObj = nullptr;
        if (!parse(&pObj, nullptr))
        {
            seek(nPos);
            return;
        }
        if (pObj != nullptr && pObj->kind() == PD_KIND_KEYWORD)
        {
            delete pObj;
            seek(nPos); // the keyword is left for readKeyword
            return;
        }
        try
        {
            operands.push(pObj);
        }
        catch (...)
        {
            delete pObj;
            throw;
        }
    }
}

uint32_t CPD_CMAP_PARSER::readKeyword(uint8_t* pBuffer, uint32_t n)
{
    skipWhite();
    uint32_t nStored = 0;
    while (nStored < n)
    {
        int c = readByte();
        if (c < 0)
            break;
        if (isWhite(c) || isDelim(c))
        {
            skip(-1);
            break;
        }
        pBuffer[nStored++] = static_cast<uint8_t>(c);
    }
    if (nStored < n)
        pBuffer[nStored] = 0;
    return nStored;
}

// One operand of a block entry. The blocks of the resource CMaps hold tens of
// thousands of hex strings and integers: read in place, they cost no object
// each. Anything else (arrays, names, a string or number that the bytes held
// do not settle) is an object of the general parser, which reads it as before.
struct PD_CMAP_OPERAND
{
    CPD_OBJ* pObj = nullptr; // owned; null when read in place
    int nKind = PD_KIND_OBJ; // of a value read in place
    uint32_t nLength = 0;    // a string read in place: its bytes
    int32_t nValue = 0;      // an integer read in place
    uint8_t abBytes[CPD_LEXER::HELD_HEX_MAX];

    PD_CMAP_OPERAND() = default;
    PD_CMAP_OPERAND(const PD_CMAP_OPERAND&) = delete;
    PD_CMAP_OPERAND& operator=(const PD_CMAP_OPERAND&) = delete;
    ~PD_CMAP_OPERAND() { delete pObj; }

    int kind() const { return pObj ? pObj->kind() : nKind; }
    // A string's bytes and length.
    const uint8_t* data() const { return pObj ? static_cast<const CPD_STRING*>(pObj)->data() : abBytes; }
    uint32_t length() const { return pObj ? static_cast<const CPD_STRING*>(pObj)->length() : nLength; }
    // An integer's value.
    int32_t value() const { return pObj ? static_cast<const CPD_INT*>(pObj)->value() : nValue; }
};

bool CPD_CMAP_PARSER::readOperand(PD_CMAP_OPERAND* pOperand)
{
    // The general parser would skip the same white space first, and takes
    // these two forms in place the same way.
    skipWhite();
    PD_BYTE_SOURCE* pSource = source();
    const uint8_t* p = pSource->heldNext();
    const ptrdiff_t nHeld = pSource->heldEnd() - p;
    if (nHeld >= 2 && p[0] == '<' && p[1] != '<')
    {
        const int c = p[1];
        pSource->passHeld(2);
        if (hexBytesFromHeld(c, pOperand->abBytes, &pOperand->nLength))
        {
            pOperand->nKind = PD_KIND_STRING;
            return true;
        }
        skip(-2);
    }
    else if (nHeld >= 1)
    {
        const int c = p[0];
        pSource->passHeld(1);
        if (integerInPlace(c, &pOperand->nValue))
        {
            pOperand->nKind = PD_KIND_INT;
            return true;
        }
        skip(-1);
    }
    return parse(&pOperand->pObj, nullptr) && pOperand->pObj != nullptr &&
           pOperand->pObj->kind() != PD_KIND_KEYWORD;
}

bool CPD_CMAP_PARSER::readEntry(PD_CMAP_OPERAND* aOperands, uint32_t nOperands)
{
    for (uint32_t i = 0; i < nOperands; ++i)
    {
        if (!readOperand(&aOperands[i]))
            return false;
    }
    return true;
}

bool CPD_CMAP_PARSER::readBlock(int32_t nCount, bool bRange)
{
    const uint32_t nObjects = bRange ? 3 : 2;
    for (int32_t nEntry = 0; nEntry < nCount; ++nEntry)
    {
        PD_CMAP_OPERAND aOperands[3];
        bool bOk = readEntry(aOperands, nObjects);
        // Source codes are strings; a destination is a string, or for a range
        // an array of strings.
        if (bOk)
        {
            for (uint32_t i = 0; i + 1 < nObjects; ++i)
                bOk = bOk && aOperands[i].kind() == PD_KIND_STRING;
            int nDestKind = aOperands[nObjects - 1].kind();
            bOk = bOk && (nDestKind == PD_KIND_STRING || (bRange && nDestKind == PD_KIND_ARRAY));
        }
        if (!bOk)
            return false;
        uint16_t wLow = sourceCode(aOperands[0].data(), aOperands[0].length());
        const PD_CMAP_OPERAND& destination = aOperands[nObjects - 1];
        if (bRange)
        {
            uint16_t wHigh = sourceCode(aOperands[1].data(), aOperands[1].length());
            if (destination.pObj)
            {
                bOk = bfrange(wLow, wHigh, destination.pObj);
            }
            else
            {
                // Short: the string keeps its bytes in itself.
                CPD_STRING string(destination.data(), destination.length());
                bOk = bfrange(wLow, wHigh, &string);
            }
        }
        else
        {
            loadUnits(destination.data(), destination.length());
            bOk = bfchar(wLow, m_units.items(), m_units.count());
        }
        if (!bOk)
            return false;
    }
    return true;
}

namespace {

// A code string of a code reading block: 1 to 4 bytes.
bool codeOf(const PD_CMAP_OPERAND& operand, uint32_t* pdwCode, uint32_t* pnBytes)
{
    if (operand.kind() != PD_KIND_STRING)
        return false;
    uint32_t n = operand.length();
    if (n < 1 || n > PD_CID_CMAP::MAX_CODE_BYTES)
        return false;
    uint32_t v = 0;
    for (uint32_t i = 0; i < n; ++i)
        v = (v << 8) | operand.data()[i];
    *pdwCode = v;
    *pnBytes = n;
    return true;
}

bool cidOf(const PD_CMAP_OPERAND& operand, uint32_t* pdwCid)
{
    if (operand.kind() != PD_KIND_INT || operand.value() < 0)
        return false;
    *pdwCid = static_cast<uint32_t>(operand.value());
    return true;
}

} // namespace

bool CPD_CMAP_PARSER::readCidBlock(int32_t nCount, PdCidBlock nBlock)
{
    const bool bRange = nBlock == BLOCK_CODESPACE || nBlock == BLOCK_CIDRANGE || nBlock == BLOCK_NOTDEFRANGE;
    const uint32_t nObjects = nBlock == BLOCK_CODESPACE ? 2 : bRange ? 3 : 2;
    for (int32_t nEntry = 0; nEntry < nCount; ++nEntry)
    {
        PD_CMAP_OPERAND aOperands[3];
        bool bOk = readEntry(aOperands, nObjects);
        uint32_t dwLow = 0, dwHigh = 0, nBytes = 0, nHighBytes = 0, dwCid = 0;
        if (bOk)
            bOk = codeOf(aOperands[0], &dwLow, &nBytes);
        if (bOk && bRange)
            bOk = codeOf(aOperands[1], &dwHigh, &nHighBytes) && nHighBytes == nBytes;
        else
            dwHigh = dwLow;
        if (bOk && nBlock != BLOCK_CODESPACE)
            bOk = cidOf(aOperands[nObjects - 1], &dwCid);
        if (!bOk)
            return false;
        switch (nBlock)
        {
        case BLOCK_CODESPACE:
            m_pCidMap->addCodespaceRange(aOperands[0].data(), aOperands[1].data(), nBytes);
            break;
        case BLOCK_CIDCHAR:
        case BLOCK_CIDRANGE:
            m_pCidMap->addCidRange(dwLow, dwHigh, nBytes, dwCid);
            break;
        case BLOCK_NOTDEFCHAR:
        case BLOCK_NOTDEFRANGE:
            m_pCidMap->addNotdefRange(dwLow, dwHigh, nBytes, dwCid);
            break;
        }
    }
    return true;
}

void CPD_CMAP_PARSER::readDefinition(const PD_OBJ_LIST& operands)
{
    uint32_t n = operands.count();
    if (n < 2 || !operands[n - 2] || !operands[n - 1])
        return;
    if (operands[n - 2]->kind() != PD_KIND_NAME || !static_cast<CPD_NAME*>(operands[n - 2])->equals("WMode", 5))
        return;
    if (operands[n - 1]->kind() == PD_KIND_INT)
        m_pCidMap->setWMode(static_cast<CPD_INT*>(operands[n - 1])->value() == 1 ? 1 : 0);
}

int32_t CPD_CMAP_PARSER::processCommand()
{
    PD_OBJ_LIST operands;
    collectOperands(operands);

    uint8_t abKeyword[KEYWORD_MAX];
    uint32_t nLength = readKeyword(abKeyword, KEYWORD_MAX);
    if (nLength == 0)
        return PD_CMAP_END;

    static const char* const s_szOperators[] = {
        "begincmap",     "endcmap",         "usecmap",          "begincodespacerange", "endcodespacerange",
        "usefont",       "beginbfchar",     "endbfchar",        "beginbfrange",        "endbfrange",
        "begincidchar",  "endcidchar",      "begincidrange",    "endcidrange",         "beginnotdefchar",
        "endnotdefchar", "beginnotdefrange", "endnotdefrange"};
    int nOperator = -1;
    for (int i = 0; i < static_cast<int>(sizeof(s_szOperators) / sizeof(s_szOperators[0])); ++i)
    {
        if (std::strlen(s_szOperators[i]) == nLength && std::memcmp(abKeyword, s_szOperators[i], nLength) == 0)
        {
            nOperator = i;
            break;
        }
    }

    // The count of a block is its top operand; a count that is no positive
    // integer announces no entries.
    CPD_OBJ* pTop = operands.count() > 0 ? operands[operands.count() - 1] : nullptr;
    const int32_t nCount =
        pTop != nullptr && pTop->kind() == PD_KIND_INT ? static_cast<CPD_INT*>(pTop)->value() : 0;
    bool bOk = true;
    switch (nOperator)
    {
    case 0: bOk = begincmap(); break;
    case 1: bOk = endcmap(); break;
    case 2:
        if (m_pCidMap && pTop != nullptr && pTop->kind() == PD_KIND_NAME)
            m_strUseCMap = static_cast<CPD_NAME*>(pTop)->text();
        bOk = usecmap();
        break;
    case 3:
        if (m_pCidMap && nCount > 0)
            bOk = readCidBlock(nCount, BLOCK_CODESPACE);
        bOk = bOk && begincodespacerange();
        break;
    case 4: bOk = endcodespacerange(); break;
    case 5: bOk = usefont(); break;
    case 6:
    case 8:
        if (nCount > 0)
            bOk = readBlock(nCount, nOperator == 8);
        break;
    case 7: bOk = endbfchar(); break;
    case 9: bOk = endbfrange(); break;
    case 10:
    case 12:
    case 14:
    case 16:
    {
        static const PdCidBlock s_blocks[] = {BLOCK_CIDCHAR, BLOCK_CIDRANGE, BLOCK_NOTDEFCHAR, BLOCK_NOTDEFRANGE};
        if (m_pCidMap && nCount > 0)
            bOk = readCidBlock(nCount, s_blocks[(nOperator - 10) / 2]);
        if (bOk)
            bOk = nOperator == 10 ? begincidchar()
                : nOperator == 12 ? begincidrange()
                : nOperator == 14 ? beginnotdefchar()
                                  : beginnotdefrange();
        break;
    }
    case 11: bOk = endcidchar(); break;
    case 13: bOk = endcidrange(); break;
    case 15: bOk = endnotdefchar(); break;
    case 17: bOk = endnotdefrange(); break;
    default:
        // Not a CMap operator: ignored with its operands, but for the
        // writing mode of a code reading.
        if (m_pCidMap && nLength == 3 && std::memcmp(abKeyword, "def", 3) == 0)
            readDefinition(operands);
        break;
    }
    return bOk ? PD_CMAP_DONE : PD_CMAP_ERROR;
}

bool CPD_CMAP_PARSER::bfchar(uint16_t wCode, uint16_t* pwUnits, uint32_t dwCount)
{
    return m_pMap != nullptr && m_pMap->addMapping(wCode, pwUnits, dwCount);
}

bool CPD_CMAP_PARSER::bfrange(uint16_t wLow, uint16_t wHigh, CPD_OBJ* pDestination)
{
    if (pDestination == nullptr)
        return false;
    if (pDestination->kind() == PD_KIND_STRING)
    {
        CPD_STRING* pString = static_cast<CPD_STRING*>(pDestination);
        loadUnits(pString->data(), pString->length());
        uint32_t dwCount = m_units.count();
        // The last byte of the destination steps per code, wrapping within the
        // byte; with an odd length it is the dropped byte, so nothing changes.
        bool bStep = dwCount > 0 && (pString->length() & 1) == 0;
        if (dwCount == 1 && m_pMap) {
            uint32_t nCodes = wHigh >= wLow ? uint32_t(wHigh - wLow) + 1 : 0;
            return m_pMap->addSingleUnitRun(wLow, nCodes, m_units[0], bStep) == nCodes;
        }
        for (uint32_t dwCode = wLow; dwCode <= wHigh; ++dwCode)
        {
            if (!bfchar(static_cast<uint16_t>(dwCode), m_units.items(), dwCount))
                return false;
            if (bStep)
            {
                uint16_t& wLast = m_units[dwCount - 1];
                wLast = static_cast<uint16_t>((wLast & 0xFF00) | ((wLast + 1) & 0xFF));
            }
        }
        return true;
    }
    if (pDestination->kind() != PD_KIND_ARRAY)
        return false;
    CPD_ARRAY* pArray = static_cast<CPD_ARRAY*>(pDestination);
    if (wLow > wHigh)
        return true;
    uint32_t dwCodes = std::min<uint32_t>(static_cast<uint32_t>(wHigh - wLow) + 1, pArray->count());
    for (uint32_t i = dwCodes; i > 0; --i)
    {
        CPD_OBJ* pElement = pArray->at(i - 1);
        if (pElement == nullptr || pElement->kind() != PD_KIND_STRING)
            return false;
        const CPD_STRING* pString = static_cast<const CPD_STRING*>(pElement);
        loadUnits(pString->data(), pString->length());
        if (!bfchar(static_cast<uint16_t>(wLow + i - 1), m_units.items(), m_units.count()))
            return false;
    }
    return true;
}

bool CPD_CMAP_PARSER::begincmap() { return true; }
bool CPD_CMAP_PARSER::endcmap() { return true; }
bool CPD_CMAP_PARSER::usecmap() { return true; }
bool CPD_CMAP_PARSER::begincodespacerange() { return true; }
bool CPD_CMAP_PARSER::endcodespacerange() { return true; }
bool CPD_CMAP_PARSER::usefont() { return true; }
bool CPD_CMAP_PARSER::endbfchar() { return true; }
bool CPD_CMAP_PARSER::endbfrange() { return true; }
bool CPD_CMAP_PARSER::begincidchar() { return true; }
bool CPD_CMAP_PARSER::endcidchar() { return true; }
bool CPD_CMAP_PARSER::begincidrange() { return true; }
bool CPD_CMAP_PARSER::endcidrange() { return true; }
bool CPD_CMAP_PARSER::beginnotdefchar() { return true; }
bool CPD_CMAP_PARSER::endnotdefchar() { return true; }
bool CPD_CMAP_PARSER::beginnotdefrange() { return true; }
bool CPD_CMAP_PARSER::endnotdefrange() { return true; }

bool readCMap(PD_BYTE_SOURCE* pSource, PD_TOUNICODE_MAP* pMap)
{
    CPD_CMAP_PARSER parser(pSource, pMap);
    for (;;)
    {
        int32_t nResult = parser.processCommand();
        if (nResult == CPD_CMAP_PARSER::PD_CMAP_END)
            return true;
        if (nResult < 0)
            return false;
    }
}

bool readCidCMap(PD_BYTE_SOURCE* pSource, PD_CID_CMAP* pCidMap, std::string* pstrUseCMap)
{
    CPD_CMAP_PARSER parser(pSource, nullptr);
    parser.setCidTarget(pCidMap);
    for (;;)
    {
        int32_t nResult = parser.processCommand();
        if (nResult < 0)
            return false;
        if (nResult == CPD_CMAP_PARSER::PD_CMAP_END)
            break;
    }
    if (pstrUseCMap)
        *pstrUseCMap = parser.useCMapName();
    return true;
}

bool readStreamCMap(CPD_STREAM* pStream, PD_TOUNICODE_MAP* pMap)
{
    if (pStream == nullptr)
        return false;
    try
    {
        PD_DECODE_BUDGET budget{PD_MAX_CMAP_DATA};
        return readCMap(new CPD_CONTENT_SOURCE(pStream, &budget), pMap);
    }
    catch (int)
    {
        // Damaged stream data: the map keeps what was read before it.
        return false;
    }
}
