#pragma once

#include "filters/pd_reader.h"

#include <cstdint>

// ASCII85Decode: groups of five base-85 digits give four bytes, "z" four zeros,
// "~" ends the data.
class CPD_A85_DECODER : public CPD_READER {
public:
    CPD_A85_DECODER();
    int readByte() override { return runState(m_pfnState); }

private:
    int stateGroup();
    int stateFinal();
    int startGroup(unsigned nBytes);

    uint32_t m_nGroup = 0;
    unsigned m_nNext = 4;  // index of the next group byte to hand out
    unsigned m_nCount = 4; // bytes of the group that are handed out
    PD_STATE_FN m_pfnState;
};
