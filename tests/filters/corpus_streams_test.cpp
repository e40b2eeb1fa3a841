// Every stream of the corpus files with a classic cross-reference table is
// decoded to its end (a sanitizer build checks the decoders on real data).
// The RC4-encrypted variants must open and their Flate streams must decode,
// which they only do when the decryption is right.
#include "doc/pd_doc.h"
#include "filters/pd_stream.h"
#include "support/pd_corpus.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

struct CorpusFile {
    std::string name;
    bool bEncrypted;
};

// Files of the manifest whose cross-reference column says "table", without
// the encryption the handler does not open.
std::vector<CorpusFile> classicFiles()
{
    std::vector<CorpusFile> files;
    for (const std::vector<std::string>& cols : corpusManifestRows()) {
        if (cols.size() < 10 || cols[7] != "table" || cols[9] == "other")
            continue;
        // The ".rc4" copies keep every permission, so the empty user password
        // opens them; other encrypted files may withhold the copy permission.
        files.push_back({cols[0], cols[9] == "rc4-40" && cols[0].find(".rc4.") != std::string::npos});
    }
    return files;
}

struct StreamStats {
    uint32_t nStreams = 0;
    uint32_t nFlate = 0;
    uint32_t nFlateEmpty = 0;
    uint64_t nBytes = 0;
};

StreamStats decodeEveryStream(PD_DOC& doc)
{
    std::vector<std::pair<uint32_t, uint32_t>> ids;
    doc.forEachNode([&ids](const PD_CACHE_NODE* pNode) {
        if (pNode->bType == PD_ENTRY_IN_USE)
            ids.emplace_back(pNode->nNum, pNode->nGen);
    });
    StreamStats stats;
    static uint8_t abBuf[65536];
    for (auto& id : ids) {
        CPD_OBJ** ppObj = nullptr;
        try {
            ppObj = doc.lookup(id.first, id.second);
        } catch (...) {
            continue; // objects inside object streams are not reachable here
        }
        CPD_OBJ* pObj = ppObj ? *ppObj : nullptr;
        if (!pObj || pObj->kind() != PD_KIND_STREAM)
            continue;
        CPD_STREAM* pStream = static_cast<CPD_STREAM*>(pObj);
        bool bFlate = false;
        for (uint32_t i = 0; i < pStream->m_pFilters->count(); ++i)
            bFlate = bFlate || dynamic_cast<CPD_FLATE_FILTER*>((*pStream->m_pFilters)[i]);
        CPD_READER* pReader = openReader(pStream);
        uint64_t nTotal = 0;
        uint32_t n;
        while (nTotal < (uint64_t(256) << 20) && (n = readBytes(pReader, abBuf, sizeof(abBuf))) > 0)
            nTotal += n;
        closeReader(pReader);
        stats.nStreams++;
        stats.nBytes += nTotal;
        if (bFlate) {
            stats.nFlate++;
            if (!nTotal && pStream->m_nLength > 8)
                stats.nFlateEmpty++;
        }
    }
    return stats;
}

TEST(CorpusStreams, EveryStreamDecodes)
{
    std::vector<CorpusFile> files = classicFiles();
    if (files.empty())
        GTEST_SKIP() << "no corpus at " << VELMOR_CORPUS_DIR;
    uint32_t nEncryptedOpened = 0;
    std::map<std::string, uint64_t> decodedBytes;
    for (const CorpusFile& f : files) {
        std::string path = std::string(VELMOR_CORPUS_DIR) + "/" + f.name;
        PD_DOC doc;
        int32_t nRead = -1;
        try {
            nRead = doc.StartRead(path.c_str());
        } catch (...) {
        }
        if (f.bEncrypted) {
            ASSERT_EQ(int32_t(PD_DOC::READ_OK), nRead) << f.name;
            nEncryptedOpened++;
        }
        if (nRead != PD_DOC::READ_OK)
            continue;
        StreamStats stats = decodeEveryStream(doc);
        decodedBytes[f.name] = stats.nBytes;
        EXPECT_GT(stats.nStreams, 0u) << f.name;
        // Real Flate data decodes to something; with a wrong key nothing would.
        EXPECT_EQ(0u, stats.nFlateEmpty) << f.name << ": " << stats.nFlate << " Flate streams";
    }
    EXPECT_GE(nEncryptedOpened, 3u);
    // An encrypted copy decodes to exactly the bytes of its original.
    for (const auto& entry : decodedBytes) {
        size_t nAt = entry.first.find(".rc4.pdf");
        if (nAt == std::string::npos)
            continue;
        std::string original = entry.first.substr(0, nAt) + ".pdf";
        if (decodedBytes.count(original)) {
            EXPECT_EQ(decodedBytes[original], entry.second) << entry.first;
        }
    }
}

} // namespace
