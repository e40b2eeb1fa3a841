#pragma once

#include "filters/pd_reader.h"
#include "objects/pd_rc4.h"

#include <cstdint>

// Undoes the RC4 encryption of one object's stream data under its object key.
class CPD_RC4_DECODER : public CPD_READER {
public:
    enum { kKeySize = 10 };
    explicit CPD_RC4_DECODER(const uint8_t* pKey, size_t nKeyLen = kKeySize);
    int readByte() override { return runState(m_pfnState); }
    size_t readBlock(uint8_t* pBuf, size_t n) override;
    size_t readAhead(uint8_t* pBuf, size_t n) override;

private:
    int stateData();

    PD_RC4 m_rc4;
    PD_STATE_FN m_pfnState;
};
