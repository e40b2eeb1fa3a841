#pragma once

#include "filters/pd_filter.h"
#include "filters/pd_reader.h"
#include "filters/pd_shared_file.h"
#include "host/moska/moska.h"
#include "base/pd_host_memory.h"
#include "objects/pd_obj.h"
#include "objects/pd_stream_base.h"

#include <cstdint>
#include <memory>

class CPD_OBJECT_KEY;

// A PDF stream: where its raw bytes lie, how many there are, the filters that
// undo them and what else its dictionary says. Nothing is read when it is
// made; openReader builds a fresh reader chain for every read.
class CPD_STREAM : public CPD_STREAM_BASE {
public:
    // Takes pDict (deleted here even if construction throws). pszPath is the
    // document file, nOffset the first data byte, pKey the object's decryption
    // key or null. Malformed filter entries keep the filters listed before them.
    CPD_STREAM(CPD_DICT* pDict, const char* pszPath, uint32_t nOffset, CPD_OBJECT_KEY* pKey);
    ~CPD_STREAM() override;

    // openReader's chain.
    std::unique_ptr<CPD_DATA_READER> openData() override;

    std::unique_ptr<PD_FILTER_LIST> m_pFilters; // undone in list order; decryption first
    PD_HOST_PTR<char> m_pszPath;                // null: the data cannot be read
    uint32_t m_nOffset;
    uint32_t m_nLength;

private:
    void setExternalFile(CPD_OBJ* pFileSpec, const char* pszDocPath);
    // The decryption filter of the data under the object's key, first in the
    // chain: the document's stream crypt filter, or the one a Crypt filter
    // names; none for a cross-reference stream, an Identity filter or
    // clear-text metadata.
    void addDecryption(CPD_OBJECT_KEY* pKey, CPD_DICT* pDict);
};

// Makes the streams of the document file for its parser.
class CPD_FILE_STREAM_FACTORY final : public CPD_STREAM_FACTORY {
public:
    CPD_STREAM_BASE* makeStream(CPD_DICT* pDict, const char* pszPath, uint32_t nOffset,
                                CPD_OBJECT_KEY* pKey) override;
};

// Bottom of every stream chain: at most m_nLength raw bytes of the file from
// the data offset, fewer when the file ends first. Read failures end the data.
class CPD_FILE_READER : public CPD_READER {
public:
    CPD_FILE_READER() {}
    ~CPD_FILE_READER() override;
    // Opens the file (or shares it with the readers that hold it) and takes
    // the data from nOffset; throws CFMStreamError on failure.
    void open(const char* pszPath, uint32_t nOffset, uint32_t nLength);

    int readByte() override
    {
        if (m_nPos < m_nEnd)
            return m_abBuffer[m_nPos++];
        return refill();
    }
    size_t readBlock(uint8_t* pBuf, size_t n) override;
    // The stream's bytes end at its length: they may all be taken early.
    size_t readAhead(uint8_t* pBuf, size_t n) override { return readBlock(pBuf, n); }

private:
    int refill();

    PD_SHARED_FILE* m_pFile = nullptr;
    uint32_t m_nFilePos = 0; // where the next read starts
    uint8_t m_abBuffer[32];
    uint32_t m_nPos = 0;
    uint32_t m_nEnd = 0;
    uint32_t m_nUnread = 0;
    bool m_bEnded = false;
};

struct PD_DECODE_BUDGET;

// The top of a new reader chain for pStream, or null when it cannot be made.
// With a budget (borrowed) the chain draws on it (stackDecoders).
CPD_READER* openReader(CPD_STREAM* pStream, PD_DECODE_BUDGET* pBudget = nullptr);
// Reads until n bytes are stored or the data ends; null or n = 0 give 0.
uint32_t readBytes(CPD_READER* pReader, uint8_t* pBuffer, uint32_t n);
// Deletes the whole chain; null is allowed.
void closeReader(CPD_READER* pReader);

// The path of an external stream file named pszName, relative to the folder
// of pszDocPath, as a new host-allocated string; null when the name is empty,
// absolute, holds a NUL or leaves that folder through "..".
char* pdResolveExternalPath(const char* pszDocPath, const uint8_t* pName, uint32_t nLength);
