#pragma once

#include "filters/pd_ccitt_decoder.h"
#include "filters/pd_predictor.h"
#include "filters/pd_reader.h"
#include "objects/pd_list.h"

#include <cstdint>
#include <string>
#include <memory>

class CPD_DICT;
class CPD_NAME;
class CPD_OBJ;

// One filter named by a stream, holding that filter's decode parameters. It
// lives as long as its stream and makes a fresh decoder for every read.
class CPD_FILTER {
public:
    CPD_FILTER() {}
    CPD_FILTER(const CPD_FILTER&) = delete;
    CPD_FILTER& operator=(const CPD_FILTER&) = delete;
    virtual ~CPD_FILTER() {}

    // Stores the value of every entry of pDict whose key this filter knows and
    // returns how many such entries there were (0: the dictionary is not for
    // this filter). The dictionary is left as it is: it may be a shared object
    // of the document. A value of the wrong type throws 0.
    virtual uint32_t readParams(CPD_DICT* pDict)
    {
        (void)pDict;
        return 0;
    }
    // A new decoder carrying a copy of the parameters; the caller links its
    // m_pSource. Throws when the decoder cannot be made.
    virtual CPD_READER* createDecoder() = 0;
};

class CPD_HEX_FILTER : public CPD_FILTER {
public:
    CPD_READER* createDecoder() override;
};

class CPD_A85_FILTER : public CPD_FILTER {
public:
    CPD_READER* createDecoder() override;
};

class CPD_LZW_FILTER : public CPD_FILTER {
public:
    uint32_t readParams(CPD_DICT* pDict) override;
    CPD_READER* createDecoder() override;

    PD_LZW_PARAMS m_params;
};

// Same parameters as LZW.
class CPD_FLATE_FILTER : public CPD_LZW_FILTER {
public:
    CPD_READER* createDecoder() override;
};

class CPD_RL_FILTER : public CPD_FILTER {
public:
    CPD_READER* createDecoder() override;
};

class CPD_CCITT_FILTER : public CPD_FILTER {
public:
    uint32_t readParams(CPD_DICT* pDict) override;
    CPD_READER* createDecoder() override;

    PD_CCITT_PARAMS m_params;
};

class CPD_DCT_FILTER : public CPD_FILTER {
public:
    uint32_t readParams(CPD_DICT* pDict) override;
    CPD_READER* createDecoder() override;

    PD_DCT_PARAMS m_params;
};

// Decryption of one object's stream data under the key the security
// handler gives the object; never named in a file.
class CPD_RC4_FILTER : public CPD_FILTER {
public:
    // nLength 1 to 32 key bytes.
    CPD_RC4_FILTER(const uint8_t* pKey, uint32_t nLength);
    CPD_READER* createDecoder() override;

    uint8_t m_abKey[32];
    uint32_t m_nKeyLength;
};

class CPD_AES_FILTER : public CPD_FILTER {
public:
    // nLength 16 or 32 key bytes.
    CPD_AES_FILTER(const uint8_t* pKey, uint32_t nLength);
    CPD_READER* createDecoder() override;

    uint8_t m_abKey[32];
    uint32_t m_nKeyLength;
};

// The Crypt filter of a stream: names the crypt filter its data is
// encrypted with (Identity when its parameters name none). It decodes nothing
// itself: the stream puts the decryption it names first in its chain.
class CPD_CRYPT_FILTER : public CPD_FILTER {
public:
    CPD_CRYPT_FILTER() : m_strName("Identity") {}
    uint32_t readParams(CPD_DICT* pDict) override;
    // Null: this filter adds no decoder to a chain.
    CPD_READER* createDecoder() override { return nullptr; }

    std::string m_strName;
};

// The filters of a stream in the order they are undone; owns them.
class PD_FILTER_LIST : public PD_LIST<CPD_FILTER*> {
public:
    PD_FILTER_LIST() {}
    ~PD_FILTER_LIST() override;
    // Appends pFilter; deletes it and throws 64 when the list cannot grow.
    void add(CPD_FILTER* pFilter);
    // The same before the first filter.
    void addFirst(CPD_FILTER* pFilter);
};

struct PD_DECODE_BUDGET;

// The decoders of the filters of pList (null: none), in list order, stacked
// over pBottom: the last one is the top of the chain. With a budget (borrowed)
// a counting link goes over every decoder, and over pBottom when there is
// none. Throws what making a decoder throws; the links made so far are deleted.
std::unique_ptr<CPD_READER> stackDecoders(const PD_FILTER_LIST* pList, std::unique_ptr<CPD_READER> pBottom,
                                          PD_DECODE_BUDGET* pBudget = nullptr);

// Appends the filter object for pName with its defaults and returns whether
// it takes parameters. A name that is not a known filter throws 0.
bool addFilter(PD_FILTER_LIST* pList, CPD_NAME* pName);

// Fills pList from a stream's filter value and parameter value (either may be
// null). Parameter dictionaries go to the first filter, in chain order, that
// has not had one yet and knows one of their keys. Malformed input throws 0;
// the filters appended before that stay listed.
void buildFilterChain(PD_FILTER_LIST* pList, CPD_OBJ* pFilter, CPD_OBJ* pParams);
