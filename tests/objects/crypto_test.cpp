// AES and SHA-2 against the published test vectors (FIPS 180-2 "abc",
// SP 800-38A F.2.1 and F.2.5, FIPS-197 C.3).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "objects/pd_crypto.h"

namespace {

// Reads two digits per byte, so "2b7e" gives 0x2b, 0x7e. An odd last digit is dropped and an empty
// string gives no bytes.
std::vector<uint8_t> fromHex(const std::string& strHex)
{
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < strHex.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoul(strHex.substr(i, 2), nullptr, 16)));
    return bytes;
}

// Writes the high half of each byte first, in lower case. The results are compared as text, so
// expected values have to be written in lower case too.
std::string toHex(const uint8_t* p, size_t n)
{
    static const char* const s_digits = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += s_digits[p[i] >> 4];
        s += s_digits[p[i] & 15];
    }
    return s;
}

// 128 digits, which is 64 bytes or four AES blocks. It is the expected result of decryption and
// the input of encryption.
const char* const PLAIN = "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
                          "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710";
const char* const IV = "000102030405060708090a0b0c0d0e0f";

// The length of szKey picks the AES variant: 32 digits make a 16-byte key, 64 digits a 32-byte
// one.
struct PD_CBC_CASE {
    const char* szKey;
    const char* szCipher;
};

// Both entries decrypt to PLAIN under IV. The 128-bit one has to stay first, because later tests
// take CBC_CASES[0] and pass it on as a 16-byte key.
const PD_CBC_CASE CBC_CASES[] = {
    {"2b7e151628aed2a6abf7158809cf4f3c",
     "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
     "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7"},
    {"603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
     "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
     "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b"},
};

} // namespace

TEST(Crypto, ShaDigestsOfAbc)
{
    // Sized for the longest digest. The shorter ones fill only its start, so toHex gets the digest
    // length and not the buffer size.
    uint8_t abDigest[64];
    pdShaDigest(32, "abc", 3, abDigest);
    EXPECT_EQ("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad", toHex(abDigest, 32));
    pdShaDigest(48, "abc", 3, abDigest);
    EXPECT_EQ("cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed"
              "8086072ba1e7cc2358baeca134c825a7",
              toHex(abDigest, 48));
    pdShaDigest(64, "abc", 3, abDigest);
    EXPECT_EQ("ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
              "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f",
              toHex(abDigest, 64));
}

TEST(Crypto, CbcDecryptionWholeAndInPieces)
{
    for (const PD_CBC_CASE& c : CBC_CASES) {
        std::vector<uint8_t> key = fromHex(c.szKey), iv = fromHex(IV), cipher = fromHex(c.szCipher);
        // Decryption works in place, so each run gets its own copy and cipher stays intact for the
        // second one.
        std::vector<uint8_t> whole = cipher;
        PD_AES_CBC_DECRYPTER(key.data(), uint32_t(key.size()), iv.data()).decrypt(whole.data(), whole.size());
        EXPECT_EQ(PLAIN, toHex(whole.data(), whole.size())) << c.szKey;
        // Block by block, then the rest at once: the chaining carries over.
        std::vector<uint8_t> pieces = cipher;
        PD_AES_CBC_DECRYPTER pieceWise(key.data(), uint32_t(key.size()), iv.data());
        // After this call the buffer holds plain text, so the decrypter itself has to keep the
        // cipher block that the next block is chained with. The three calls cover 16 + 16 + 32 =
        // 64 bytes.
        pieceWise.decrypt(pieces.data(), 16);
        pieceWise.decrypt(pieces.data() + 16, 16);
        pieceWise.decrypt(pieces.data() + 32, 32);
        EXPECT_EQ(PLAIN, toHex(pieces.data(), pieces.size())) << c.szKey;
    }
}

TEST(Crypto, PartialBlockIsLeftAsItIs)
{
    std::vector<uint8_t> key = fromHex(CBC_CASES[0].szKey), iv = fromHex(IV);
    std::vector<uint8_t> data = fromHex(CBC_CASES[0].szCipher);
    // One whole block and 4 bytes of a second one.
    data.resize(20);
    // Copied before the call, since decrypt overwrites the buffer it is given.
    std::vector<uint8_t> tail(data.begin() + 16, data.end());
    PD_AES_CBC_DECRYPTER(key.data(), 16, iv.data()).decrypt(data.data(), data.size());
    EXPECT_EQ(std::string(PLAIN).substr(0, 32), toHex(data.data(), 16));
    EXPECT_EQ(tail, std::vector<uint8_t>(data.begin() + 16, data.end()));
}

TEST(Crypto, Aes128CbcEncryptionIsTheInverse)
{
    std::vector<uint8_t> key = fromHex(CBC_CASES[0].szKey), iv = fromHex(IV), data = fromHex(PLAIN);
    pdAes128CbcEncrypt(key.data(), iv.data(), data.data(), data.size());
    EXPECT_EQ(CBC_CASES[0].szCipher, toHex(data.data(), data.size()));
}

TEST(Crypto, Aes256SingleBlock)
{
    std::vector<uint8_t> key = fromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
    std::vector<uint8_t> block = fromHex("8ea2b7ca516745bfeafc49904b496089");
    // A bare block: no IV and no chaining, 16 bytes replaced in place under a 32-byte key.
    pdAes256DecryptBlock(key.data(), block.data());
    EXPECT_EQ("00112233445566778899aabbccddeeff", toHex(block.data(), 16));
}
