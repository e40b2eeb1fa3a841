#pragma once

#include <cstdint>

#include "objects/pd_list.h"

class CPD_DICT;
class CPD_OBJ;

// The trailer dictionaries of a file, newest first; owns them. The
// cross-reference walk appends them as it goes back along "Prev"; the
// reconstruction scan puts those that name a catalog first.
class CPD_TRAILER_LIST {
public:
    CPD_TRAILER_LIST() {}
    CPD_TRAILER_LIST(const CPD_TRAILER_LIST&) = delete;
    CPD_TRAILER_LIST& operator=(const CPD_TRAILER_LIST&) = delete;

    // Appends pTrailer (deleting it when the list cannot grow).
    void push(CPD_OBJ* pTrailer);
    // A trailer the scan found: with "Root" it goes first, without it second
    // (first when the list is empty). Anything but a dictionary is deleted.
    void insertFound(CPD_OBJ* pTrailer);

    // The newest trailer dictionary, or null.
    CPD_DICT* newest() const;
    uint32_t count() const { return m_list.count(); }
    CPD_OBJ* at(uint32_t i) const { return m_list[i]; }
    // Deletes every trailer.
    void clear() { m_list.resize(0); }

private:
    PD_OBJ_LIST m_list;
};
