/*
 * Wraps Nettle's SHA-2 and AES calls; only the CBC decrypter keeps state between calls, its
 * expanded key and chaining block, while the free functions build their context on the stack each
 * time.
 */
#include "objects/pd_crypto.h"

#include <cstring>

#include <nettle/cbc.h>
#include <nettle/sha2.h>

void pdShaDigest(uint32_t nBytes, const void* pData, size_t nLength, uint8_t* pDigest)
{
    const uint8_t* p = static_cast<const uint8_t*>(pData);
    // SHA-384 is SHA-512 with other initial values and a shortened digest, so both share one
    // context type.
    if (nBytes == SHA384_DIGEST_SIZE || nBytes == SHA512_DIGEST_SIZE) {
        sha512_ctx ctx;
        if (nBytes == SHA384_DIGEST_SIZE) {
            sha384_init(&ctx);
            sha384_update(&ctx, nLength, p);
            sha384_digest(&ctx, SHA384_DIGEST_SIZE, pDigest);
        } else {
            sha512_init(&ctx);
            sha512_update(&ctx, nLength, p);
            sha512_digest(&ctx, SHA512_DIGEST_SIZE, pDigest);
        }
        return;
    }
    // Writes 32 bytes whatever nBytes says: a call with 20 still needs room for 32.
    sha256_ctx ctx;
    sha256_init(&ctx);
    sha256_update(&ctx, nLength, p);
    sha256_digest(&ctx, SHA256_DIGEST_SIZE, pDigest);
}

PD_AES_CBC_DECRYPTER::PD_AES_CBC_DECRYPTER(const uint8_t* pKey, uint32_t nKeyLength, const uint8_t abIv[BLOCK])
    : m_b256(nKeyLength == 32)
{
    // m_b256 also tells decrypt which union member holds the key.
    if (m_b256)
        aes256_set_decrypt_key(&m_ctx.aes256, pKey);
    else
        aes128_set_decrypt_key(&m_ctx.aes128, pKey);
    std::memcpy(m_abChain, abIv, BLOCK);
}

void PD_AES_CBC_DECRYPTER::decrypt(uint8_t* pData, size_t nLength)
{
    // With 37 bytes, 32 are decrypted and the last 5 stay untouched.
    nLength -= nLength % BLOCK;
    if (nLength == 0)
        return;
    if (m_b256)
        cbc_decrypt(&m_ctx.aes256, reinterpret_cast<nettle_cipher_func*>(aes256_decrypt), BLOCK, m_abChain,
                    nLength, pData, pData);
    else
        cbc_decrypt(&m_ctx.aes128, reinterpret_cast<nettle_cipher_func*>(aes128_decrypt), BLOCK, m_abChain,
                    nLength, pData, pData);
}

void pdAes128CbcEncrypt(const uint8_t abKey[16], const uint8_t abIv[16], uint8_t* pData, size_t nLength)
{
    aes128_ctx ctx;
    aes128_set_encrypt_key(&ctx, abKey);
    uint8_t abChain[16];
    // cbc_encrypt overwrites its chaining block, so a copy keeps the caller's abIv unchanged.
    std::memcpy(abChain, abIv, 16);
    cbc_encrypt(&ctx, reinterpret_cast<nettle_cipher_func*>(aes128_encrypt), 16, abChain, nLength - nLength % 16,
                pData, pData);
}

void pdAes256DecryptBlock(const uint8_t abKey[32], uint8_t abBlock[16])
{
    aes256_ctx ctx;
    aes256_set_decrypt_key(&ctx, abKey);
    aes256_decrypt(&ctx, 16, abBlock, abBlock);
}
