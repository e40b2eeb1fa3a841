#pragma once

#include <cstdint>
#include <memory>

#include "filters/pd_reader.h"
#include "objects/pd_parser.h"

class CPD_OBJ;
class CPD_ARRAY;
struct PD_DECODE_BUDGET;

// The decoded bytes of one content stream as a seekable byte source. The
// parser reads a byte per call and steps back over the bytes it reads ahead;
// a window of the latest decoded bytes keeps that in memory. Stepping back
// before the window decodes the stream again from its start. A position that
// cannot be reached, and a read of more than 128 bytes at once, throw the
// integer 0.
class CPD_CONTENT_SOURCE : public PD_BYTE_SOURCE {
public:
    // The window is far larger than any read: a keyword glued to a long
    // operand ("Td[<...> ...]TJ") is read up to the next white byte before
    // the step back to it, and that step must stay inside the window, or the
    // whole stream is decoded again for it.
    enum { WINDOW = 4096, HALF = 2048, MAX_READ = 128 };

    // pStream is the page's Contents value (borrowed); a value that is not a
    // stream, or whose decoding chain cannot be opened, gives no data. With a
    // budget (borrowed, null for none) the data ends where the budget does;
    // decoding again after a step back draws on it again, and a step back
    // before the window once it is spent ends the data there.
    explicit CPD_CONTENT_SOURCE(CPD_OBJ* pStream, PD_DECODE_BUDGET* pBudget = nullptr);
    ~CPD_CONTENT_SOURCE() override;

    uint32_t read(void* pBuffer, uint32_t n) override;
    void skip(int32_t nDelta) override
    {
        // The parser steps back a byte or two after almost every token.
        if (nDelta < 0 && m_pFastNext - m_pFastBegin >= -static_cast<int64_t>(nDelta)) {
            m_pFastNext += nDelta;
            m_nFastPos -= static_cast<uint32_t>(-static_cast<int64_t>(nDelta));
            return;
        }
        skipFar(nDelta);
    }
    uint32_t tell() override { return m_nFastPos; }
    void seek(uint32_t nPos) override;
    int readByte() override
    {
        if (m_pFastNext < m_pFastEnd) {
            ++m_nFastPos;
            return *m_pFastNext++;
        }
        uint8_t b;
        return read(&b, 1) == 1 ? b : -1;
    }

    // Restarts the decoding at or before nTarget; sets the position to where
    // the restarted data begins and empties the window.
    virtual void rewind(uint32_t nTarget);
    // Fills up to n bytes with the next decoded bytes; fewer only at the end.
    virtual uint32_t refill(uint8_t* pBuffer, uint32_t n);

protected:
    // Opens a decoding chain, on the budget, over a value resolved as a
    // stream; null when it is no stream or the chain cannot be made.
    std::unique_ptr<CPD_READER> openStream(CPD_OBJ* pValue);
    void closeStream();
    // The window full size with every byte consumed, positioned at nPos.
    void resetWindow(uint32_t nPos);

    uint8_t m_abWindow[WINDOW];
    // m_pFastNext, m_pFastEnd and m_nFastPos (of the byte source): the next
    // window byte to hand out, the end of the valid bytes, and the absolute
    // position of m_pFastNext.
    CPD_OBJ* m_pStream; // the Contents value, borrowed
    PD_DECODE_BUDGET* m_pBudget; // borrowed, or null
    std::unique_ptr<CPD_READER> m_pReader; // null: no data
    // m_pFastBegin (of the byte source): the first window byte that holds data
    // (the rest is unused).

private:
    void skipFar(int32_t nDelta);
    void shiftAndRefill(uint32_t nWanted);
    void seekBefore(uint32_t nTarget);
    void seekForward(uint32_t nTarget);
};

// The streams of a Contents array read one after the other, joined byte for
// byte. The start position of each element is recorded as the reading reaches
// it, so that stepping back restarts from the element holding the target.
class CPD_CONTENT_ARRAY_SOURCE : public CPD_CONTENT_SOURCE {
public:
    enum : uint32_t { UNKNOWN = 0xFFFFFFFFu };

    explicit CPD_CONTENT_ARRAY_SOURCE(CPD_ARRAY* pArray, PD_DECODE_BUDGET* pBudget = nullptr);
    ~CPD_CONTENT_ARRAY_SOURCE() override;

    void rewind(uint32_t nTarget) override;
    uint32_t refill(uint8_t* pBuffer, uint32_t n) override;

private:
    void openElement(uint32_t nIndex);

    uint32_t m_nIndex;      // element now being read
    uint32_t m_nCount;      // elements of the array
    std::unique_ptr<uint32_t[]> m_pnStarts; // start position per element, UNKNOWN until reached
    uint32_t m_nDecoded;    // absolute position of the next byte refill gives
};

// Hands the bytes of an inline image to the stream decoders: each byte is
// read from the content source (borrowed).
class CPD_INLINE_READER : public CPD_READER {
public:
    explicit CPD_INLINE_READER(PD_BYTE_SOURCE* pSource) : m_pContent(pSource) {}
    int readByte() override { return m_pContent->readByte(); }

private:
    PD_BYTE_SOURCE* m_pContent;
};
