#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "objects/pd_data_reader.h"

// Base of every byte source in a decoding chain. The bottom of a stream chain
// reads raw file bytes; every further link undoes one filter and pulls its
// input from m_pSource. Deleting the top link deletes the whole chain.
class CPD_READER : public CPD_DATA_READER {
public:
    CPD_READER() {}

    // Next byte as 0..255, or -1 at the end of the data. Callers never call
    // again after -1; implementations still keep returning -1 if they do.
    virtual int readByte() = 0;

    // Bulk path: stores up to n bytes, stops early only at the end of the
    // data. The result is always what n calls of readByte() would give;
    // decoders may override it to skip the per-byte virtual call.
    size_t readBlock(uint8_t* pBuf, size_t n) override
    {
        size_t nDone = 0;
        while (nDone < n) {
            int c = readByte();
            if (c < 0)
                break;
            pBuf[nDone++] = static_cast<uint8_t>(c);
        }
        return nDone;
    }

    // Up to n of the next bytes, taken before the caller needs them, from a
    // reader whose data is its own to the end (the bytes of a stream in the
    // file): a decoder above may then read its input in blocks. 0 when the
    // reader hands out nothing early (an inline image's bytes belong to the
    // content after it), and at the end of the data.
    virtual size_t readAhead(uint8_t* /*pBuf*/, size_t /*n*/) { return 0; }

    std::unique_ptr<CPD_READER> m_pSource; // upstream link; null for the bottom reader

    // Decoders keep their progress as a pointer to the member function that
    // handles the current state. A derived state function is stored with
    // stateFn(&CPD_X_DECODER::readHeader) and run with runState(m_pfnState).
    typedef int (CPD_READER::*PD_STATE_FN)();

    template <class T>
    static PD_STATE_FN stateFn(int (T::*pfn)())
    {
        return static_cast<PD_STATE_FN>(pfn);
    }

    // The shared ended state: always the end of the data.
    int atEnd() { return -1; }

protected:
    int runState(PD_STATE_FN pfn) { return (this->*pfn)(); }

    // One byte from upstream, -1 when there is none (or no upstream link).
    int readSource() { return m_pSource ? m_pSource->readByte() : -1; }
};
