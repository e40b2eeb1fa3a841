#pragma once

#include "filters/pd_reader.h"

// ASCIIHexDecode: pairs of hex digits, white space skipped, ">" ends the data.
class CPD_HEX_DECODER : public CPD_READER {
public:
    CPD_HEX_DECODER();
    int readByte() override { return runState(m_pfnState); }

private:
    int stateDigits();
    PD_STATE_FN m_pfnState;
};
