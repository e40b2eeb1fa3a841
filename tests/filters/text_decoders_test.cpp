// ASCIIHex, ASCII85 and RunLength decoders.
#include "filters/filter_test_util.h"
#include "filters/pd_a85_decoder.h"
#include "filters/pd_hex_decoder.h"
#include "filters/pd_rl_decoder.h"

#include <gtest/gtest.h>

namespace {

// Both strings are std::string, so a row built from a plain literal ends at its first zero byte.
// Rows that hold zero bytes must give a length or a count, as the z group row does.
struct Case {
    const char* szName;
    std::string input;
    std::string expected;
};

TEST(HexDecoder, Cases)
{
    // An unpaired digit counts as the high half when the end marker follows: 414> gives 0x41, then
    // 0x40. The high-bytes literal is split because a hex escape would otherwise swallow the
    // digits 42.
    const Case cases[] = {
        {"pairs", "4142>", "AB"},
        {"odd digit before end marker", "414>", std::string("A\x40", 2)},
        {"white space and line break", "41 42\n43>", "ABC"},
        {"lower and upper case", "6a6B4a>", "jkJ"},
        {"bad digit ends", "414G42>", "A"},
        {"no end marker", "4142", "AB"},
        {"no end marker, odd digit dropped", "41424", "AB"},
        {"high bytes are white", "41\x80\xff" "42>", "AB"},
        {"end marker alone", ">", ""},
        {"data after end marker ignored", "41>42", "A"},
    };
    for (const Case& c : cases) {
        // A new decoder for each run keeps a pending digit or a reached end from leaking into the
        // next row.
        EXPECT_EQ(bytesOf(c.expected), decodeBytewise(new CPD_HEX_DECODER, bytesOf(c.input)))
            << c.szName;
        EXPECT_EQ(bytesOf(c.expected), decodeBlockwise(new CPD_HEX_DECODER, bytesOf(c.input)))
            << c.szName;
    }
}

TEST(HexDecoder, StopsReadingAtEndMarker)
{
    size_t nConsumed = 0;
    decodeBytewise(new CPD_HEX_DECODER, bytesOf("41>4243"), &nConsumed);
    // The three bytes are 4, 1 and the marker; 4243 stays unread.
    EXPECT_EQ(3u, nConsumed);
}

TEST(A85Decoder, Cases)
{
    // A final group of n digits gives n - 1 bytes, so D]o yields two, DZ one and a lone D none.
    // The group s8W-! is 2^32 - 1, the largest that fits; raising its last digit by one overflows
    // and yields nothing.
    const Case cases[] = {
        {"z group", "z~>", std::string(4, '\0')},
        {"five ! digits", "!!!!!~>", std::string(4, '\0')},
        {"end alone", "~>", ""},
        {"full group", "87cUR~>", "Hell"},
        {"line break inside group", "87c\nUR~>", "Hell"},
        {"final group of three digits", "87cURD]o~>", "Hello!"},
        {"final single digit", "87cURD~>", "Hell"},
        {"final group of two digits", "87cURDZ~>", "Hello"},
        {"no end marker", "87cUR", "Hell"},
        {"no end marker, short group", "87cURD]o", "Hello!"},
        {"largest group", "s8W-!~>", "\xff\xff\xff\xff"},
        {"overflowing group ends", "s8W-\"~>", ""},
        {"bad byte ends", "87cUR{87cUR", "Hell"},
        {"z inside a group ends it", "87cURD]zf~>", "Hello"},
        {"leading white", "  \n\t87cUR~>", "Hell"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(bytesOf(c.expected), decodeBytewise(new CPD_A85_DECODER, bytesOf(c.input)))
            << c.szName;
        EXPECT_EQ(bytesOf(c.expected), decodeBlockwise(new CPD_A85_DECODER, bytesOf(c.input)))
            << c.szName;
    }
}

TEST(A85Decoder, EndDropsOnlyTheByteAfterTilde)
{
    size_t nConsumed = 0;
    decodeBytewise(new CPD_A85_DECODER, bytesOf("87cUR~>XYZ"), &nConsumed);
    // Five digits, the tilde and one byte after it make 7.
    EXPECT_EQ(7u, nConsumed);
}

// Round trip through an encoder written here.
std::string encodeA85(const std::string& data)
{
    std::string out;
    size_t i = 0;
    for (; i + 4 <= data.size(); i += 4) {
        uint32_t v = uint32_t(uint8_t(data[i])) << 24 | uint32_t(uint8_t(data[i + 1])) << 16 |
                     uint32_t(uint8_t(data[i + 2])) << 8 | uint8_t(data[i + 3]);
        // The short form stands for four zero bytes, so a shorter zero tail must go through the
        // digit code below.
        if (!v) {
            out += 'z';
            continue;
        }
        char digits[5];
        // The remainder gives the lowest digit first, so the array is filled from its end.
        for (int k = 4; k >= 0; --k) {
            digits[k] = char('!' + v % 85);
            v /= 85;
        }
        out.append(digits, 5);
    }
    size_t nRest = data.size() - i;
    if (nRest) {
        uint32_t v = 0;
        for (size_t k = 0; k < 4; ++k)
            v = v << 8 | (k < nRest ? uint8_t(data[i + k]) : 0);
        char digits[5];
        for (int k = 4; k >= 0; --k) {
            digits[k] = char('!' + v % 85);
            v /= 85;
        }
        // With the tail padded by zeros, nRest + 1 digits are enough to restore it: the single
        // byte "o" becomes DZ.
        out.append(digits, nRest + 1);
    }
    return out + "~>";
}

TEST(A85Decoder, RoundTripEveryTailLength)
{
    std::string data;
    // 131 is odd, so the low byte runs through all 256 values before repeating.
    for (int i = 0; i < 1000; ++i)
        data += char((i * 131 + 7) & 0xFF);
    data += std::string(8, '\0');
    // Lengths 990 to 1008 meet each remainder modulo 4, both in the mixed bytes and in the zeros:
    // 1001 ends in one zero byte, 1008 in two z groups.
    for (size_t nCut = 990; nCut <= data.size(); ++nCut) {
        std::string part = data.substr(0, nCut);
        EXPECT_EQ(bytesOf(part), decodeBytewise(new CPD_A85_DECODER, bytesOf(encodeA85(part))))
            << nCut;
    }
}

TEST(RunLengthDecoder, Cases)
{
    // A length byte n below 128 copies n + 1 bytes, one above 128 repeats the next byte 257 - n
    // times, and 128 ends the data. So 0xfe gives three x and 0x81 gives 128 z.
    const Case cases[] = {
        {"example", "\x02" "abc\xfe" "x\x80", "abcxxx"},
        {"end marker stops", std::string("\x00" "a\x80\x00" "b", 5), "a"},
        {"no end marker", "\x01" "ab\xff" "c", "abcc"},
        {"longest repeat", "\x81" "z\x80", std::string(128, 'z')},
        {"literal cut short", "\x05" "ab", "ab"},
        {"repeat without its byte", "\x01" "ab\xfd", "ab"},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(bytesOf(c.expected), decodeBytewise(new CPD_RL_DECODER, bytesOf(c.input)))
            << c.szName;
        EXPECT_EQ(bytesOf(c.expected), decodeBlockwise(new CPD_RL_DECODER, bytesOf(c.input)))
            << c.szName;
    }
}

TEST(RunLengthDecoder, LongestLiteralRun)
{
    // 0x7f announces 127 + 1 literal bytes.
    std::string data(1, '\x7f');
    std::string expected;
    for (int i = 0; i < 128; ++i)
        expected += char(i);
    data += expected;
    data += '\x80';
    EXPECT_EQ(bytesOf(expected), decodeBytewise(new CPD_RL_DECODER, bytesOf(data)));
}

} // namespace
