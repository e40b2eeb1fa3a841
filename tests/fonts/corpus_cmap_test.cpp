// Every ToUnicode CMap of the real files in the shared corpus (files with a
// classic cross-reference table). Skips when the corpus is absent.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "doc/pd_doc.h"
#include "filters/pd_stream.h"
#include "fonts/pd_cmap.h"
#include "objects/pd_obj.h"
#include "support/pd_corpus.h"

namespace {

struct ROW
{
    std::string file;
    std::string xref;
    std::string objstm;
    std::string toUnicode;
};

std::vector<ROW> readManifest()
{
    std::vector<ROW> rows;
    for (const auto& f : corpusManifestTable({"file", "xref", "objstm", "tounicode"}))
        rows.push_back({f.at("file"), f.at("xref"), f.at("objstm"), f.at("tounicode")});
    return rows;
}

struct STATS
{
    uint32_t dwMaps = 0;
    uint32_t dwFailed = 0;
    uint32_t dwEntries = 0;
};

// Reads the ToUnicode stream of every object that has one.
STATS readAllCMaps(PD_DOC& doc)
{
    STATS stats;
    uint32_t dwLimit = doc.nodeCount() * 2 + 100;
    for (uint32_t n = 1; n < dwLimit; ++n)
    {
        if (doc.findNode(n, 0) == nullptr)
            continue;
        try
        {
            CPD_OBJ** ppObj = doc.lookup(n, 0);
            CPD_DICT* pDict = ppObj ? tryAs<CPD_DICT>(*ppObj) : nullptr;
            CPD_STREAM* pStream = pDict ? tryAs<CPD_STREAM>(pDict->getKey("ToUnicode")) : nullptr;
            if (pStream == nullptr)
                continue;
            PD_TOUNICODE_MAP map;
            ++stats.dwMaps;
            if (!readStreamCMap(pStream, &map))
                ++stats.dwFailed;
            stats.dwEntries += map.count();
            for (uint32_t i = 1; i < map.count(); ++i)
                EXPECT_LE(map.at(i - 1)->wCode, map.at(i)->wCode);
        }
        catch (int)
        {
            // An object that cannot be loaded is not this test's concern.
        }
    }
    return stats;
}

TEST(CorpusCMaps, EveryToUnicodeStreamReads)
{
    struct stat st;
    if (::stat(VELMOR_CORPUS_DIR "/manifest.tsv", &st) != 0)
        GTEST_SKIP() << "no corpus at " VELMOR_CORPUS_DIR;
    uint32_t dwFiles = 0, dwMaps = 0, dwEntries = 0, dwWithMaps = 0, dwExpectMaps = 0;
    for (const ROW& row : readManifest())
    {
        if (row.xref != "table" || row.objstm != "no")
            continue;
        std::string path = std::string(VELMOR_CORPUS_DIR "/") + row.file;
        PD_DOC doc;
        int32_t nRead = -1;
        try
        {
            nRead = doc.StartRead(path.c_str());
        }
        catch (...)
        {
        }
        if (nRead != PD_DOC::READ_OK)
            continue;
        STATS stats = readAllCMaps(doc);
        ++dwFiles;
        dwMaps += stats.dwMaps;
        dwEntries += stats.dwEntries;
        EXPECT_EQ(stats.dwFailed, 0u) << row.file;
        if (row.toUnicode == "none")
        {
            EXPECT_EQ(stats.dwMaps, 0u) << row.file;
        }
        if (row.toUnicode == "all" || row.toUnicode == "some")
            dwWithMaps += stats.dwMaps > 0;
        dwExpectMaps += row.toUnicode == "all" || row.toUnicode == "some";
    }
    EXPECT_GT(dwFiles, 0u);
    // Files whose damaged structure hides their fonts are the reading's
    // concern, not the CMaps': most files that have maps must yield them.
    EXPECT_GE(dwWithMaps * 10, dwExpectMaps * 9);
    EXPECT_GT(dwEntries, 10000u);
    RecordProperty("files", static_cast<int>(dwFiles));
    RecordProperty("maps", static_cast<int>(dwMaps));
    RecordProperty("entries", static_cast<int>(dwEntries));
    std::printf("corpus: %u files, %u ToUnicode maps, %u entries; %u of %u files with maps yield them\n", dwFiles,
                dwMaps, dwEntries, dwWithMaps, dwExpectMaps);
}

} // namespace
