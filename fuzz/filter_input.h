#pragma once
// The input of the filter-chain fuzz target: a few header bytes choose the
// decryption, the filters and their parameters; the bytes after the header
// are the encoded data. The seed maker writes the same header for the streams
// of real files.
//
//   byte 0       bits 0-1: the number of filters - 1; bits 2-3: decryption
//                first in the chain (0 none, 1 RC4, 2 AES-128, 3 AES-256);
//                bit 4: the data source hands its bytes out early
//                (readAhead), as the bytes of a stream in a file are; bits
//                5-7: the pattern of block sizes of the block-wise read.
//   RC4          one byte, the key length - 1 (low 5 bits), then the key.
//   AES          16 or 32 key bytes.
//   per filter   one byte: bits 0-2 the filter (FILTER_NAMES), bit 3 its
//                abbreviated name, bit 4 a parameter dictionary follows: two
//                bytes (big-endian) saying which keys of PARAM_KEYS it holds,
//                then the value of each in table order: two bytes
//                big-endian signed for a number, one byte for a boolean
//                (bit 0) or a name (NAME_VALUES).
//
// The dictionaries need not suit their filter: which filter takes which
// dictionary is the chain builder's business, and a key no filter knows
// makes it refuse the chain.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "filters/pd_filter.h"
#include "objects/pd_obj.h"

namespace filterinput {

enum { DECRYPT_NONE = 0, DECRYPT_RC4 = 1, DECRYPT_AES128 = 2, DECRYPT_AES256 = 3 };
enum { MAX_FILTERS = 4 };

struct PD_FILTER_SPELLING {
    const char* szName;
    const char* szShort;
};

const PD_FILTER_SPELLING FILTER_NAMES[8] = {
    {"ASCIIHexDecode", "AHx"}, {"ASCII85Decode", "A85"},  {"LZWDecode", "LZW"}, {"FlateDecode", "Fl"},
    {"RunLengthDecode", "RL"}, {"CCITTFaxDecode", "CCF"}, {"DCTDecode", "DCT"}, {"Crypt", "Crypt"},
};

enum PdParamType { PARAM_INT, PARAM_BOOL, PARAM_NAME };

struct PD_PARAM_KEY {
    const char* szKey;
    PdParamType nType;
};

const PD_PARAM_KEY PARAM_KEYS[16] = {
    {"Predictor", PARAM_INT},        {"Colors", PARAM_INT},
    {"BitsPerComponent", PARAM_INT}, {"Columns", PARAM_INT},
    {"EarlyChange", PARAM_INT},      {"K", PARAM_INT},
    {"EndOfLine", PARAM_BOOL},       {"EncodedByteAlign", PARAM_BOOL},
    {"Rows", PARAM_INT},             {"EndOfBlock", PARAM_BOOL},
    {"BlackIs1", PARAM_BOOL},        {"DamagedRowsBeforeError", PARAM_INT},
    {"ColorTransform", PARAM_INT},   {"Name", PARAM_NAME},
    {"Type", PARAM_NAME},            {"Unknown", PARAM_INT},
};

const char* const NAME_VALUES[4] = {"Identity", "StdCF", "CryptFilterDecodeParms", "DefaultCryptFilter"};

// The header read back: the decryption with its key, and the Filter and
// DecodeParms values of a stream dictionary (either may be null).
struct PD_FILTER_INPUT {
    int nDecrypt = DECRYPT_NONE;
    uint8_t abKey[32] = {};
    uint32_t nKeyLength = 0;
    bool bReadAhead = false;
    uint32_t nPattern = 0;
    std::unique_ptr<CPD_OBJ> pFilter;
    std::unique_ptr<CPD_OBJ> pParams;
    const uint8_t* pData = nullptr;
    size_t nData = 0;
};

class CPD_BYTE_CURSOR {
public:
    CPD_BYTE_CURSOR(const uint8_t* pData, size_t nSize) : m_pNext(pData), m_nLeft(nSize) {}
    // The next byte, 0 once the input is used up.
    uint8_t next()
    {
        if (!m_nLeft)
            return 0;
        --m_nLeft;
        return *m_pNext++;
    }
    int16_t next16()
    {
        uint16_t w = uint16_t(next() << 8);
        return int16_t(w | next());
    }
    const uint8_t* rest() const { return m_pNext; }
    size_t left() const { return m_nLeft; }

private:
    const uint8_t* m_pNext;
    size_t m_nLeft;
};

// The parameter dictionary of the keys in wMask, values read from the cursor.
inline CPD_DICT* readParamDict(CPD_BYTE_CURSOR& in, uint16_t wMask)
{
    std::unique_ptr<CPD_DICT> pDict(new CPD_DICT);
    for (uint32_t i = 0; i < 16; ++i) {
        if (!(wMask & (1u << i)))
            continue;
        const PD_PARAM_KEY& key = PARAM_KEYS[i];
        if (key.nType == PARAM_INT)
            pDict->insertKey(key.szKey, new CPD_INT(in.next16()));
        else if (key.nType == PARAM_BOOL)
            pDict->insertKey(key.szKey, new CPD_BOOL(in.next() & 1));
        else
            pDict->insertKey(key.szKey, new CPD_NAME(NAME_VALUES[in.next() & 3]));
    }
    return pDict.release();
}

// Splits an input into its header and its data. A header cut short reads as
// zeros.
inline void readFilterInput(const uint8_t* pData, size_t nSize, PD_FILTER_INPUT* pOut)
{
    CPD_BYTE_CURSOR in(pData, nSize);
    uint8_t b0 = in.next();
    uint32_t nFilters = (b0 & 3u) + 1;
    pOut->nDecrypt = (b0 >> 2) & 3;
    pOut->bReadAhead = (b0 >> 4) & 1;
    pOut->nPattern = b0 >> 5;
    if (pOut->nDecrypt == DECRYPT_RC4)
        pOut->nKeyLength = (in.next() & 31u) + 1;
    else if (pOut->nDecrypt != DECRYPT_NONE)
        pOut->nKeyLength = pOut->nDecrypt == DECRYPT_AES128 ? 16 : 32;
    for (uint32_t i = 0; i < pOut->nKeyLength; ++i)
        pOut->abKey[i] = in.next();

    std::unique_ptr<CPD_ARRAY> pNames(new CPD_ARRAY);
    std::unique_ptr<CPD_ARRAY> pParams(new CPD_ARRAY);
    bool bAnyParams = false;
    for (uint32_t i = 0; i < nFilters; ++i) {
        uint8_t bKind = in.next();
        const PD_FILTER_SPELLING& name = FILTER_NAMES[bKind & 7];
        pNames->append(new CPD_NAME(bKind & 8 ? name.szShort : name.szName));
        CPD_DICT* pDict = nullptr;
        if (bKind & 16) {
            uint16_t wMask = uint16_t(in.next16());
            pDict = readParamDict(in, wMask);
            bAnyParams = true;
        }
        pParams->append(pDict);
    }
    // One filter stands as a name with a dictionary, as most files give it.
    if (nFilters == 1) {
        pOut->pFilter.reset(pNames->items()[0]);
        pNames->items()[0] = nullptr;
        if (bAnyParams) {
            pOut->pParams.reset(pParams->items()[0]);
            pParams->items()[0] = nullptr;
        }
    } else {
        pOut->pFilter = std::move(pNames);
        if (bAnyParams)
            pOut->pParams = std::move(pParams);
    }
    pOut->pData = in.rest();
    pOut->nData = in.left();
}

// ---- writing a header for the filters of a real stream ----

inline void put16(std::string& s, int32_t n)
{
    int16_t v = int16_t(n < -32768 ? -32768 : n > 32767 ? 32767 : n);
    s += char(uint16_t(v) >> 8);
    s += char(uint16_t(v) & 0xFF);
}

struct PD_PARAM_VALUE {
    uint32_t nKey;  // index in PARAM_KEYS
    int32_t nValue; // number, boolean, or index in NAME_VALUES
};

// The parameter mask and values of one filter: the keys whose value differs
// from the filter's default.
inline void appendParams(std::string& s, const PD_PARAM_VALUE* pValues, uint32_t nCount)
{
    uint16_t wMask = 0;
    for (uint32_t i = 0; i < nCount; ++i)
        wMask = uint16_t(wMask | (1u << pValues[i].nKey));
    put16(s, int16_t(wMask));
    for (uint32_t k = 0; k < 16; ++k) {
        for (uint32_t i = 0; i < nCount; ++i) {
            if (pValues[i].nKey != k)
                continue;
            if (PARAM_KEYS[k].nType == PARAM_INT)
                put16(s, pValues[i].nValue);
            else
                s += char(pValues[i].nValue);
        }
    }
}

// The header of a chain of filters (decryption first, as a stream lists it),
// or false when the chain has a filter the header cannot say or too many.
inline bool writeFilterHeader(const PD_FILTER_LIST& list, std::string* pOut)
{
    std::string strKey;
    uint32_t nDecrypt = DECRYPT_NONE;
    uint32_t nFirst = 0;
    if (list.count()) {
        if (auto* pRc4 = dynamic_cast<CPD_RC4_FILTER*>(list[0])) {
            nDecrypt = DECRYPT_RC4;
            strKey += char(pRc4->m_nKeyLength - 1);
            strKey.append(reinterpret_cast<const char*>(pRc4->m_abKey), pRc4->m_nKeyLength);
            nFirst = 1;
        } else if (auto* pAes = dynamic_cast<CPD_AES_FILTER*>(list[0])) {
            nDecrypt = pAes->m_nKeyLength == 32 ? DECRYPT_AES256 : DECRYPT_AES128;
            strKey.append(reinterpret_cast<const char*>(pAes->m_abKey), pAes->m_nKeyLength);
            nFirst = 1;
        }
    }
    uint32_t nFilters = list.count() - nFirst;
    // No filter at all reads as one that passes bytes on unchanged: Crypt.
    bool bNone = nFilters == 0;
    if (nFilters > MAX_FILTERS)
        return false;
    std::string strFilters;
    if (bNone)
        strFilters += char(7);
    for (uint32_t i = nFirst; i < list.count(); ++i) {
        CPD_FILTER* pFilter = list[i];
        PD_PARAM_VALUE aValues[16];
        uint32_t nValues = 0;
        int nKind;
        if (dynamic_cast<CPD_HEX_FILTER*>(pFilter)) {
            nKind = 0;
        } else if (dynamic_cast<CPD_A85_FILTER*>(pFilter)) {
            nKind = 1;
        } else if (auto* pLzw = dynamic_cast<CPD_LZW_FILTER*>(pFilter)) {
            nKind = dynamic_cast<CPD_FLATE_FILTER*>(pFilter) ? 3 : 2;
            const PD_LZW_PARAMS& p = pLzw->m_params;
            const PD_LZW_PARAMS d;
            if (p.nPredictor != d.nPredictor)
                aValues[nValues++] = {0, p.nPredictor};
            if (p.nColors != d.nColors)
                aValues[nValues++] = {1, p.nColors};
            if (p.nBitsPerComponent != d.nBitsPerComponent)
                aValues[nValues++] = {2, p.nBitsPerComponent};
            if (p.nColumns != d.nColumns)
                aValues[nValues++] = {3, p.nColumns};
            if (p.nEarlyChange != d.nEarlyChange)
                aValues[nValues++] = {4, p.nEarlyChange};
        } else if (dynamic_cast<CPD_RL_FILTER*>(pFilter)) {
            nKind = 4;
        } else if (auto* pFax = dynamic_cast<CPD_CCITT_FILTER*>(pFilter)) {
            nKind = 5;
            const PD_CCITT_PARAMS& p = pFax->m_params;
            const PD_CCITT_PARAMS d;
            if (p.nK != d.nK)
                aValues[nValues++] = {5, p.nK};
            if (p.bEndOfLine != d.bEndOfLine)
                aValues[nValues++] = {6, p.bEndOfLine};
            if (p.bEncodedByteAlign != d.bEncodedByteAlign)
                aValues[nValues++] = {7, p.bEncodedByteAlign};
            if (p.nColumns != d.nColumns)
                aValues[nValues++] = {3, p.nColumns};
            if (p.nRows != d.nRows)
                aValues[nValues++] = {8, p.nRows};
            if (p.bEndOfBlock != d.bEndOfBlock)
                aValues[nValues++] = {9, p.bEndOfBlock};
            if (p.bBlackIs1 != d.bBlackIs1)
                aValues[nValues++] = {10, p.bBlackIs1};
            if (p.nDamagedRowsBeforeError != d.nDamagedRowsBeforeError)
                aValues[nValues++] = {11, p.nDamagedRowsBeforeError};
        } else if (auto* pDct = dynamic_cast<CPD_DCT_FILTER*>(pFilter)) {
            nKind = 6;
            if (pDct->m_params.nColorTransform != PD_DCT_PARAMS().nColorTransform)
                aValues[nValues++] = {12, pDct->m_params.nColorTransform};
        } else if (auto* pCrypt = dynamic_cast<CPD_CRYPT_FILTER*>(pFilter)) {
            nKind = 7;
            if (pCrypt->m_strName != "Identity")
                aValues[nValues++] = {13, 1};
        } else {
            return false;
        }
        strFilters += char(nKind | (nValues ? 16 : 0));
        if (nValues)
            appendParams(strFilters, aValues, nValues);
    }
    uint32_t nCount = bNone ? 1 : nFilters;
    pOut->assign(1, char((nCount - 1) | (nDecrypt << 2) | (1u << 4)));
    *pOut += strKey;
    *pOut += strFilters;
    return true;
}

} // namespace filterinput
