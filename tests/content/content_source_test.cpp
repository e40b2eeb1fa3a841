// Content sources over decoded streams: the 128-byte window, stepping back
// before it (decoding again), and the streams of a Contents array joined.
#include <gtest/gtest.h>

#include "filters/pd_content_source.h"
#include "content_test_util.h"

namespace {

// n bytes that do not repeat within any short stretch.
std::string pattern(size_t n, unsigned nSeed = 0)
{
    std::string s;
    for (size_t i = 0; i < n; ++i)
        s += static_cast<char>((i * 7 + nSeed + i / 251) & 0xFF);
    return s;
}

std::string hexOf(const std::string& s)
{
    static const char* HEX = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        out += HEX[c >> 4];
        out += HEX[c & 15];
    }
    return out + ">";
}

int byteAt(PD_BYTE_SOURCE& src, uint32_t nPos)
{
    src.seek(nPos);
    EXPECT_EQ(nPos, src.tell());
    return src.readByte();
}

} // namespace

TEST(ContentSource, ReadsTheDecodedStreamAndStepsBackAnywhere)
{
    const std::string data = pattern(1000);
    PD_TEST_DOC doc("/Contents 10 0 R", {{"/Filter /ASCIIHexDecode", hexOf(data)}});
    ASSERT_EQ(0, doc.read());
    CPD_CONTENT_SOURCE src(doc.object(10));

    for (uint32_t i = 0; i < 300; ++i)
        ASSERT_EQ(static_cast<uint8_t>(data[i]), src.readByte()) << i;
    EXPECT_EQ(300u, src.tell());
    src.skip(-5); // inside the window
    EXPECT_EQ(static_cast<uint8_t>(data[295]), src.readByte());
    // Before the window: the stream is decoded again from its start.
    EXPECT_EQ(static_cast<uint8_t>(data[10]), byteAt(src, 10));
    EXPECT_EQ(static_cast<uint8_t>(data[11]), src.readByte());
    // Forward past the window, then back a little.
    EXPECT_EQ(static_cast<uint8_t>(data[900]), byteAt(src, 900));
    EXPECT_EQ(static_cast<uint8_t>(data[850]), byteAt(src, 850));
    // Several bytes at once, up to the window size.
    uint8_t ab[128];
    src.seek(100);
    EXPECT_EQ(64u, src.read(ab, 64));
    EXPECT_EQ(0, std::memcmp(ab, data.data() + 100, 64));
    EXPECT_EQ(100u, src.read(ab, 100));
    EXPECT_EQ(0, std::memcmp(ab, data.data() + 164, 100));
    EXPECT_THROW(src.read(ab, 129), int);
    // The end of the data can be reached, not passed.
    src.seek(1000);
    EXPECT_EQ(-1, src.readByte());
    EXPECT_EQ(0u, src.read(ab, 1));
    EXPECT_THROW(src.seek(1001), int);
    src.seek(0);
    EXPECT_THROW(src.skip(-1), int);
}

TEST(ContentSource, ValueThatIsNoStreamGivesNoData)
{
    CPD_INT five(5);
    CPD_CONTENT_SOURCE src(&five);
    EXPECT_EQ(-1, src.readByte());
    CPD_CONTENT_SOURCE none(nullptr);
    EXPECT_EQ(-1, none.readByte());
}

TEST(ContentSource, ArrayElementsAreJoinedAndSeekable)
{
    const std::string a = pattern(200, 1), b = pattern(150, 2), c = pattern(300, 3);
    PD_TEST_DOC doc("/Contents [10 0 R 11 0 R 12 0 R]",
                    {{"", a}, {"/Filter /AHx", hexOf(b)}, {"", c}});
    ASSERT_EQ(0, doc.read());
    CPD_ARRAY* pArray = getAs<CPD_ARRAY>(getAs<CPD_DICT>(doc.page())->getKey("Contents"));
    CPD_CONTENT_ARRAY_SOURCE src(pArray);
    const std::string all = a + b + c;
    for (uint32_t i = 0; i < all.size(); ++i)
        ASSERT_EQ(static_cast<uint8_t>(all[i]), src.readByte()) << i;
    EXPECT_EQ(-1, src.readByte());
    // Back into each element; the restart begins at the element holding the target.
    for (uint32_t nPos : {5u, 199u, 200u, 260u, 349u, 350u, 640u, 20u, 649u})
        EXPECT_EQ(static_cast<uint8_t>(all[nPos]), byteAt(src, nPos)) << nPos;
    EXPECT_THROW(src.seek(651), int);
}

TEST(ContentSource, ArrayElementsThatAreNoStreamsAreEmpty)
{
    PD_TEST_DOC doc("/Contents [10 0 R 7 null 11 0 R]", {{"", "BT (a"}, {"", "b) Tj ET"}});
    ASSERT_EQ(0, doc.read());
    CPD_ARRAY* pArray = getAs<CPD_ARRAY>(getAs<CPD_DICT>(doc.page())->getKey("Contents"));
    CPD_RECORDING_HANDLER h(new CPD_CONTENT_ARRAY_SOURCE(pArray), 0);
    EXPECT_EQ("BT; Tj <ab>; ET", h.runAll());
}

TEST(ContentSource, StringSplitAcrossTwoStreamsIsOneString)
{
    PD_TEST_DOC doc("/Contents [10 0 R 11 0 R]", {{"", "BT (ab"}, {"", "c) Tj ET"}});
    ASSERT_EQ(0, doc.read());
    CPD_RECORDING_HANDLER h(nullptr, 0);
    h.attachContent(getAs<CPD_DICT>(doc.page())->getKey("Contents"));
    EXPECT_EQ("BT; Tj <abc>; ET", h.runAll());
}

TEST(ContentSource, EmptyContentsArrayProducesNoOperators)
{
    CPD_ARRAY empty;
    CPD_RECORDING_HANDLER h(nullptr, 0);
    h.attachContent(&empty);
    std::vector<int> results;
    EXPECT_EQ("", h.runAll(&results));
    EXPECT_EQ((std::vector<int>{0}), results);
}

TEST(ContentSource, OperandThatFailsFarAwayStepsBackByDecodingAgain)
{
    // The unterminated string is read to the end of the data before the parse
    // fails; the step back to its start lies far before the window.
    std::string content = "2 w BT (" + std::string(500, 'x') + " 3 w";
    PD_TEST_DOC doc("/Contents 10 0 R", {{"/Filter /AHx", hexOf(content)}});
    ASSERT_EQ(0, doc.read());
    CPD_RECORDING_HANDLER h(nullptr, 0);
    h.attachContent(getAs<CPD_DICT>(doc.page())->getKey("Contents"));
    std::vector<int> results;
    EXPECT_EQ("w 2; BT", h.runAll(&results));
    EXPECT_EQ((std::vector<int>{1, 1, 0}), results);
}

TEST(ContentSource, LongContentIsReadToItsEnd)
{
    std::string content;
    for (int i = 0; i < 2000; ++i)
        content += "BT /F1 12 Tf 72 " + std::to_string(i) + " Td (line) Tj ET\n";
    PD_TEST_DOC doc("/Contents 10 0 R", {{"", content}});
    ASSERT_EQ(0, doc.read());
    CPD_RECORDING_HANDLER h(nullptr, 0);
    h.attachContent(getAs<CPD_DICT>(doc.page())->getKey("Contents"));
    h.runAll();
    ASSERT_EQ(10000u, h.m_log.size());
    EXPECT_EQ("Td 72 1999", h.m_log[1999 * 5 + 2]);
}
