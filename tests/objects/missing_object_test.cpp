// Lookups of objects that have no entry: a repeated one that is known to be
// missing from where it starts does not read the file again, and remembering
// that changes no answer.
#include <gtest/gtest.h>

#include <string>

#include "filters/pd_stream.h"
#include "objects/pd_cache.h"
#include "objects/pd_parser.h"
#include "support/pd_pdf_writer.h"

namespace {

// Counts the bytes handed out.
class COUNTING_SOURCE : public CPD_MEMORY_SOURCE {
public:
    COUNTING_SOURCE(const std::string& strBytes) : CPD_MEMORY_SOURCE(strBytes.data(), uint32_t(strBytes.size())) {}
    int readByte() override
    {
        ++m_nBytes;
        return CPD_MEMORY_SOURCE::readByte();
    }
    uint32_t read(void* pBuffer, uint32_t n) override
    {
        uint32_t nGot = CPD_MEMORY_SOURCE::read(pBuffer, n);
        m_nBytes += nGot;
        return nGot;
    }
    uint64_t m_nBytes = 0;
};

class MEMORY_FILE {
public:
    explicit MEMORY_FILE(const std::string& strBytes) : m_strBytes(strBytes)
    {
        m_pSource = new COUNTING_SOURCE(m_strBytes);
        m_cache.setStreamFactory(&m_streams);
        m_cache.m_pParser.reset(new CPD_PARSER(&m_cache, m_pSource, "memory.pdf"));
    }
    ~MEMORY_FILE() { m_cache.m_pParser.reset(); }
    PD_OBJ_CACHE& cache() { return m_cache; }
    CPD_PARSER& parser() { return *m_cache.m_pParser; }
    uint64_t bytesRead() const { return m_pSource->m_nBytes; }
    bool missing(uint32_t nNum)
    {
        try {
            m_cache.lookup(nNum, 0);
            return false;
        } catch (int) {
            return true;
        }
    }

private:
    std::string m_strBytes;
    COUNTING_SOURCE* m_pSource; // the parser's
    CPD_FILE_STREAM_FACTORY m_streams;
    PD_OBJ_CACHE m_cache;
};

// Objects 1 and 2 in the table; object 7 written without an entry between
// them; a filler after them.
std::string fileWithUnlistedObject(PD_PDF_WRITER* pWriter)
{
    PD_PDF_WRITER& w = *pWriter;
    w.addObject(1, "<< /Type /Catalog >>");
    w.addRaw("7 0 obj\n(unlisted)\nendobj\n");
    w.addObject(2, "(two)");
    w.addRaw("%" + std::string(200000, 'x') + "\n");
    w.setTrailer("/Root 1 0 R");
    return w.build();
}

TEST(MissingObject, RepeatedMissFromTheSamePlaceReadsNothingAgain)
{
    PD_PDF_WRITER w;
    MEMORY_FILE f(fileWithUnlistedObject(&w));
    ASSERT_EQ(0, f.cache().readCrossReferences());
    uint32_t nSize = f.parser().source()->size();
    for (int nRound = 0; nRound < 3; ++nRound) {
        f.parser().seek(uint32_t(w.offsetOf(2)));
        uint64_t nBefore = f.bytesRead();
        EXPECT_TRUE(f.missing(900));
        uint64_t nRead = f.bytesRead() - nBefore;
        if (nRound == 0)
            EXPECT_GT(nRead, 200000u); // the first search reads the rest of the file
        else
            EXPECT_EQ(0u, nRead) << nRound;
        // The position is where the search would have left it.
        EXPECT_EQ(nSize, f.parser().tell()) << nRound;
    }
    // The same number from later on, and other numbers through the part
    // already read, are known the same way.
    f.parser().seek(uint32_t(w.offsetOf(2)) + 10);
    uint64_t nBefore = f.bytesRead();
    EXPECT_TRUE(f.missing(900));
    EXPECT_EQ(0u, f.bytesRead() - nBefore);
    f.parser().seek(uint32_t(w.offsetOf(2)));
    EXPECT_TRUE(f.missing(901));
    EXPECT_EQ(0u, f.bytesRead() - nBefore);
    EXPECT_EQ(nSize, f.parser().tell());
}

TEST(MissingObject, SearchesReadEachPartOfTheFileOnce)
{
    // Streams whose Length objects come long after them, as a damaged file
    // may have them: each search passes the headers of the later ones.
    PD_PDF_WRITER w;
    w.addObject(1, "<< /Type /Catalog >>");
    std::string strFiller(50000, 'x');
    for (int i = 0; i < 8; ++i)
        w.addRaw(std::to_string(10 + i) + " 0 obj\n(s" + std::to_string(i) + ")\nendobj\n%" + strFiller + "\n");
    for (int i = 0; i < 8; ++i)
        w.addRaw(std::to_string(20 + i) + " 0 obj\n" + std::to_string(i) + "\nendobj\n");
    w.setTrailer("/Root 1 0 R");
    std::string strBytes = w.build();
    MEMORY_FILE f(strBytes);
    ASSERT_EQ(0, f.cache().readCrossReferences());
    uint64_t nBefore = f.bytesRead();
    for (int i = 0; i < 8; ++i) {
        // From each stream's place, as its Length would be looked up.
        f.parser().seek(uint32_t(strBytes.find(std::to_string(10 + i) + " 0 obj")));
        EXPECT_FALSE(f.missing(20 + i)) << i;
    }
    // The filler between the streams was read once, not once per search.
    EXPECT_LT(f.bytesRead() - nBefore, 2 * strBytes.size());
}

TEST(MissingObject, SearchFromEarlierStillFindsTheObject)
{
    PD_PDF_WRITER w;
    MEMORY_FILE f(fileWithUnlistedObject(&w));
    ASSERT_EQ(0, f.cache().readCrossReferences());
    // From after object 7 it is missing, as before ...
    f.parser().seek(uint32_t(w.offsetOf(2)));
    EXPECT_TRUE(f.missing(7));
    f.parser().seek(uint32_t(w.offsetOf(2)));
    EXPECT_TRUE(f.missing(7));
    // ... and from before it the forward search finds it.
    f.parser().seek(uint32_t(w.offsetOf(1)));
    ASSERT_FALSE(f.missing(7));
    CPD_OBJ* pObj = *f.cache().lookup(7, 0);
    ASSERT_NE(nullptr, pObj);
    ASSERT_EQ(PD_KIND_STRING, pObj->kind());
    EXPECT_EQ("unlisted", std::string(reinterpret_cast<const char*>(static_cast<CPD_STRING*>(pObj)->data()),
                                      static_cast<CPD_STRING*>(pObj)->length()));
}

TEST(MissingObject, MissFromAtOrPastTheEndStaysWhereItWas)
{
    PD_PDF_WRITER w;
    MEMORY_FILE f(fileWithUnlistedObject(&w));
    ASSERT_EQ(0, f.cache().readCrossReferences());
    uint32_t nSize = f.parser().source()->size();
    f.parser().seek(0);
    EXPECT_TRUE(f.missing(900));
    f.parser().seek(nSize + 5);
    EXPECT_TRUE(f.missing(900));
    EXPECT_EQ(nSize + 5, f.parser().tell());
}

} // namespace
