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

// White space of the lexer: every byte that is at most 32 as a signed 8-bit
// value, that is 0 to 32 and 128 to 255.
inline bool pdIsAsciiWhite(int c) { return static_cast<signed char>(c) <= 32; }
