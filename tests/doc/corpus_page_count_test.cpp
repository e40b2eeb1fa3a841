// Page counts of the real files in the shared corpus, against its manifest.
// The corpus lives outside the repository; without it these tests skip.
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <vector>

#include "support/pd_corpus.h"
#include "velmor/velmor.h"

namespace {

struct ManifestRow
{
    std::string szFile;
    std::string szXref;
    std::string szEncrypted;
    unsigned long dwPages = 0;
};

bool corpusPresent()
{
    struct stat st;
    return ::stat(VELMOR_CORPUS_DIR "/manifest.tsv", &st) == 0;
}

std::vector<ManifestRow> readManifest()
{
    std::vector<ManifestRow> rows;
    for (const auto& f : corpusManifestTable({"file", "xref", "encrypted", "pages"})) {
        ManifestRow row;
        row.szFile = f.at("file");
        row.szXref = f.at("xref");
        row.szEncrypted = f.at("encrypted");
        row.dwPages = std::stoul(f.at("pages"));
        rows.push_back(row);
    }
    return rows;
}

std::string corpusPath(const ManifestRow& row)
{
    return std::string(VELMOR_CORPUS_DIR "/") + row.szFile;
}

} // namespace

// Every file whose startxref leads to a classic table (originals, their
// classic rewrites and the damaged copies that a scan can repair) reports
// the page count the manifest gives.
TEST(Corpus, ClassicTableFilesReportTheirPageCount)
{
    if (!corpusPresent())
        GTEST_SKIP() << "no corpus at " VELMOR_CORPUS_DIR;
    std::vector<ManifestRow> rows = readManifest();
    ASSERT_FALSE(rows.empty()) << "manifest.tsv has no usable rows";
    int nChecked = 0;
    for (const ManifestRow& row : rows) {
        if (row.szXref != "table")
            continue;
        SCOPED_TRACE(row.szFile);
        uint32_t dwCount = 12345;
        EXPECT_EQ(0u, PdGetPageCount(corpusPath(row).c_str(), &dwCount));
        EXPECT_EQ(row.dwPages, dwCount);
        ++nChecked;
    }
    EXPECT_GT(nChecked, 40);
}

// Files the reader refuses to open although it counts their pages.
const char* const kKnownRefusals[][2] = {
    // A stream whose Length runs far past its data hides the objects after it
    // from the repair scan (the table offsets are wrong too), so the page's
    // font resources cannot be loaded.
    {"pdfjs-bug1795263.pdf", "stream Length overruns later objects"},
    // Copy permission (16) cleared and a non-empty owner password: neither
    // empty password may be tried with success.
    {"pdfjs-bug900822.pdf", "encryption permissions exclude the empty user password"},
};

const char* knownRefusal(const std::string& strFile)
{
    for (const auto& entry : kKnownRefusals)
        if (strFile == entry[0])
            return entry[1];
    return nullptr;
}

// The same files open and close; only an encryption other than the 40-bit
// standard handler, and the known refusals above, fail.
TEST(Corpus, ClassicTableFilesOpenUnlessTheirEncryptionIsUnsupported)
{
    if (!corpusPresent())
        GTEST_SKIP() << "no corpus at " VELMOR_CORPUS_DIR;
    for (const ManifestRow& row : readManifest()) {
        if (row.szXref != "table" || knownRefusal(row.szFile))
            continue;
        SCOPED_TRACE(row.szFile);
        PdHandle hDoc = 0;
        uint32_t dwStatus = PdOpen(corpusPath(row).c_str(), &hDoc);
        if (row.szEncrypted == "other") {
            EXPECT_EQ(524u, dwStatus);
            EXPECT_EQ(0u, hDoc);
            continue;
        }
        EXPECT_EQ(0u, dwStatus);
        if (dwStatus == 0) {
            EXPECT_NE(0u, hDoc);
            EXPECT_EQ(0u, PdClose(hDoc));
        }
    }
}

// Files without a classic table (cross-reference streams, files beyond
// repair) may fail, but only with a status, never a crash.
TEST(Corpus, EveryFileOpensOrFailsCleanly)
{
    if (!corpusPresent())
        GTEST_SKIP() << "no corpus at " VELMOR_CORPUS_DIR;
    for (const ManifestRow& row : readManifest()) {
        SCOPED_TRACE(row.szFile);
        uint32_t dwCount = 12345;
        uint32_t dwStatus = PdGetPageCount(corpusPath(row).c_str(), &dwCount);
        EXPECT_TRUE(dwStatus == 0 || dwStatus == 524) << dwStatus;
        if (dwStatus != 0) {
            EXPECT_EQ(0u, dwCount);
        }
        PdHandle hDoc = 0;
        dwStatus = PdOpen(corpusPath(row).c_str(), &hDoc);
        EXPECT_TRUE(dwStatus == 0 || dwStatus == 524) << dwStatus;
        if (dwStatus == 0) {
            EXPECT_EQ(0u, PdClose(hDoc));
        }
    }
}
