#include "objects/pd_rc4.h"

void PD_RC4::setKey(const uint8_t* pKey, size_t nKeyLen)
{
    for (int k = 0; k < 256; ++k)
        abState[k] = uint8_t(k);
    i = j = 0;
    if (!nKeyLen)
        return; // no key: the identity permutation (never used by the library)
    uint8_t t = 0;
    for (int k = 0; k < 256; ++k) {
        t = uint8_t(t + abState[k] + pKey[size_t(k) % nKeyLen]);
        uint8_t s = abState[k];
        abState[k] = abState[t];
        abState[t] = s;
    }
}
