#pragma once
// The byte sources the parser reads: the interface, bytes held in memory and
// the document's host file stream.

#include <cstdint>

class CFMStreamExcp;

// Where the parser's bytes come from. The parser reads one byte per call and
// looks ahead by reading and stepping back with skip, so readByte is cheap.
class PD_BYTE_SOURCE {
public:
    PD_BYTE_SOURCE() {}
    PD_BYTE_SOURCE(const PD_BYTE_SOURCE&) = delete;
    PD_BYTE_SOURCE& operator=(const PD_BYTE_SOURCE&) = delete;

    // Copies up to n bytes; fewer only at the end of the data.
    virtual uint32_t read(void* pBuffer, uint32_t n) = 0;
    // Moves the position by a signed amount.
    virtual void skip(int32_t nDelta) = 0;
    virtual uint32_t tell() = 0;
    virtual void seek(uint32_t nPos) = 0;
    virtual ~PD_BYTE_SOURCE() {}
    // Total number of bytes (the file size); 0xFFFFFFFF when unknown.
    virtual uint32_t size() { return 0xFFFFFFFFu; }
    // Next byte as 0..255, -1 at the end of the data.
    virtual int readByte()
    {
        uint8_t b;
        return read(&b, 1) == 1 ? b : -1;
    }
    // The same without a call while the source's window holds the byte: a
    // source that keeps its bytes in memory exposes them through the three
    // members below (the others leave them empty and always answer through
    // readByte).
    int nextByte()
    {
        if (m_pFastNext < m_pFastEnd) {
            ++m_nFastPos;
            return *m_pFastNext++;
        }
        return readByte();
    }
    // skip, the same way: a step back within the bytes held costs no call.
    void skipBy(int32_t nDelta)
    {
        if (nDelta < 0 && m_pFastNext - m_pFastBegin >= -static_cast<int64_t>(nDelta)) {
            m_pFastNext += nDelta;
            m_nFastPos -= static_cast<uint32_t>(-static_cast<int64_t>(nDelta));
            return;
        }
        skip(nDelta);
    }

    // Passes the white bytes held (0..32 and 128..255); true when it stopped
    // before a byte that is neither white nor '%', false when the bytes held
    // ran out or a comment begins (the caller goes on byte by byte).
    bool skipWhiteHeld()
    {
        const uint8_t* p = m_pFastNext;
        bool bDone = false;
        for (; p < m_pFastEnd; ++p) {
            if (*p == '%')
                break;
            if (static_cast<int8_t>(*p) > 32) {
                bDone = true;
                break;
            }
        }
        m_nFastPos += static_cast<uint32_t>(p - m_pFastNext);
        m_pFastNext = const_cast<uint8_t*>(p);
        return bDone;
    }

    // The bytes held from the next one on, for a caller that scans them in
    // place; passHeld steps over n of them (n within the bytes held).
    const uint8_t* heldNext() const { return m_pFastNext; }
    const uint8_t* heldEnd() const { return m_pFastEnd; }
    void passHeld(uint32_t n)
    {
        m_pFastNext += n;
        m_nFastPos += n;
    }

protected:
    uint8_t* m_pFastBegin = nullptr; // first byte held
    uint8_t* m_pFastNext = nullptr;  // next byte to hand out
    uint8_t* m_pFastEnd = nullptr;  // end of the bytes held
    uint32_t m_nFastPos = 0;        // absolute position of m_pFastNext (when used)
};

// Bytes held in memory (not copied: they must outlive the source). With
// bInPlace the parser's in-place readers scan them where they lie (CMap
// resources are read that way); without, every byte goes through readByte
// and read, for a caller that watches what the source hands out.
class CPD_MEMORY_SOURCE : public PD_BYTE_SOURCE {
public:
    CPD_MEMORY_SOURCE(const void* pData, uint32_t nSize, bool bInPlace = false)
        : m_pData(static_cast<const uint8_t*>(pData)), m_nSize(nSize), m_bInPlace(bInPlace)
    {
        seek(0);
    }
    uint32_t read(void* pBuffer, uint32_t n) override;
    void skip(int32_t nDelta) override { seek(m_nFastPos + static_cast<uint32_t>(nDelta)); }
    uint32_t tell() override { return m_nFastPos; }
    void seek(uint32_t nPos) override
    {
        m_nFastPos = nPos;
        if (m_bInPlace)
            placeHeld();
    }
    uint32_t size() override { return m_nSize; }
    int readByte() override { return m_nFastPos < m_nSize ? m_pData[passByte()] : -1; }

private:
    // Steps over the next byte; its position.
    uint32_t passByte()
    {
        uint32_t nPos = m_nFastPos;
        seek(nPos + 1);
        return nPos;
    }
    // Points the fast fields at the position; past the end nothing is held,
    // so that a step back from there goes through skip.
    void placeHeld();

    const uint8_t* m_pData;
    uint32_t m_nSize;
    bool m_bInPlace;
};

// The document's host file stream (borrowed: the document owns it). Keeps a
// small window of the file, exposed through the fast fields, so that byte
// reads and short steps back stay in memory and cost the parser no call.
class CPD_FILE_SOURCE final : public PD_BYTE_SOURCE {
public:
    explicit CPD_FILE_SOURCE(CFMStreamExcp* pFile);
    uint32_t read(void* pBuffer, uint32_t n) override;
    void skip(int32_t nDelta) override { seek(m_nFastPos + static_cast<uint32_t>(nDelta)); }
    uint32_t tell() override { return m_nFastPos; }
    void seek(uint32_t nPos) override;
    uint32_t size() override { return m_nSize; }
    int readByte() override
    {
        if (m_pFastNext < m_pFastEnd) {
            ++m_nFastPos;
            return *m_pFastNext++;
        }
        return readByteSlow();
    }

private:
    enum { WINDOW = 4096 };
    int readByteSlow();
    bool fillAt(uint32_t nPos);
    // Points the fast fields at the position when the window holds it, else
    // leaves them empty (the next byte then fills the window).
    void placeInWindow();

    CFMStreamExcp* m_pFile;
    uint32_t m_nSize;
    uint32_t m_nWindowPos; // file position of m_abWindow[0]
    uint32_t m_nWindowLen;
    uint8_t m_abWindow[WINDOW];
};
