// Steps back that the parser makes in ordinary content stay inside the
// content window: the stream is never decoded again for them.
#include <gtest/gtest.h>

#include "filters/pd_content_source.h"
#include "content_test_util.h"

namespace {

// Counts how often the stream is restarted from its beginning.
class CPD_COUNTING_SOURCE : public CPD_CONTENT_SOURCE {
public:
    CPD_COUNTING_SOURCE(CPD_OBJ* pStream, int* pnRewinds) : CPD_CONTENT_SOURCE(pStream), m_pnRewinds(pnRewinds) {}
    void rewind(uint32_t nTarget) override
    {
        ++*m_pnRewinds;
        CPD_CONTENT_SOURCE::rewind(nTarget);
    }

private:
    int* m_pnRewinds;
};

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

// Runs content (stored ASCIIHex-encoded) through the recording handler; the
// record of the run, and in *pnRewinds how often the stream restarted.
std::string runCountingRewinds(const std::string& content, int* pnRewinds)
{
    PD_TEST_DOC doc("/Contents 10 0 R", {{"/Filter /AHx", hexOf(content)}});
    EXPECT_EQ(0, doc.read());
    *pnRewinds = 0;
    CPD_RECORDING_HANDLER h(new CPD_COUNTING_SOURCE(doc.object(10), pnRewinds), 0);
    return h.runAll();
}

size_t countOf(const std::string& strRun, const std::string& strWhat)
{
    size_t n = 0;
    for (size_t at = strRun.find(strWhat); at != std::string::npos; at = strRun.find(strWhat, at + 1))
        ++n;
    return n;
}

} // namespace

TEST(ContentWindow, KeywordGluedToALongOperandNeedsNoRestart)
{
    // "Td[" : the keyword is read up to the next white byte, through the
    // whole array, before the parser steps back to read it as an operator.
    std::string strArray = "[";
    for (int i = 0; i < 40; ++i)
        strArray += "<0011>-514";
    strArray += "]";
    std::string content;
    for (int i = 0; i < 30; ++i)
        content += "1 0 Td" + strArray + "TJ\n";
    int nRewinds = 0;
    std::string strRun = runCountingRewinds(content, &nRewinds);
    EXPECT_EQ(0, nRewinds);
    EXPECT_EQ(30u, countOf(strRun, "Td 1 0"));
    EXPECT_EQ(30u * 40, countOf(strRun, "TJs <"));
    EXPECT_EQ(30u * 40, countOf(strRun, "TJn -514"));
}

TEST(ContentWindow, LongCommentsBeforeOperatorsAndOperandsNeedNoRestart)
{
    // Each comment is longer than the window: stepping back over it to read
    // the next token would decode the stream again from its start.
    std::string strComment = "%" + std::string(6000, 'c') + "\n";
    std::string content;
    for (int i = 0; i < 20; ++i)
        content += "1 0" + strComment + "Td" + strComment + "2 " + strComment + "3 cm\n";
    int nRewinds = 0;
    std::string strRun = runCountingRewinds(content, &nRewinds);
    EXPECT_EQ(0, nRewinds);
    EXPECT_EQ(20u, countOf(strRun, "Td 1 0"));
}
