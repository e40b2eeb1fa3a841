/*
 * Translates a stream's filter names and parameter dictionaries into filter objects, and those
 * objects into a chain of readers that undoes the encoding. buildFilterChain() first appends a
 * filter per name through addFilter(), then hands each dictionary to the filter that recognises
 * its keys. stackDecoders() later asks each filter for a fresh decoder and links it over the
 * previous one, so one list can serve several reads. The filters must have their parameters before
 * that, because a decoder is built from the values held at that moment.
 */
#include "filters/pd_filter.h"

#include "filters/pd_a85_decoder.h"
#include "filters/pd_aes_decoder.h"
#include "filters/pd_decode_budget.h"
#include "filters/pd_flate_decoder.h"
#include "filters/pd_hex_decoder.h"
#include "filters/pd_lzw_decoder.h"
#include "filters/pd_rc4_decoder.h"
#include "filters/pd_rl_decoder.h"
#include "objects/pd_obj.h"

#include <cstring>

namespace {

// The value of an entry this filter knows, when the dictionary has it.
bool readIntParam(CPD_DICT* pDict, const char* szKey, int32_t* pnValue, uint32_t* pnFound)
{
    // An absent key leaves the caller's default untouched and is not counted, so the total tells
    // giveParams() both whether the filter knows the dictionary and whether keys are left over.
    if (!pDict->hasKey(szKey))
        return false;
    *pnValue = getInt(pDict->getKey(szKey));
    ++*pnFound;
    return true;
}

bool readBoolParam(CPD_DICT* pDict, const char* szKey, bool* pbValue, uint32_t* pnFound)
{
    if (!pDict->hasKey(szKey))
        return false;
    *pbValue = getAs<CPD_BOOL>(pDict->getKey(szKey))->value();
    ++*pnFound;
    return true;
}

enum { FILTER_HEX, FILTER_A85, FILTER_LZW, FILTER_FLATE, FILTER_RL, FILTER_CCITT, FILTER_DCT, FILTER_CRYPT };

struct PD_FILTER_NAME {
    const char* szName;
    const char* szShort;
    int nKind;
};

// The first entry matching either the long or the short name wins. Crypt has no short form, so its
// name is simply given twice.
const PD_FILTER_NAME kFilterNames[] = {
    {"ASCIIHexDecode", "AHx", FILTER_HEX},  {"ASCII85Decode", "A85", FILTER_A85},
    {"LZWDecode", "LZW", FILTER_LZW},       {"FlateDecode", "Fl", FILTER_FLATE},
    {"RunLengthDecode", "RL", FILTER_RL},   {"CCITTFaxDecode", "CCF", FILTER_CCITT},
    {"DCTDecode", "DCT", FILTER_DCT},       {"Crypt", "Crypt", FILTER_CRYPT},
};

} // namespace

CPD_READER* CPD_HEX_FILTER::createDecoder() { return new CPD_HEX_DECODER; }
CPD_READER* CPD_A85_FILTER::createDecoder() { return new CPD_A85_DECODER; }
CPD_READER* CPD_RL_FILTER::createDecoder() { return new CPD_RL_DECODER; }
CPD_READER* CPD_LZW_FILTER::createDecoder() { return new CPD_LZW_DECODER(m_params); }
CPD_READER* CPD_FLATE_FILTER::createDecoder() { return new CPD_FLATE_DECODER(m_params); }
CPD_READER* CPD_CCITT_FILTER::createDecoder() { return new CPD_CCITT_DECODER(m_params); }
CPD_READER* CPD_DCT_FILTER::createDecoder() { return new CPD_DCT_DECODER(m_params); }

// CPD_FLATE_FILTER inherits this, so EarlyChange counts as a known key in a Flate dictionary too.
uint32_t CPD_LZW_FILTER::readParams(CPD_DICT* pDict)
{
    uint32_t nFound = 0;
    readIntParam(pDict, "Predictor", &m_params.nPredictor, &nFound);
    readIntParam(pDict, "Colors", &m_params.nColors, &nFound);
    readIntParam(pDict, "BitsPerComponent", &m_params.nBitsPerComponent, &nFound);
    readIntParam(pDict, "Columns", &m_params.nColumns, &nFound);
    readIntParam(pDict, "EarlyChange", &m_params.nEarlyChange, &nFound);
    return nFound;
}

uint32_t CPD_CCITT_FILTER::readParams(CPD_DICT* pDict)
{
    uint32_t nFound = 0;
    readIntParam(pDict, "K", &m_params.nK, &nFound);
    readBoolParam(pDict, "EndOfLine", &m_params.bEndOfLine, &nFound);
    readBoolParam(pDict, "EncodedByteAlign", &m_params.bEncodedByteAlign, &nFound);
    readIntParam(pDict, "Columns", &m_params.nColumns, &nFound);
    readIntParam(pDict, "Rows", &m_params.nRows, &nFound);
    readBoolParam(pDict, "EndOfBlock", &m_params.bEndOfBlock, &nFound);
    readBoolParam(pDict, "BlackIs1", &m_params.bBlackIs1, &nFound);
    readIntParam(pDict, "DamagedRowsBeforeError", &m_params.nDamagedRowsBeforeError, &nFound);
    return nFound;
}

uint32_t CPD_DCT_FILTER::readParams(CPD_DICT* pDict)
{
    uint32_t nFound = 0;
    readIntParam(pDict, "ColorTransform", &m_params.nColorTransform, &nFound);
    return nFound;
}

// Key bytes beyond the 32 that m_abKey holds are dropped; the clamped length also bounds the copy
// below.
CPD_RC4_FILTER::CPD_RC4_FILTER(const uint8_t* pKey, uint32_t nLength)
    : m_nKeyLength(nLength > sizeof m_abKey ? uint32_t(sizeof m_abKey) : nLength)
{
    memcpy(m_abKey, pKey, m_nKeyLength);
}

CPD_READER* CPD_RC4_FILTER::createDecoder() { return new CPD_RC4_DECODER(m_abKey, m_nKeyLength); }

// Any length other than 32 is taken as 16, so pKey must point to at least 16 readable bytes.
CPD_AES_FILTER::CPD_AES_FILTER(const uint8_t* pKey, uint32_t nLength) : m_nKeyLength(nLength == 32 ? 32 : 16)
{
    memcpy(m_abKey, pKey, m_nKeyLength);
}

CPD_READER* CPD_AES_FILTER::createDecoder() { return new CPD_AES_DECODER(m_abKey, m_nKeyLength); }

PD_FILTER_LIST::~PD_FILTER_LIST()
{
    // The base list holds plain pointers, so the filters have to be deleted here.
    for (uint32_t i = 0; i < count(); ++i)
        delete (*this)[i];
}

void PD_FILTER_LIST::add(CPD_FILTER* pFilter)
{
    pdPushOwned<CPD_FILTER>(*this, pFilter);
}

void PD_FILTER_LIST::addFirst(CPD_FILTER* pFilter)
{
    // The list takes ownership as soon as this is called: if making room fails, the filter is
    // deleted before the exception goes on, and the caller must not delete it again.
    try {
        *insertAt(0, 1) = pFilter;
    } catch (...) {
        delete pFilter;
        throw;
    }
}

uint32_t CPD_CRYPT_FILTER::readParams(CPD_DICT* pDict)
{
    uint32_t nFound = 0;
    // Type is counted but its value is not looked at; without the count, giveParams() would refuse
    // a dictionary that has it as holding an unknown key.
    if (pDict->hasKey("Type"))
        ++nFound;
    if (pDict->hasKey("Name")) {
        CPD_NAME* pName = getAs<CPD_NAME>(pDict->getKey("Name"));
        m_strName.assign(pName->text(), pName->length());
        ++nFound;
    }
    return nFound;
}

std::unique_ptr<CPD_READER> stackDecoders(const PD_FILTER_LIST* pList, std::unique_ptr<CPD_READER> pBottom,
                                          PD_DECODE_BUDGET* pBudget)
{
    std::unique_ptr<CPD_READER> pTop = std::move(pBottom);
    bool bCounted = false;
    // Puts a link on top of the chain. The new link is owned before anything else happens, and it
    // takes over the old top as its source, so pTop owns the whole chain at every step and an
    // exception from a later decoder frees all of it.
    auto stack = [&pTop](CPD_READER* pLink) {
        std::unique_ptr<CPD_READER> pNew(pLink);
        pNew->m_pSource = std::move(pTop);
        pTop = std::move(pNew);
    };
    for (uint32_t i = 0; pList && i < pList->count(); ++i) {
        CPD_READER* pDecoder = (*pList)[i]->createDecoder();
        if (!pDecoder)
            continue; // a filter that only names something (Crypt)
        stack(pDecoder);
        // With two decoders and a budget the chain reads, from the bottom: source, first decoder,
        // counter, second decoder, counter.
        if (pBudget) {
            stack(new CPD_BUDGET_READER(pBudget));
            bCounted = true;
        }
    }
    // An empty list, or one holding only a Crypt filter, has made no decoder, so the raw bytes are
    // counted instead.
    if (pBudget && !bCounted)
        stack(new CPD_BUDGET_READER(pBudget));
    return pTop;
}

bool addFilter(PD_FILTER_LIST* pList, CPD_NAME* pName)
{
    for (const PD_FILTER_NAME& entry : kFilterNames) {
        if (!pName->equals(entry.szName, uint32_t(strlen(entry.szName))) &&
            !pName->equals(entry.szShort, uint32_t(strlen(entry.szShort))))
            continue;
        switch (entry.nKind) {
        case FILTER_HEX:
            pList->add(new CPD_HEX_FILTER);
            return false;
        case FILTER_A85:
            pList->add(new CPD_A85_FILTER);
            return false;
        case FILTER_LZW:
            pList->add(new CPD_LZW_FILTER);
            return true;
        case FILTER_FLATE:
            pList->add(new CPD_FLATE_FILTER);
            return true;
        case FILTER_RL:
            pList->add(new CPD_RL_FILTER);
            return false;
        case FILTER_CCITT:
            pList->add(new CPD_CCITT_FILTER);
            return true;
        case FILTER_CRYPT:
            pList->add(new CPD_CRYPT_FILTER);
            return true;
        // Only FILTER_DCT gets here. A new kind added to the table needs its own case, or it would
        // silently become a DCT filter.
        default:
            pList->add(new CPD_DCT_FILTER);
            return true;
        }
    }
    pdThrowMalformed();
}

namespace {

// Gives pDict to the first filter not yet served that knows one of its keys;
// every key must then be one that filter knows. Returns that filter's index.
uint32_t giveParams(PD_FILTER_LIST* pList, CPD_DICT* pDict, const bool* pbServed)
{
    // Passing no served flags makes every filter a candidate, which suits a single dictionary.
    for (uint32_t i = 0; i < pList->count(); ++i) {
        if (pbServed && pbServed[i])
            continue;
        uint32_t nFound = (*pList)[i]->readParams(pDict);
        if (!nFound)
            continue;
        // For a Flate filter, Predictor and Columns make two entries and two found, which is
        // accepted; one more key it does not know makes three against two and throws.
        if (pDict->entryCount() > nFound)
            pdThrowMalformed(); // keys that no filter knows
        return i;
    }
    pdThrowMalformed();
}

} // namespace

void buildFilterChain(PD_FILTER_LIST* pList, CPD_OBJ* pFilter, CPD_OBJ* pParams)
{
    // Counts the filters that accept parameters, not all filters; the checks on pParams below
    // depend on it.
    uint32_t nTakers = 0;
    if (pFilter) {
        CPD_OBJ* pValue = pFilter->resolve();
        if (pValue && pValue->kind() == PD_KIND_NAME) {
            if (addFilter(pList, static_cast<CPD_NAME*>(pValue)))
                nTakers = 1;
        } else if (pValue && pValue->kind() == PD_KIND_ARRAY) {
            CPD_ARRAY* pArray = static_cast<CPD_ARRAY*>(pValue);
            for (uint32_t i = 0; i < pArray->count(); ++i) {
                CPD_NAME* pName = tryAs<CPD_NAME>(pArray->at(i));
                if (!pName)
                    pdThrowMalformed();
                if (addFilter(pList, pName))
                    ++nTakers;
            }
        } else {
            pdThrowMalformed();
        }
    }

    if (!pParams)
        return;
    // Parameters without a filter to take them are malformed, as when the only filter is
    // ASCIIHexDecode or there is no filter value at all.
    if (!nTakers)
        pdThrowMalformed();
    CPD_OBJ* pValue = pParams->resolve();
    if (pValue && pValue->kind() == PD_KIND_DICT) {
        giveParams(pList, static_cast<CPD_DICT*>(pValue), nullptr);
        return;
    }
    if (!pValue || pValue->kind() != PD_KIND_ARRAY)
        pdThrowMalformed();

    CPD_ARRAY* pArray = static_cast<CPD_ARRAY*>(pValue);
    // The array may be longer than the number of takers, since null elements are skipped below,
    // but not shorter.
    if (pArray->count() < nTakers)
        pdThrowMalformed();
    PD_LIST<bool> served;
    // One flag per filter, at the same index as in pList, which no longer changes from here on.
    bool* pbServed = served.append(pList->count());
    for (uint32_t i = 0; i < pList->count(); ++i)
        pbServed[i] = false;
    for (uint32_t i = 0; i < pArray->count(); ++i) {
        CPD_OBJ* pElem = pArray->at(i);
        if (!pElem)
            continue;
        CPD_DICT* pDict = getAs<CPD_DICT>(pElem);
        // Keys decide the match, not array position: for ASCII85Decode then FlateDecode, a lone
        // dictionary with Predictor passes over filter 0, which knows no keys, and marks filter 1
        // as served. A second dictionary would then find no filter left and throw.
        pbServed[giveParams(pList, pDict, pbServed)] = true;
    }
}
