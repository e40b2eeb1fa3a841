// The object layer's side of streams, with a stand-in for the filter layer:
// the parser hands every stream body to its factory, and the cache reads the
// decoded bytes of cross-reference and object streams only through the
// streams it gets back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "objects/pd_cache.h"
#include "objects/pd_objstm.h"
#include "objects/pd_parser.h"
#include "objects/pd_security.h"
#include "objects/pd_stream_base.h"

namespace {

// Fakes the reader, stream and factory of the object layer and runs the parser, the cache and the
// object-stream code against them. The factory records each call, cuts the body out of the same
// string the parser reads, undoes the XOR and returns a stream holding the result, whose openData
// hands out readers over a copy. Parser and factory thus have to work on one file string that
// outlives both. The factory is set on the parser itself, or on a cache before a parser is built
// over that cache. The last test needs none of the fakes and checks only which object streams are
// kept.
class STRING_DATA : public CPD_DATA_READER {
public:
    explicit STRING_DATA(std::string strData) : m_strData(std::move(strData)) {}
    size_t readBlock(uint8_t* pBuf, size_t n) override
    {
        // m_nPos never passes the size, so the subtraction cannot wrap. At the end it gives 0,
        // which is how a reader learns that the data is over: 21 bytes read 16 at a time come as
        // 16, 5, 0.
        size_t nCopy = std::min(n, m_strData.size() - m_nPos);
        std::memcpy(pBuf, m_strData.data() + m_nPos, nCopy);
        m_nPos += nCopy;
        return nCopy;
    }

private:
    std::string m_strData;
    size_t m_nPos = 0;
};

// Its decoded bytes are given; the dictionary is kept whole.
class FAKE_STREAM : public CPD_STREAM_BASE {
public:
    FAKE_STREAM(CPD_DICT* pDict, std::string strDecoded) : m_strDecoded(std::move(strDecoded))
    {
        // The stream owns the dictionary from here on, so callers pass a pointer they have given
        // up, as makeStream does with release().
        m_pDict.reset(pDict);
    }
    std::unique_ptr<CPD_DATA_READER> openData() override
    {
        // Each call returns a new reader at byte 0 with its own copy of the bytes, so opening the
        // stream twice does not disturb an earlier reader.
        return std::unique_ptr<CPD_DATA_READER>(new STRING_DATA(m_strDecoded));
    }

private:
    std::string m_strDecoded;
};

// Stream data in the file is stored XOR 0x5A; "decoding" undoes that, so
// bytes read past the stream come out wrong.
std::string xorBytes(std::string str)
{
    // XOR with the same value is its own inverse, so one function both stores and decodes: 0x61
    // becomes 0x3B, and 0x3B becomes 0x61 again.
    for (char& c : str)
        c = static_cast<char>(c ^ 0x5A);
    return str;
}

class FAKE_FACTORY : public CPD_STREAM_FACTORY {
public:
    // Only the pointer is kept. The string must outlive the factory and be the very text the
    // parser reads, because nOffset is used as an index into it.
    explicit FAKE_FACTORY(const std::string* pFile) : m_pFile(pFile) {}

    struct CALL {
        std::string strPath;
        uint32_t nOffset;
        CPD_OBJECT_KEY* pKey;
    };

    CPD_STREAM_BASE* makeStream(CPD_DICT* pDict, const char* pszPath, uint32_t nOffset,
                                CPD_OBJECT_KEY* pKey) override
    {
        // Owned at once, so that the dictionary is freed if a later step throws, such as substr
        // with an offset past the end.
        std::unique_ptr<CPD_DICT> pOwned(pDict);
        m_calls.push_back({pszPath ? pszPath : "", nOffset, pKey});
        // Length is taken as written, so the stream texts that reach this factory must state the
        // exact byte count of their data.
        uint32_t nLength = static_cast<uint32_t>(getInt(pDict->getKey("Length")));
        std::string strDecoded = xorBytes(m_pFile->substr(nOffset, nLength));
        return new FAKE_STREAM(pOwned.release(), strDecoded);
    }

    const std::string* m_pFile;
    std::vector<CALL> m_calls;
};

// The caller owns the parser. The source is built from a raw pointer and size, so the tests
// declare the string first and it is destroyed after the parser.
CPD_PARSER* parserOver(const std::string& strText, PD_OBJ_CACHE* pDoc)
{
    return new CPD_PARSER(pDoc, new CPD_MEMORY_SOURCE(strText.data(), static_cast<uint32_t>(strText.size())),
                          "memory.pdf");
}

TEST(StreamInterface, ParserHandsTheStreamBodyToItsFactory)
{
    // The CR LF after the keyword has to be skipped as one line end; otherwise the recorded offset
    // would miss the "a" of "abc".
    const std::string strText = "<< /Length 3 /K 1 >>\nstream\r\nabc\nendstream\nnext";
    FAKE_FACTORY streams(&strText);
    std::unique_ptr<CPD_PARSER> pParser(parserOver(strText, nullptr));
    pParser->setStreamFactory(&streams);
    const uint8_t abFile[5] = {1, 2, 3, 4, 5};
    std::unique_ptr<CPD_SECU_HANDLER> pHandler = CPD_SECU_HANDLER::withFileKey(2, abFile, 5);
    std::unique_ptr<CPD_OBJECT_KEY> pKey = pHandler->objectKey(1, 0);
    CPD_OBJECT_KEY& key = *pKey;

    std::unique_ptr<CPD_OBJ> pObj(pParser->parseObject(&key));

    ASSERT_EQ(1u, streams.m_calls.size());
    EXPECT_EQ("memory.pdf", streams.m_calls[0].strPath);
    EXPECT_EQ(strText.find("abc"), streams.m_calls[0].nOffset);
    // Compared by address: the factory must receive the caller's key object itself, so the key's
    // value plays no part.
    EXPECT_EQ(&key, streams.m_calls[0].pKey);
    ASSERT_NE(nullptr, dynamic_cast<FAKE_STREAM*>(pObj.get()));
    CPD_STREAM_BASE* pStream = static_cast<CPD_STREAM_BASE*>(pObj.get());
    EXPECT_EQ(1, getInt(pStream->dict()->getKey("K")));
    EXPECT_EQ(strText.find("next"), pParser->tell());
}

TEST(StreamInterface, WithoutAFactoryAStreamFailsTheParse)
{
    const std::string strStream = "<< /Length 3 >>\nstream\nabc\nendstream\n";
    std::unique_ptr<CPD_PARSER> pParser(parserOver(strStream, nullptr));
    CPD_OBJ* pObj = nullptr;
    EXPECT_FALSE(pParser->parse(&pObj, nullptr));
    // A failed parse leaves the output null and does not hand back the dictionary it had already
    // read.
    EXPECT_EQ(nullptr, pObj);

    // A dictionary alone needs none.
    const std::string strDict = "<< /Length 3 >> 1";
    pParser.reset(parserOver(strDict, nullptr));
    std::unique_ptr<CPD_OBJ> pDict(pParser->parseObject(nullptr));
    EXPECT_EQ(PD_KIND_DICT, pDict->kind());
}

TEST(StreamInterface, ParserOfTheCacheTakesTheCachesFactory)
{
    const std::string strText = "<< /Length 1 >>\nstream\nx\nendstream\n";
    FAKE_FACTORY streams(&strText);
    PD_OBJ_CACHE cache;
    cache.setStreamFactory(&streams);
    std::unique_ptr<CPD_PARSER> pParser(parserOver(strText, &cache));
    EXPECT_EQ(&streams, pParser->streamFactory());
    std::unique_ptr<CPD_OBJ> pObj(pParser->parseObject(nullptr));
    EXPECT_EQ(1u, streams.m_calls.size());
}

// A file whose only cross-reference section is a stream (objects 0 to 2),
// its entries stored XOR 0x5A.
std::string fileWithXrefStream(uint32_t* pnCatalog, uint32_t* pnXref)
{
    std::string s = "%PDF-1.5\n";
    *pnCatalog = static_cast<uint32_t>(s.size());
    s += "1 0 obj\n<< /Type /Catalog /Marker 7 >>\nendobj\n";
    *pnXref = static_cast<uint32_t>(s.size());
    // One entry laid out as /W [1 2 1] says: type, two bytes of offset with the high byte first,
    // generation. The catalog at offset 9 becomes 01 00 09 00. Two bytes limit offsets to 65535.
    auto entry = [](uint8_t bType, uint32_t nField2) {
        return std::string{char(bType), char(nField2 >> 8), char(nField2 & 0xFF), char(0)};
    };
    std::string strEntries = entry(0, 0) + entry(1, *pnCatalog) + entry(1, *pnXref);
    s += "2 0 obj\n<< /Type /XRef /Size 3 /W [1 2 1] /Root 1 0 R /Length 12 >>\nstream\n" +
         xorBytes(strEntries) + "\nendstream\nendobj\n";
    s += "startxref\n" + std::to_string(*pnXref) + "\n%%EOF\n";
    return s;
}

TEST(StreamInterface, CacheReadsCrossReferenceStreamsThroughTheirDecodedBytes)
{
    uint32_t nCatalog = 0, nXref = 0;
    const std::string strFile = fileWithXrefStream(&nCatalog, &nXref);
    FAKE_FACTORY streams(&strFile);
    PD_OBJ_CACHE cache;
    cache.setStreamFactory(&streams);
    cache.m_pParser.reset(parserOver(strFile, &cache));

    cache.checkHeader();
    ASSERT_NO_THROW(cache.walkXref()); // no rebuild: the entries were read as decoded
    ASSERT_GE(streams.m_calls.size(), 1u);
    // Adding 7 steps over "stream\n" to the first data byte. The search stops at the opening
    // keyword because "endstream" comes later in the file.
    EXPECT_EQ(strFile.find("stream\n") + 7, streams.m_calls[0].nOffset);
    ASSERT_NE(nullptr, cache.findNode(1, 0));
    EXPECT_EQ(nCatalog, cache.findNode(1, 0)->nOffset);
    ASSERT_NE(nullptr, cache.findNode(2, 0));
    EXPECT_EQ(nXref, cache.findNode(2, 0)->nOffset);
    ASSERT_NE(nullptr, cache.newestTrailer());
    EXPECT_TRUE(cache.newestTrailer()->hasKey("Root"));
    EXPECT_EQ(7, getInt(getAs<CPD_DICT>(*cache.lookup(1, 0))->getKey("Marker")));
    cache.m_pParser.reset();
}

TEST(StreamInterface, ObjectStreamMembersComeFromTheDecodedBytes)
{
    CPD_DICT* pDict = new CPD_DICT;
    pDict->insertKey("N", new CPD_INT(2));
    pDict->insertKey("First", new CPD_INT(8));
    // The header "4 0 5 6 " is 8 bytes long, hence First 8. Member offsets count from there:
    // object 4 is at 8 + 0, and object 5 at 8 + 6 = 14, the space before "/Five", which the parser
    // has to skip.
    FAKE_STREAM stream(pDict, "4 0 5 6 (four) /Five\n");
    CPD_OBJECT_STREAM decoded;
    decoded.load(12, &stream);
    ASSERT_TRUE(decoded.usable());
    ASSERT_EQ(2u, decoded.memberCount());
    EXPECT_EQ(4u, decoded.memberNumber(0));
    EXPECT_EQ(5u, decoded.memberNumber(1));
    std::unique_ptr<CPD_OBJ> pFour(decoded.parseMember(nullptr, 0));
    std::unique_ptr<CPD_OBJ> pFive(decoded.parseMember(nullptr, 1));
    EXPECT_STREQ("four", getAs<CPD_STRING>(pFour.get())->text());
    EXPECT_STREQ("Five", getAs<CPD_NAME>(pFive.get())->text());
}

// The decoded object streams kept: four, the least recently used goes first.
TEST(ObjectStreamCache, KeepsTheFourMostRecentlyUsed)
{
    CPD_OBJSTM_CACHE kept;
    // The streams stay empty apart from their number, which is all that find and drop are given to
    // go by.
    auto make = [](uint32_t nNum) {
        std::unique_ptr<CPD_OBJECT_STREAM> p(new CPD_OBJECT_STREAM);
        p->m_nNum = nNum;
        return p;
    };
    for (uint32_t n = 1; n <= 4; ++n)
        kept.add(make(n));
    ASSERT_NE(nullptr, kept.find(1)); // 1 becomes the most recent: 2 is the oldest
    kept.add(make(5));
    EXPECT_EQ(nullptr, kept.find(2));
    for (uint32_t n : {1u, 3u, 4u, 5u})
        EXPECT_NE(nullptr, kept.find(n)) << n;
    kept.drop(4);
    EXPECT_EQ(nullptr, kept.find(4));
    kept.add(make(6)); // room again: nothing else goes
    for (uint32_t n : {1u, 3u, 5u, 6u})
        EXPECT_EQ(n, kept.find(n)->m_nNum);
}

} // namespace
