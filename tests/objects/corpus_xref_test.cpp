// The real files of the shared corpus that keep their cross-reference data in
// streams: they are read without reconstruction, count their pages as the
// manifest says, and give the tool the same letters and fonts as their
// classic-table copies. Without the corpus these tests skip.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <vector>

#include "filters/pd_stream.h"
#include "host/moska/moska.h"
#include "objects/pd_cache.h"
#include "objects/pd_parser.h"
#include "support/pd_corpus.h"
#include "velmor/velmor.h"

namespace {

// One line of the manifest, cut down to the columns these tests use.
struct ManifestRow {
    std::string strFile;
    std::string strXref;
    std::string strObjStm;
    uint32_t dwPages = 0;
};

bool exists(const std::string& strPath)
{
    struct stat st;
    return ::stat(strPath.c_str(), &st) == 0;
}

std::vector<ManifestRow> readManifest()
{
    std::vector<ManifestRow> rows;
    for (const auto& f : corpusManifestTable({"file", "xref", "objstm", "pages"})) {
        ManifestRow row;
        row.strFile = f.at("file");
        row.strXref = f.at("xref");
        row.strObjStm = f.at("objstm");
        // The column must hold a number: std::stoul throws on text without one, which fails the
        // test instead of counting zero pages.
        row.dwPages = static_cast<uint32_t>(std::stoul(f.at("pages")));
        rows.push_back(row);
    }
    return rows;
}

std::string corpusPath(const std::string& strFile) { return std::string(VELMOR_CORPUS_DIR "/") + strFile; }

// The file's sections as a document walks them; true when none needed the
// reconstruction.
bool walksWithoutRebuild(const std::string& strPath)
{
    // The file is declared first, so it outlives the parser and the cache that work on it.
    CFMStreamExcp file;
    file.Open(strPath.c_str(), CFMStreamExcp::MODE_READ_EXISTING);
    CPD_FILE_STREAM_FACTORY streams;
    PD_OBJ_CACHE cache;
    cache.setStreamFactory(&streams);
    cache.m_pParser.reset(new CPD_PARSER(&cache, &file));
    bool bOk = cache.checkHeader() == 0;
    if (bOk) {
        // walkXref is called directly and reports unusable sections by throwing; the catch turns
        // that into the false result.
        try {
            cache.walkXref();
        } catch (_PD_ERROR_TAG) {
            bOk = false;
        }
    }
    // The parser holds pointers to the cache and the file, so it is released while both still
    // exist.
    cache.m_pParser.reset();
    return bOk;
}

#ifdef VELMOR_TOOL
// Standard output of the tool, with its exit status in front.
std::string runTool(const std::string& strArgs)
{
    // Error output is dropped so that it cannot mix with the text being compared, and the empty
    // input keeps the tool from waiting on a terminal.
    std::string strCommand = std::string("'") + VELMOR_TOOL + "' " + strArgs + " 2>/dev/null </dev/null";
    FILE* pPipe = ::popen(strCommand.c_str(), "r");
    if (!pPipe)
        return "popen failed";
    std::string out;
    char acBuf[65536];
    size_t n;
    while ((n = std::fread(acBuf, 1, sizeof acBuf, pPipe)) > 0)
        out.append(acBuf, n);
    int nStatus = ::pclose(pPipe);
    // A tool ended by a signal has no exit status and gives "exit -1", so a crash cannot pass for
    // success.
    return "exit " + std::to_string(WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1) + "\n" + out;
}
#endif

} // namespace

// Takes the rows with a cross-reference stream or with object streams; either is enough. Each file
// is walked at the cache level first and then counted, opened and closed through the public calls.
TEST(CorpusXref, StreamFilesWalkWithoutRebuildAndCountTheirPages)
{
    if (!exists(VELMOR_CORPUS_DIR "/manifest.tsv"))
        GTEST_SKIP() << "no corpus at " VELMOR_CORPUS_DIR;
    PdInit();
    int nChecked = 0;
    for (const ManifestRow& row : readManifest()) {
        if (row.strXref != "stream" && row.strObjStm != "yes")
            continue;
        SCOPED_TRACE(row.strFile);
        EXPECT_TRUE(walksWithoutRebuild(corpusPath(row.strFile)));
        uint32_t dwCount = 0;
        EXPECT_EQ(0u, PdGetPageCount(corpusPath(row.strFile).c_str(), &dwCount));
        EXPECT_EQ(row.dwPages, dwCount);
        PdHandle hDoc = 0;
        ASSERT_EQ(0u, PdOpen(corpusPath(row.strFile).c_str(), &hDoc));
        EXPECT_EQ(0u, PdClose(hDoc));
        ++nChecked;
    }
    // A lower bound, so that a manifest whose rows no longer match fails here instead of passing
    // with nothing checked.
    EXPECT_GE(nChecked, 12);
}

// Pairs a copy with its original by name: "x.classic.pdf" belongs to "x.pdf". A copy whose
// original is absent is left out.
TEST(CorpusXref, OriginalsGiveTheLettersAndFontsOfTheirClassicCopies)
{
    if (!exists(VELMOR_CORPUS_DIR "/manifest.tsv"))
        GTEST_SKIP() << "no corpus at " VELMOR_CORPUS_DIR;
#ifndef VELMOR_TOOL
    GTEST_SKIP() << "the tool is not built";
#else
    int nPairs = 0;
    for (const ManifestRow& row : readManifest()) {
        const std::string strSuffix = ".classic.pdf";
        // The length test comes first because the subtraction after it is unsigned and would wrap
        // for a name shorter than the 12-character suffix.
        if (row.strFile.size() <= strSuffix.size() ||
            row.strFile.compare(row.strFile.size() - strSuffix.size(), strSuffix.size(), strSuffix) != 0)
            continue;
        std::string strOriginal = row.strFile.substr(0, row.strFile.size() - strSuffix.size()) + ".pdf";
        if (!exists(corpusPath(strOriginal)))
            continue;
        SCOPED_TRACE(strOriginal);
        for (const char* szCommand : {"letters", "fonts"}) {
            std::string strCopy = runTool(std::string(szCommand) + " '" + corpusPath(row.strFile) + "'");
            std::string strOrig = runTool(std::string(szCommand) + " '" + corpusPath(strOriginal) + "'");
            // Searching backwards from position 0 can match only at the very start, so this asks
            // whether the output begins with a zero exit status. The comparison below extends that
            // to the original, as the status is part of both strings.
            EXPECT_EQ(0u, strCopy.rfind("exit 0\n", 0)) << szCommand;
            // The status line takes 7 characters, so more than 33 must come from the tool itself;
            // two empty outputs would otherwise count as equal.
            EXPECT_GT(strCopy.size(), 40u) << szCommand;
            // Compared inside EXPECT_TRUE, so a difference does not print both long outputs.
            EXPECT_TRUE(strOrig == strCopy) << szCommand << ": outputs differ";
        }
        ++nPairs;
    }
    EXPECT_GE(nPairs, 14);
#endif
}
