#pragma once
// AES and SHA-2, for documents encrypted with AES keys (the standard security
// handler from revision 4 on). MD5 and RC4 are the library's own (pd_md5.h,
// pd_rc4.h); these come from Nettle, a small, well-kept library without
// global state.

#include <cstddef>
#include <cstdint>

#include <nettle/aes.h>

// SHA-256, SHA-384 or SHA-512 (nBytes 32, 48 or 64: the digest size) of the
// nLength bytes at pData into pDigest (nBytes bytes). Another size gives
// SHA-256.
void pdShaDigest(uint32_t nBytes, const void* pData, size_t nLength, uint8_t* pDigest);

// AES decryption in cipher-block chaining mode under a 16- or 32-byte key.
// The chaining value carries over from call to call, so data may come in
// pieces of whole blocks.
class PD_AES_CBC_DECRYPTER {
public:
    enum { BLOCK = 16 };
    // nKeyLength 16 (AES-128) or 32 (AES-256); another length is taken as 16.
    PD_AES_CBC_DECRYPTER(const uint8_t* pKey, uint32_t nKeyLength, const uint8_t abIv[BLOCK]);

    // Decrypts nLength bytes (a multiple of BLOCK; a rest is left as it is) in place.
    void decrypt(uint8_t* pData, size_t nLength);

private:
    bool m_b256;
    union {
        aes128_ctx aes128;
        aes256_ctx aes256;
    } m_ctx;
    uint8_t m_abChain[BLOCK];
};

// AES-128 encryption in cipher-block chaining mode, in place (nLength a
// multiple of 16): the round function of the revision 6 password hash.
void pdAes128CbcEncrypt(const uint8_t abKey[16], const uint8_t abIv[16], uint8_t* pData, size_t nLength);

// AES-256 decryption of one block without chaining (the Perms check).
void pdAes256DecryptBlock(const uint8_t abKey[32], uint8_t abBlock[16]);
