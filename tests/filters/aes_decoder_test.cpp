// The AES decryption of stream data and strings: the vector first, blocks in
// chaining mode, the padding removed; short data and wrong padding end the
// data where the good blocks end.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "filters/filter_test_util.h"
#include "filters/pd_aes_decoder.h"
#include "objects/pd_crypto.h"
#include "objects/pd_security.h"

namespace {

const uint8_t KEY[16] = {0x2b, 0x7e, 0x15, 0x16, 0x28, 0xae, 0xd2, 0xa6,
                         0xab, 0xf7, 0x15, 0x88, 0x09, 0xcf, 0x4f, 0x3c};
const uint8_t IV[16] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};

// Letters only, so that no block of the text looks like padding.
Bytes textOf(size_t n)
{
    Bytes text(n);
    for (size_t i = 0; i < n; ++i)
        text[i] = uint8_t('a' + i * 7 % 26);
    return text;
}

// The vector, then the text padded as the format pads it (or with the pad
// byte given), encrypted.
Bytes encrypt(const Bytes& text, int nPadByte = -1)
{
    size_t nPad = 16 - text.size() % 16;
    Bytes body = text;
    body.insert(body.end(), nPad, uint8_t(nPadByte < 0 ? nPad : nPadByte));
    pdAes128CbcEncrypt(KEY, IV, body.data(), body.size());
    Bytes out(16 + body.size());
    std::copy(IV, IV + 16, out.begin());
    std::copy(body.begin(), body.end(), out.begin() + 16);
    return out;
}

// A source whose bytes are its own to the end, as a stream's file bytes are.
class AheadReader : public MemReader {
public:
    explicit AheadReader(const Bytes& data) : MemReader(data) {}
    size_t readAhead(uint8_t* pBuf, size_t n) override { return readBlock(pBuf, n); }
};

Bytes decodeAhead(const Bytes& input)
{
    CPD_AES_DECODER decoder(KEY, 16);
    decoder.m_pSource.reset(new AheadReader(input));
    Bytes out;
    uint8_t abBuf[777];
    size_t n;
    while ((n = decoder.readAhead(abBuf, sizeof abBuf)) > 0)
        out.insert(out.end(), abBuf, abBuf + n);
    return out;
}

Bytes decodeString(const Bytes& input)
{
    PD_CRYPT_KEY key;
    key.nMethod = PD_CRYPT_AES;
    key.nLength = 16;
    std::copy(KEY, KEY + 16, key.abKey);
    Bytes data = input;
    data.resize(pdDecryptAesData(key, data.data(), uint32_t(data.size())));
    return data;
}

// Every way of reading gives the same bytes.
void expectDecodes(const Bytes& input, const Bytes& expected, const std::string& strWhat)
{
    EXPECT_EQ(expected, decodeBytewise(new CPD_AES_DECODER(KEY, 16), input)) << strWhat << " byte by byte";
    EXPECT_EQ(expected, decodeBlockwise(new CPD_AES_DECODER(KEY, 16), input)) << strWhat << " in blocks";
    EXPECT_EQ(expected, decodeAhead(input)) << strWhat << " read ahead";
    EXPECT_EQ(expected, decodeString(input)) << strWhat << " as a string";
}

} // namespace

TEST(AesDecoder, PaddedTextOfEveryLength)
{
    // Lengths around the block and around the decoder's chunk of 4096 bytes.
    for (size_t n : {size_t(0), size_t(1), size_t(15), size_t(16), size_t(17), size_t(31), size_t(32),
                     size_t(100), size_t(4079), size_t(4080), size_t(4095), size_t(4096), size_t(4097),
                     size_t(8192), size_t(10000)}) {
        Bytes text = textOf(n);
        expectDecodes(encrypt(text), text, "length " + std::to_string(n));
    }
}

TEST(AesDecoder, DataCutShortEndsWithTheLastWholeBlock)
{
    Bytes text = textOf(100);
    Bytes cipher = encrypt(text); // 16 + 112 bytes
    for (size_t nCut : {size_t(16 + 16 + 5), size_t(16 + 48 + 1), size_t(16 + 96 + 15)}) {
        Bytes cut(cipher.begin(), cipher.begin() + nCut);
        size_t nWhole = (nCut - 16) / 16 * 16;
        expectDecodes(cut, Bytes(text.begin(), text.begin() + nWhole), "cut at " + std::to_string(nCut));
    }
    // No vector, or the vector alone: nothing.
    expectDecodes(Bytes(cipher.begin(), cipher.begin() + 10), Bytes(), "part of the vector");
    expectDecodes(Bytes(cipher.begin(), cipher.begin() + 16), Bytes(), "the vector alone");
    expectDecodes(Bytes(), Bytes(), "nothing");
}

TEST(AesDecoder, WrongPaddingLeavesTheLastBlockWhole)
{
    Bytes text = textOf(40); // 8 bytes of padding
    for (int nPad : {0, 17, 255}) {
        Bytes expected = text;
        expected.insert(expected.end(), 8, uint8_t(nPad));
        expectDecodes(encrypt(text, nPad), expected, "pad byte " + std::to_string(nPad));
    }
    // Pad bytes that disagree with the last one.
    Bytes body = textOf(40);
    body.insert(body.end(), {8, 8, 8, 7, 8, 8, 8, 8});
    Bytes cipher = body;
    pdAes128CbcEncrypt(KEY, IV, cipher.data(), cipher.size());
    cipher.resize(cipher.size() + 16);
    std::copy_backward(cipher.begin(), cipher.end() - 16, cipher.end());
    std::copy(IV, IV + 16, cipher.begin());
    expectDecodes(cipher, body, "mixed pad bytes");
}
