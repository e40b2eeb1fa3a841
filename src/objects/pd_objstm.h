#pragma once

#include <cstdint>
#include <memory>

#include "objects/pd_list.h"

class CPD_OBJ;
class CPD_STREAM_BASE;
class PD_OBJ_CACHE;

// The decoded data of one object stream: the (object number, offset) pairs of
// its header and the bytes from which its objects are parsed. The document
// keeps a few of them (CPD_OBJSTM_CACHE), so that a batch of lookups in one
// stream decodes it once.
class CPD_OBJECT_STREAM {
public:
    // Decoded data beyond this is not read: it bounds what a stream whose
    // filters expand without end can cost.
    enum { MAX_DATA = 1 << 26 };

    CPD_OBJECT_STREAM() : m_nNum(0), m_nFirst(0), m_nExtends(-1), m_bUsable(false) {}
    CPD_OBJECT_STREAM(const CPD_OBJECT_STREAM&) = delete;
    CPD_OBJECT_STREAM& operator=(const CPD_OBJECT_STREAM&) = delete;

    // Decodes pStream (object nNum): "N" pairs before "First", "Extends".
    // A stream without usable "N" and "First", or whose pairs run past
    // "First", loads with no members (usable() is false). Throws only for
    // memory (64).
    void load(uint32_t nNum, CPD_STREAM_BASE* pStream);

    // Index of the member nNum: the pair at nIndexHint when it names nNum,
    // else the first pair that does; -1 when the stream has none.
    int32_t findMember(uint32_t nNum, uint32_t nIndexHint) const;
    // Parses member i (file mode, no decryption: the stream was decrypted as a
    // whole) over its bytes: from "First" plus its offset to the next member's
    // offset, or the end of the data. A member that does not parse, or is a
    // stream, throws the integer 0.
    CPD_OBJ* parseMember(PD_OBJ_CACHE* pDoc, uint32_t i) const;

    uint32_t memberCount() const { return m_pairs.count() / 2; }
    uint32_t memberNumber(uint32_t i) const { return m_pairs[2 * i]; }
    bool usable() const { return m_bUsable; }

    uint32_t m_nNum;           // object number of the stream
    uint32_t m_nFirst;         // "First": offset of the first member in the data
    int32_t m_nExtends;        // object number of the "Extends" stream, -1 when none
    bool m_bUsable;
    PD_LIST<uint32_t> m_pairs; // number, offset (relative to First), per member
    PD_LIST<uint8_t> m_data;   // the decoded bytes
};

// The decoded object streams kept for the lookups that follow, the most
// recently used first; owns them.
class CPD_OBJSTM_CACHE {
public:
    enum { SIZE = 4 };

    CPD_OBJSTM_CACHE() {}
    CPD_OBJSTM_CACHE(const CPD_OBJSTM_CACHE&) = delete;
    CPD_OBJSTM_CACHE& operator=(const CPD_OBJSTM_CACHE&) = delete;

    // The stream of object nNum when it is kept (it becomes the most recent), else null.
    CPD_OBJECT_STREAM* find(uint32_t nNum);
    // Keeps pStream as the most recent; the least recent goes when all are taken.
    CPD_OBJECT_STREAM* add(std::unique_ptr<CPD_OBJECT_STREAM> pStream);
    // Forgets the stream of object nNum.
    void drop(uint32_t nNum);
    void clear();

private:
    std::unique_ptr<CPD_OBJECT_STREAM> m_apStreams[SIZE];
};
