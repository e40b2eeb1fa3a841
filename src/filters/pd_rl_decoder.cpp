/*
 * Expands run-length data one byte per call. stateHeader reads a length byte, sets m_nCount and
 * hands over to stateLiteral or stateRepeat, which return to it when the count reaches zero.
 */
#include "filters/pd_rl_decoder.h"

CPD_RL_DECODER::CPD_RL_DECODER() { m_pfnState = stateFn(&CPD_RL_DECODER::stateHeader); }

int CPD_RL_DECODER::stateHeader()
{
    int nLen = readSource();
    if (nLen < 0 || nLen == 128) {
        m_pfnState = &CPD_READER::atEnd;
        return -1;
    }
    if (nLen < 128) {
        m_nCount = uint32_t(nLen) + 1;
        m_pfnState = stateFn(&CPD_RL_DECODER::stateLiteral);
    } else {
        int c = readSource();
        if (c < 0) {
            m_pfnState = &CPD_READER::atEnd;
            return -1;
        }
        m_bRepeat = uint8_t(c);
        // Length byte 254 gives 3 copies, 129 gives 128.
        m_nCount = 257 - uint32_t(nLen);
        m_pfnState = stateFn(&CPD_RL_DECODER::stateRepeat);
    }
    // A header yields no output itself, so the new state runs at once; its count is at least 1,
    // which keeps the calls from nesting further.
    return runState(m_pfnState);
}

int CPD_RL_DECODER::stateLiteral()
{
    if (!m_nCount) {
        m_pfnState = stateFn(&CPD_RL_DECODER::stateHeader);
        return runState(m_pfnState);
    }
    int c = readSource();
    if (c < 0) {
        m_pfnState = &CPD_READER::atEnd;
        return -1;
    }
    m_nCount--;
    return c;
}

int CPD_RL_DECODER::stateRepeat()
{
    if (!m_nCount) {
        m_pfnState = stateFn(&CPD_RL_DECODER::stateHeader);
        return runState(m_pfnState);
    }
    m_nCount--;
    return m_bRepeat;
}
