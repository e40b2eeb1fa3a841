// Every page of every real file of the shared corpus with a classic table is
// interpreted to its end, or to an error the document reports. Run under the
// sanitizers this is the check that real content never faults. The corpus
// lives outside the repository; without it the test skips.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "doc/pd_doc.h"

namespace {

std::vector<std::string> splitTabs(const std::string& line)
{
    std::vector<std::string> fields;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, '\t'))
        fields.push_back(field);
    return fields;
}

// Files whose manifest row says the cross-reference data is a classic table.
std::vector<std::string> classicTableFiles()
{
    std::vector<std::string> files;
    std::ifstream in(VELMOR_CORPUS_DIR "/manifest.tsv");
    std::string line;
    if (!std::getline(in, line))
        return files;
    std::vector<std::string> header = splitTabs(line);
    size_t nFile = header.size(), nXref = header.size();
    for (size_t i = 0; i < header.size(); ++i) {
        if (header[i] == "file")
            nFile = i;
        if (header[i] == "xref")
            nXref = i;
    }
    while (std::getline(in, line)) {
        std::vector<std::string> f = splitTabs(line);
        if (nFile < f.size() && nXref < f.size() && f[nXref] == "table")
            files.push_back(f[nFile]);
    }
    return files;
}

} // namespace

TEST(CorpusContent, EveryPageIsInterpretedWithoutFault)
{
    struct stat st;
    if (::stat(VELMOR_CORPUS_DIR "/manifest.tsv", &st) != 0)
        GTEST_SKIP() << "no corpus at " VELMOR_CORPUS_DIR;

    std::vector<std::string> files = classicTableFiles();
    ASSERT_FALSE(files.empty());
    size_t nPages = 0, nImages = 0, nOpened = 0;
    std::vector<std::string> errors;
    for (const std::string& name : files) {
        std::string path = std::string(VELMOR_CORPUS_DIR) + "/" + name;
        PD_DOC doc;
        int32_t nRead = -1;
        try {
            nRead = doc.StartRead(path.c_str());
        } catch (...) {
        }
        if (nRead != PD_DOC::READ_OK)
            continue; // not opened: the document tests report these
        ++nOpened;
        uint32_t nCount = 0;
        try {
            nCount = doc.getPageCount();
        } catch (...) {
            continue;
        }
        for (uint32_t i = 0; i < nCount; ++i) {
            // An exception is the documented error end of a page (status 524).
            try {
                EXPECT_TRUE(doc.processPage(i)) << name << " page " << i + 1;
            } catch (int) {
                // Malformed content or a failed lookup: the export answers 524.
                errors.push_back(name + " page " + std::to_string(i + 1));
            } catch (unsigned) {
                ADD_FAILURE() << name << " page " << i + 1 << ": out of memory";
            } catch (...) {
                ADD_FAILURE() << name << " page " << i + 1 << ": other error";
            }
            ++nPages;
            nImages += doc.m_pPageBitmaps->count() / 8;
        }
    }
    EXPECT_GT(nOpened, 0u);
    std::printf("corpus: %zu files opened, %zu pages interpreted, %zu images, %zu pages ended by an error\n",
                nOpened, nPages, nImages, errors.size());
    for (const std::string& e : errors)
        std::printf("  error: %s\n", e.c_str());
}
