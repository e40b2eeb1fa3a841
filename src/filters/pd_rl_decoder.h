#pragma once

#include "filters/pd_reader.h"

#include <cstdint>

// RunLengthDecode: a length byte L, then L + 1 literal bytes (L < 128) or one
// byte repeated 257 - L times (L > 128); 128 ends the data.
class CPD_RL_DECODER : public CPD_READER {
public:
    CPD_RL_DECODER();
    int readByte() override { return runState(m_pfnState); }

private:
    int stateHeader();
    int stateLiteral();
    int stateRepeat();

    uint32_t m_nCount = 0;
    uint8_t m_bRepeat = 0;
    PD_STATE_FN m_pfnState;
};
