#include "filters/pd_decode_budget.h"

#include <algorithm>
#include <cstring>

// A short block read ends the data: one cut by the budget, that the source
// below filled, spends it. The links below draw on the same budget during
// the read, so what is left may be less than what came up.
size_t CPD_BUDGET_READER::pull(uint8_t* pBuf, size_t n)
{
    size_t nAllowed = n < m_pBudget->nLeft ? n : static_cast<size_t>(m_pBudget->nLeft);
    size_t nGot = nAllowed && m_pSource ? m_pSource->readBlock(pBuf, nAllowed) : 0;
    m_pBudget->nLeft = nGot < m_pBudget->nLeft ? m_pBudget->nLeft - nGot : 0;
    if (nAllowed < n && nGot == nAllowed)
        m_pBudget->bSpent = true;
    return nGot;
}

int CPD_BUDGET_READER::refill()
{
    m_nPos = 0;
    m_nEnd = static_cast<uint32_t>(pull(m_abBuffer, sizeof m_abBuffer));
    return m_nEnd ? m_abBuffer[m_nPos++] : -1;
}

size_t CPD_BUDGET_READER::readBlock(uint8_t* pBuf, size_t n)
{
    size_t nBuffered = std::min<size_t>(n, m_nEnd - m_nPos);
    std::memcpy(pBuf, m_abBuffer + m_nPos, nBuffered);
    m_nPos += static_cast<uint32_t>(nBuffered);
    return nBuffered == n ? n : nBuffered + pull(pBuf + nBuffered, n - nBuffered);
}
