#include "objects/pd_password.h"

#include <cstring>
#include <vector>

#include "objects/pd_crypto.h"
#include "objects/pd_md5.h"
#include "objects/pd_rc4.h"

const uint8_t kPdPasswordPadding[32] = {0x28, 0xBF, 0x4E, 0x5E, 0x4E, 0x75, 0x8A, 0x41,
                                        0x64, 0x00, 0x4E, 0x56, 0xFF, 0xFA, 0x01, 0x08,
                                        0x2E, 0x2E, 0x00, 0xB6, 0xD0, 0x68, 0x3E, 0x80,
                                        0x2F, 0x0C, 0xA9, 0xFE, 0x64, 0x53, 0x69, 0x7A};

namespace {

// The password cut or filled with the padding string to 32 bytes.
void padPassword(const uint8_t* pPassword, size_t nLength, uint8_t abPadded[32])
{
    size_t n = nLength < 32 ? nLength : 32;
    if (n)
        std::memcpy(abPadded, pPassword, n);
    std::memcpy(abPadded + n, kPdPasswordPadding, 32 - n);
}

// A string of 32 bytes at least, the first 32 of them (revisions 2 to 4 pad
// a short one with zeros, so that its check fails instead of reading past it).
void firstBlock(const uint8_t* p, uint32_t nLength, uint8_t abBlock[32])
{
    std::memset(abBlock, 0, 32);
    if (p)
        std::memcpy(abBlock, p, nLength < 32 ? nLength : 32);
}

uint32_t keyLengthOf(const PD_PASSWORD_INPUT& in)
{
    if (in.nR < 3)
        return 5;
    return in.nKeyLength < 5 ? 5 : in.nKeyLength > 16 ? 16 : in.nKeyLength;
}

// Revisions 3 and 4 pass RC4 over the data 20 times, the key's bytes XORed
// with the pass number (19 down to 0 to decrypt, 0 up to 19 to encrypt).
void rc4Passes(const uint8_t* pKey, uint32_t nKey, uint8_t* pData, size_t nLength, bool bDecrypt)
{
    for (int k = 0; k < 20; ++k) {
        uint8_t nPass = static_cast<uint8_t>(bDecrypt ? 19 - k : k);
        uint8_t abKey[16];
        for (uint32_t i = 0; i < nKey; ++i)
            abKey[i] = pKey[i] ^ nPass;
        PD_RC4(abKey, nKey).process(pData, nLength);
    }
}

bool checkUserLegacy(const PD_PASSWORD_INPUT& in, const uint8_t abPadded[32], uint8_t abKey[PD_MAX_FILE_KEY])
{
    pdComputeFileKey(in, abPadded, abKey);
    uint32_t nKey = keyLengthOf(in);
    uint8_t abU[32];
    firstBlock(in.pU, in.nULength, abU);
    if (in.nR < 3) {
        PD_RC4(abKey, nKey).process(abU, 32);
        return std::memcmp(abU, kPdPasswordPadding, 32) == 0;
    }
    // MD5 of the padding and the ID, encrypted 20 times: U's first 16 bytes.
    PD_MD5 md5;
    md5.update(kPdPasswordPadding, 32);
    md5.update(in.pId, in.nIdLength);
    uint8_t abDigest[16];
    md5.finish(abDigest);
    rc4Passes(abKey, nKey, abDigest, 16, false);
    return std::memcmp(abDigest, abU, 16) == 0;
}

bool checkOwnerLegacy(const PD_PASSWORD_INPUT& in, const uint8_t abPadded[32], uint8_t abKey[PD_MAX_FILE_KEY])
{
    uint32_t nKey = keyLengthOf(in);
    uint8_t abDigest[16];
    PD_MD5::digest(abPadded, 32, abDigest);
    if (in.nR >= 3)
        for (int i = 0; i < 50; ++i)
            PD_MD5::digest(abDigest, 16, abDigest);
    // O decrypted with the owner key is the padded user password.
    uint8_t abUser[32];
    firstBlock(in.pO, in.nOLength, abUser);
    if (in.nR < 3)
        PD_RC4(abDigest, nKey).process(abUser, 32);
    else
        rc4Passes(abDigest, nKey, abUser, 32, true);
    return checkUserLegacy(in, abUser, abKey);
}

// Revisions 5 and 6: the hash of the password with the validation salt
// (bytes 32 to 39 of the value) is its first 32 bytes; the hash with the key
// salt (bytes 40 to 47) decrypts the 32-byte key of OE or UE.
bool checkModern(const PD_PASSWORD_INPUT& in, const uint8_t* pPassword, size_t nLength, bool bOwner,
                 uint8_t abKey[PD_MAX_FILE_KEY])
{
    const uint8_t* pValue = bOwner ? in.pO : in.pU;
    uint32_t nValue = bOwner ? in.nOLength : in.nULength;
    const uint8_t* pWrapped = bOwner ? in.pOE : in.pUE;
    uint32_t nWrapped = bOwner ? in.nOELength : in.nUELength;
    if (!pValue || nValue < 48 || !pWrapped || nWrapped < 32 || (bOwner && (!in.pU || in.nULength < 48)))
        return false;
    if (nLength > PD_MAX_PASSWORD)
        nLength = PD_MAX_PASSWORD;
    const uint8_t* pUserBytes = bOwner ? in.pU : nullptr;
    uint8_t abHash[32];
    pdPasswordHash(in.nR, pPassword, nLength, pValue + 32, pUserBytes, abHash);
    if (std::memcmp(abHash, pValue, 32) != 0)
        return false;
    pdPasswordHash(in.nR, pPassword, nLength, pValue + 40, pUserBytes, abHash);
    static const uint8_t s_abZeroIv[16] = {0};
    std::memcpy(abKey, pWrapped, 32);
    PD_AES_CBC_DECRYPTER(abHash, 32, s_abZeroIv).decrypt(abKey, 32);
    return true;
}

} // namespace

void pdComputeFileKey(const PD_PASSWORD_INPUT& in, const uint8_t abPadded[32], uint8_t abKey[PD_MAX_FILE_KEY])
{
    PD_MD5 md5;
    md5.update(abPadded, 32);
    // Revision 2 has always hashed the whole O; from revision 3 on O is its 32 bytes.
    uint32_t nO = in.nR >= 3 && in.nOLength > 32 ? 32 : in.nOLength;
    if (in.pO)
        md5.update(in.pO, nO);
    uint32_t dwP = static_cast<uint32_t>(in.nP);
    uint8_t abP[4] = {uint8_t(dwP), uint8_t(dwP >> 8), uint8_t(dwP >> 16), uint8_t(dwP >> 24)};
    md5.update(abP, 4);
    if (in.pId)
        md5.update(in.pId, in.nIdLength);
    if (in.nR >= 4 && !in.bEncryptMetadata) {
        static const uint8_t s_abAll[4] = {0xFF, 0xFF, 0xFF, 0xFF};
        md5.update(s_abAll, 4);
    }
    uint8_t abDigest[16];
    md5.finish(abDigest);
    uint32_t nKey = keyLengthOf(in);
    if (in.nR >= 3)
        for (int i = 0; i < 50; ++i)
            PD_MD5::digest(abDigest, nKey, abDigest);
    std::memcpy(abKey, abDigest, nKey);
}

void pdPasswordHash(int32_t nR, const uint8_t* pPassword, size_t nLength, const uint8_t abSalt[8],
                    const uint8_t* pUserBytes, uint8_t abHash[32])
{
    size_t nUser = pUserBytes ? 48 : 0;
    std::vector<uint8_t> input(nLength + 8 + nUser);
    if (nLength)
        std::memcpy(input.data(), pPassword, nLength);
    std::memcpy(input.data() + nLength, abSalt, 8);
    if (nUser)
        std::memcpy(input.data() + nLength + 8, pUserBytes, nUser);
    uint8_t abK[64];
    pdShaDigest(32, input.data(), input.size(), abK);
    if (nR < 6) {
        std::memcpy(abHash, abK, 32);
        return;
    }
    // Revision 6 hardens the hash: rounds of AES-128 over 64 copies of
    // password, hash and user bytes, each round's hash chosen by the
    // encrypted data, 64 rounds at least and until the last byte allows.
    uint32_t nK = 32;
    std::vector<uint8_t> block;
    for (uint32_t nRound = 0;; ++nRound) {
        size_t nPart = nLength + nK + nUser;
        block.resize(nPart * 64);
        for (size_t j = 0; j < 64; ++j) {
            uint8_t* p = block.data() + j * nPart;
            if (nLength)
                std::memcpy(p, pPassword, nLength);
            std::memcpy(p + nLength, abK, nK);
            if (nUser)
                std::memcpy(p + nLength + nK, pUserBytes, nUser);
        }
        pdAes128CbcEncrypt(abK, abK + 16, block.data(), block.size());
        // The first 16 bytes as a number modulo 3: 256 is 1 modulo 3.
        uint32_t nSum = 0;
        for (int i = 0; i < 16; ++i)
            nSum += block[i];
        nK = nSum % 3 == 0 ? 32 : nSum % 3 == 1 ? 48 : 64;
        pdShaDigest(nK, block.data(), block.size(), abK);
        if (nRound + 1 >= 64 && block.back() <= nRound + 1 - 32)
            break;
    }
    std::memcpy(abHash, abK, 32);
}

bool pdCheckUserPassword(const PD_PASSWORD_INPUT& in, const uint8_t* pPassword, size_t nLength,
                         uint8_t abKey[PD_MAX_FILE_KEY])
{
    if (in.nR >= 5)
        return checkModern(in, pPassword, nLength, false, abKey);
    uint8_t abPadded[32];
    padPassword(pPassword, nLength, abPadded);
    return checkUserLegacy(in, abPadded, abKey);
}

bool pdCheckOwnerPassword(const PD_PASSWORD_INPUT& in, const uint8_t* pPassword, size_t nLength,
                          uint8_t abKey[PD_MAX_FILE_KEY])
{
    if (in.nR >= 5)
        return checkModern(in, pPassword, nLength, true, abKey);
    uint8_t abPadded[32];
    padPassword(pPassword, nLength, abPadded);
    return checkOwnerLegacy(in, abPadded, abKey);
}

bool pdCheckPerms(const uint8_t abFileKey[32], const uint8_t* pPerms, uint32_t nLength, int32_t nP,
                  bool* pbEncryptMetadata)
{
    if (!pPerms || nLength < 16)
        return false;
    uint8_t abBlock[16];
    std::memcpy(abBlock, pPerms, 16);
    pdAes256DecryptBlock(abFileKey, abBlock);
    if (abBlock[9] != 'a' || abBlock[10] != 'd' || abBlock[11] != 'b')
        return false;
    uint32_t dwP = static_cast<uint32_t>(nP);
    for (int i = 0; i < 4; ++i)
        if (abBlock[i] != uint8_t(dwP >> (8 * i)))
            return false;
    if (pbEncryptMetadata)
        *pbEncryptMetadata = abBlock[8] != 'F';
    return true;
}
