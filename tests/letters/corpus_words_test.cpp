// The corpus word check: the text of the corpus files with simple TrueType
// or non-embedded fonts against pdftotext -raw (an oracle only), and every
// letter box's centre on its page. Skips without the corpus or the oracle.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>

#ifdef VELMOR_TOOL

namespace {

bool haveCommand(const char* szCommand)
{
    std::string strTest = std::string("command -v ") + szCommand + " >/dev/null 2>&1";
    return std::system(strTest.c_str()) == 0;
}

TEST(CorpusWords, TextMatchesTheOracle)
{
    std::string strCorpus = VELMOR_CORPUS_DIR;
    std::FILE* pManifest = std::fopen((strCorpus + "/manifest.tsv").c_str(), "rb");
    if (!pManifest)
        GTEST_SKIP() << "no corpus at " << strCorpus;
    std::fclose(pManifest);
    if (!haveCommand("python3") || !haveCommand("pdftotext") || !haveCommand("pdfinfo"))
        GTEST_SKIP() << "python3 or poppler-utils missing";

    // Files whose words cannot match by design:
    // - pdfjs-standard_fonts: each page's header is drawn by a form XObject,
    //   which page interpretation does not enter; the pages show every code
    //   of fonts (control codes, Symbol and Dingbats without a host code).
    // - pdfjs-issue17215: 128-bit RC4 encryption, which the library does not
    //   open.
    // - pdfjs-bug1795263: damaged cross-reference data; the document does not
    //   open (an object that the scan should find is reported missing).
    const char* szSkip = "pdfjs-standard_fonts.pdf,pdfjs-standard_fonts.rc4.pdf,pdfjs-issue17215.pdf,"
                         "pdfjs-bug1795263.pdf";
    std::string strCommand = std::string("python3 '") + VELMOR_SOURCE_DIR + "/scripts/corpus_word_check.py' '" +
                             VELMOR_TOOL + "' '" + strCorpus + "' --skip " + szSkip + " 2>&1";
    std::FILE* pOut = popen(strCommand.c_str(), "r");
    ASSERT_NE(pOut, nullptr);
    std::string strReport;
    char szBuf[4096];
    size_t n;
    while ((n = std::fread(szBuf, 1, sizeof(szBuf), pOut)) > 0)
        strReport.append(szBuf, n);
    int nStatus = pclose(pOut);
    ASSERT_TRUE(WIFEXITED(nStatus));
    EXPECT_EQ(WEXITSTATUS(nStatus), 0) << strReport;
    EXPECT_NE(strReport.find("\tok"), std::string::npos) << strReport; // some file was checked
}

} // namespace

#endif
