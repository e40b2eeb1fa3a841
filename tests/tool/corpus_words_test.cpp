// The corpus word check: the text of every corpus file with a classic
// cross-reference table against pdftotext -raw (an oracle only), and every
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

    // Every classic-table file is checked, whatever its fonts, except those
    // whose words cannot match the oracle's, each for the reason given.
    static const char* const kSkipped[] = {
        // The last lines of the multiline field lie below its appearance's
        // box, which clips them away; the oracle reports them.
        "pdfjs-annotation-text-widget.classic.pdf",
        // Permissions without the copy bit and a non-empty owner password:
        // the document is refused.
        "pdfjs-bug900822.pdf",
        // 128-bit RC4 encryption, which the library does not open.
        "pdfjs-issue17215.pdf",
        // The pages show every code of fonts (control codes, Symbol and
        // Dingbats without a host code).
        "pdfjs-standard_fonts.pdf", "pdfjs-standard_fonts.rc4.pdf",
        // Characters without a Unicode value: glyph names gNN or uniXXXX (not
        // interpreted), CID fonts without ToUnicode (a CID is no Unicode
        // value), custom codes; the oracle prints such codes as they are.
        "pdfjs-complex_ttf_font.pdf", "pdfjs-ThuluthFeatures.pdf", "pdfjs-TAMReview.pdf",
        "pdfjs-TAMReview.damaged-xref.pdf", "pdfjs-SimFang-variant.pdf", "pdfminer-kampo.pdf",
        "pdfminer-issue-1061-colour-space-stack.classic.pdf", "texlive-greek-ancient.pdf",
        "texlive-greek-greektexdoc.pdf", "texlive-japanese-eptex_resume.pdf", "texlive-japanese-test-jlreq.pdf",
        "texlive-japanese-test-jlreq.rc4.pdf",
        // Type0 fonts whose Encoding is an embedded CMap stream: only identity
        // codes are read, so those fonts make no letters.
        "pdfjs-issue20232.classic.pdf",
        // Most text is an invisible OCR layer (render mode 3): no letters.
        "pdfjs-issue12963.pdf",
        // Right-to-left text: letters come in their left-to-right order on the
        // page; the oracle writes logical order between embedding marks.
        "pdfjs-issue11656.pdf", "pdfjs-issue11656.classic.pdf",
        // Rotated pages whose text is not horizontal as displayed, and
        // Arabic on the upright page.
        "pysamples-habibi-rotated.pdf",
        // Page headers drawn outside the CropBox, which the oracle reports.
        "pdfminer-i1040nr.pdf",
        // Word boundaries: the oracle splits the TeX logos (a raised small A,
        // a mirrored E, which makes no letter) and superscript marks from
        // their words, and strings drawn edge to edge; ours keep them whole.
        // Large character spacing and figure labels do the reverse.
        "pdfjs-issue14821.pdf", "pdfjs-issue14821.classic.pdf", "texlive-chinese-latex-notes-zh-cn.pdf",
        "texlive-cyrillic-belarusian.classic.pdf", "texlive-cyrillic-bulgarian.pdf",
        "texlive-korean-oblivoir-simpledoc.classic.pdf", "python-reportlab-doc-reportlab-userguide.pdf",
    };
    std::string strSkip;
    for (const char* szName : kSkipped)
        strSkip += (strSkip.empty() ? "" : ",") + std::string(szName);
    std::string strCommand = std::string("python3 '") + VELMOR_SOURCE_DIR + "/scripts/corpus_word_check.py' '" +
                             VELMOR_TOOL + "' '" + strCorpus + "' --all-kinds --skip " + strSkip + " 2>&1";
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
    // Every file not skipped was checked and passed: 29 of the corpus.
    size_t nPassed = 0;
    for (size_t at = strReport.find("\tok\n"); at != std::string::npos; at = strReport.find("\tok\n", at + 1))
        ++nPassed;
    EXPECT_GE(nPassed, 29u) << strReport;
}

} // namespace

#endif
