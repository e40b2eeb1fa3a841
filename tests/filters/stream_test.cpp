// Stream objects: construction from the dictionary, filter chain building and
// reader chains over a real file.
#include "filters/filter_test_util.h"
#include "filters/pd_stream.h"
#include "objects/pd_rc4.h"
#include "objects/pd_security.h"
#include "support/pd_temp_dir.h"
#include "velmor/kelvane.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

// Builds CPD_STREAM objects over a real temporary file and checks what they read back. Typically a
// test makes a dictionary, encodes the data itself and passes both to makeStream, which writes the
// file and constructs the stream; readAll then opens a reader, drains it and closes it. Other
// tests call buildFilterChain directly to see how filters and parameters are paired. Each writeDoc
// call replaces the document, so a stream made earlier would read the new bytes. The tests delete
// the streams they get from makeStream, but not the dictionaries they passed in.
class StreamTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A failed ASSERT here makes gtest skip the test body, so no test runs without its folder.
        ASSERT_TRUE(m_dir.ok());
        m_doc = m_dir.file("doc.pdf");
    }

    // Writes the document file: junk, the data at offset 100, more junk.
    uint32_t writeDoc(const Bytes& data)
    {
        std::ofstream f(m_doc, std::ios::binary);
        std::string pad(100, '%');
        f << pad;
        f.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
        // These 25 bytes make a read past the data visible; the test with a Length beyond the file
        // counts them.
        f << "\nendstream JUNK JUNK JUNK";
        return 100;
    }

    CPD_STREAM* makeStream(CPD_DICT* pDict, const Bytes& data, CPD_OBJECT_KEY* pKey = nullptr)
    {
        uint32_t nOffset = writeDoc(data);
        return new CPD_STREAM(pDict, m_doc.c_str(), nOffset, pKey);
    }

    static Bytes readAll(CPD_STREAM* pStream)
    {
        // A null reader needs no special case: readBytes gives 0 for it and closeReader accepts
        // it, so a stream that cannot be opened reads as empty.
        CPD_READER* pReader = openReader(pStream);
        Bytes out;
        uint8_t ab[77];
        uint32_t n;
        while ((n = readBytes(pReader, ab, sizeof(ab))) > 0)
            out.insert(out.end(), ab, ab + n);
        closeReader(pReader);
        return out;
    }

    PD_TEMP_DIR m_dir{"velmor-stream"};
    std::string m_doc;
};

CPD_DICT* dictWithLength(int32_t nLength)
{
    CPD_DICT* pDict = new CPD_DICT;
    pDict->insertKey("Length", new CPD_INT(nLength));
    return pDict;
}

CPD_ARRAY* nameArray(std::initializer_list<const char*> names)
{
    CPD_ARRAY* pArray = new CPD_ARRAY;
    for (const char* sz : names)
        pArray->append(new CPD_NAME(sz));
    return pArray;
}

Bytes zlibOf(const Bytes& data)
{
    uLongf n = compressBound(uLong(data.size()));
    Bytes out(n);
    compress2(out.data(), &n, data.data(), uLong(data.size()), 9);
    out.resize(n);
    return out;
}

// Each 4 bytes, high byte first, become 5 base-85 digits counted from '!'. A last group of n bytes
// is filled up with zeros and keeps n + 1 digits: the single byte 'a' gives "@/".
std::string a85Of(const Bytes& data)
{
    std::string out;
    for (size_t i = 0; i < data.size(); i += 4) {
        size_t n = data.size() - i < 4 ? data.size() - i : 4;
        uint32_t v = 0;
        for (size_t k = 0; k < 4; ++k)
            v = v << 8 | (k < n ? data[i + k] : 0);
        char d[5];
        for (int k = 4; k >= 0; --k) {
            d[k] = char('!' + v % 85);
            v /= 85;
        }
        out.append(d, n + 1);
        // True for the groups at 0, 64, 128 and so on, so the text has line breaks that the
        // decoder must skip.
        if (i % 64 == 0)
            out += '\n';
    }
    return out + "~>";
}

TEST_F(StreamTest, WithoutFilterReadsExactlyTheLength)
{
    Bytes data = bytesOf("raw stream bytes");
    CPD_STREAM* pStream = makeStream(dictWithLength(10), data);
    EXPECT_EQ(bytesOf("raw stream"), readAll(pStream));
    EXPECT_EQ(nullptr, pStream->m_pDict); // Length was the only entry
    EXPECT_EQ(0u, pStream->m_pFilters->count());
    EXPECT_EQ(100u, pStream->m_nOffset);
    delete pStream;
}

TEST_F(StreamTest, LengthBeyondTheFileGivesWhatTheFileHolds)
{
    Bytes data = bytesOf("abc");
    CPD_STREAM* pStream = makeStream(dictWithLength(100000), data);
    Bytes got = readAll(pStream);
    EXPECT_EQ(3u + 25u, got.size()); // the data and what follows it in the file
    delete pStream;
}

TEST_F(StreamTest, BadOrMissingLengthIsZero)
{
    CPD_DICT* pDict = new CPD_DICT;
    pDict->insertKey("Length", new CPD_NAME("Ten"));
    CPD_STREAM* pStream = makeStream(pDict, bytesOf("xyz"));
    EXPECT_EQ(0u, pStream->m_nLength);
    EXPECT_TRUE(readAll(pStream).empty());
    delete pStream;
    pStream = makeStream(new CPD_DICT, bytesOf("xyz"));
    EXPECT_TRUE(readAll(pStream).empty());
    delete pStream;
}

TEST_F(StreamTest, ShortAndFullFilterNames)
{
    Bytes text = bytesOf("BT /F1 12 Tf (Hello) Tj ET");
    Bytes z = zlibOf(text);
    for (const char* szName : {"Fl", "FlateDecode"}) {
        CPD_DICT* pDict = dictWithLength(int32_t(z.size()));
        pDict->insertKey("Filter", new CPD_NAME(szName));
        pDict->insertKey("Subtype", new CPD_NAME("XML"));
        CPD_STREAM* pStream = makeStream(pDict, z);
        EXPECT_EQ(text, readAll(pStream)) << szName;
        // The constructor takes out the entries it uses, Length and Filter here, and leaves the
        // rest in m_pDict.
        ASSERT_NE(nullptr, pStream->m_pDict);
        EXPECT_EQ(1u, pStream->m_pDict->entryCount()); // Subtype stays
        EXPECT_FALSE(pStream->m_pDict->hasKey("Filter"));
        delete pStream;
    }
}

TEST_F(StreamTest, FilterArrayIsUndoneInOrder)
{
    Bytes text(5000, 'q');
    std::string a85 = a85Of(zlibOf(text));
    CPD_DICT* pDict = dictWithLength(int32_t(a85.size()));
    // The first name is the outermost encoding, so the data is deflated first and then written as
    // ASCII85.
    pDict->insertKey("Filter", nameArray({"A85", "FlateDecode"}));
    CPD_STREAM* pStream = makeStream(pDict, bytesOf(a85));
    EXPECT_EQ(text, readAll(pStream));
    delete pStream;
}

TEST_F(StreamTest, UnknownFilterKeepsTheFiltersBeforeIt)
{
    Bytes text = bytesOf("kept flate data");
    Bytes z = zlibOf(text);
    CPD_DICT* pDict = dictWithLength(int32_t(z.size()));
    pDict->insertKey("Filter", nameArray({"FlateDecode", "Foo"}));
    CPD_STREAM* pStream = makeStream(pDict, z);
    // Foo ends the chain building but not the construction, so the data is still inflated.
    EXPECT_EQ(1u, pStream->m_pFilters->count());
    EXPECT_EQ(text, readAll(pStream));
    delete pStream;
}

// Rows of 5 bytes, PNG Up-predicted, deflated.
Bytes predictedRows(Bytes* pImage)
{
    Bytes img;
    for (int i = 0; i < 20; ++i)
        img.push_back(uint8_t(i * 11));
    Bytes pred;
    // The 2 in front is the PNG Up filter. From the second row on each byte becomes 55, five steps
    // of 11, since the row above is subtracted; the first row stands as it is.
    for (int r = 0; r < 4; ++r) {
        pred.push_back(2);
        for (int i = 0; i < 5; ++i)
            pred.push_back(uint8_t(img[r * 5 + i] - (r ? img[(r - 1) * 5 + i] : 0)));
    }
    *pImage = img;
    return zlibOf(pred);
}

CPD_DICT* predictorParams(int nPredictor, int nColumns)
{
    CPD_DICT* p = new CPD_DICT;
    p->insertKey("Predictor", new CPD_INT(nPredictor));
    p->insertKey("Columns", new CPD_INT(nColumns));
    return p;
}

TEST_F(StreamTest, SingleParameterDictionaryGoesToTheFilterThatKnowsIt)
{
    Bytes img;
    std::string a85 = a85Of(predictedRows(&img));
    CPD_DICT* pDict = dictWithLength(int32_t(a85.size()));
    pDict->insertKey("Filter", nameArray({"ASCII85Decode", "FlateDecode"}));
    pDict->insertKey("DecodeParms", predictorParams(12, 5));
    CPD_STREAM* pStream = makeStream(pDict, bytesOf(a85));
    ASSERT_EQ(2u, pStream->m_pFilters->count());
    // ASCII85Decode takes no parameters, so the one dictionary passes it by and lands at index 1.
    auto* pFlate = dynamic_cast<CPD_FLATE_FILTER*>((*pStream->m_pFilters)[1]);
    ASSERT_NE(nullptr, pFlate);
    EXPECT_EQ(12, pFlate->m_params.nPredictor);
    EXPECT_EQ(5, pFlate->m_params.nColumns);
    EXPECT_EQ(img, readAll(pStream));
    delete pStream;
}

TEST_F(StreamTest, DpStandsInForDecodeParms)
{
    Bytes img;
    Bytes z = predictedRows(&img);
    CPD_DICT* pDict = dictWithLength(int32_t(z.size()));
    pDict->insertKey("Filter", new CPD_NAME("Fl"));
    pDict->insertKey("DP", predictorParams(10, 5));
    CPD_STREAM* pStream = makeStream(pDict, z);
    EXPECT_EQ(img, readAll(pStream));
    // DP is used up together with Length and Filter, which leaves the dictionary empty and m_pDict
    // null.
    EXPECT_EQ(nullptr, pStream->m_pDict);
    delete pStream;
}

TEST_F(StreamTest, ParameterArrayShorterThanTheTakersIsAnError)
{
    CPD_DICT* pDict = dictWithLength(0);
    // Both filters take parameters but the array has one entry. The pairing then fails as a whole:
    // Flate does not get Columns 5, although the key would fit it, and the stream is still
    // constructed with both filters.
    pDict->insertKey("Filter", nameArray({"FlateDecode", "DCTDecode"}));
    CPD_ARRAY* pParams = new CPD_ARRAY;
    CPD_DICT* pCols = new CPD_DICT;
    pCols->insertKey("Columns", new CPD_INT(5));
    pParams->append(pCols);
    pDict->insertKey("DecodeParms", pParams);
    CPD_STREAM* pStream = makeStream(pDict, Bytes());
    ASSERT_EQ(2u, pStream->m_pFilters->count());
    auto* pFlate = dynamic_cast<CPD_FLATE_FILTER*>((*pStream->m_pFilters)[0]);
    ASSERT_NE(nullptr, pFlate);
    EXPECT_EQ(1, pFlate->m_params.nColumns); // defaults kept
    EXPECT_NE(nullptr, dynamic_cast<CPD_DCT_FILTER*>((*pStream->m_pFilters)[1]));
    delete pStream;
}

TEST_F(StreamTest, ParameterArrayMatchedByKeysNotPosition)
{
    // [/DCT /Fl] with [<< /Predictor 12 /Columns 5 >> << /ColorTransform 0 >>]:
    // the first dictionary has no DCT key, so it goes to Flate.
    PD_FILTER_LIST list;
    CPD_ARRAY* pFilters = nameArray({"DCT", "Fl", "AHx"});
    CPD_ARRAY* pParams = new CPD_ARRAY;
    pParams->append(predictorParams(12, 5));
    // A null entry stands for no parameters. The two arrays have equal length, yet ColorTransform
    // at index 2 must reach the DCT filter at index 0.
    pParams->append(nullptr);
    CPD_DICT* pDct = new CPD_DICT;
    pDct->insertKey("ColorTransform", new CPD_INT(0));
    pParams->append(pDct);
    buildFilterChain(&list, pFilters, pParams);
    ASSERT_EQ(3u, list.count());
    EXPECT_EQ(0, static_cast<CPD_DCT_FILTER*>(list[0])->m_params.nColorTransform);
    EXPECT_EQ(12, static_cast<CPD_FLATE_FILTER*>(list[1])->m_params.nPredictor);
    delete pFilters;
    delete pParams;
}

TEST_F(StreamTest, ChainBuildingErrors)
{
    // nFilters is what the list holds after the int is thrown. Filters made before the error stay
    // in it, even one whose parameters are then refused.
    struct {
        const char* szName;
        CPD_OBJ* pFilter;
        CPD_OBJ* pParams;
        uint32_t nFilters;
    } cases[] = {
        {"filter is a number", new CPD_INT(3), nullptr, 0},
        {"array element not a name", [] {
             CPD_ARRAY* a = nameArray({"AHx"});
             a->append(new CPD_INT(1));
             return a;
         }(), nullptr, 1},
        {"parameters without a taker", new CPD_NAME("AHx"), predictorParams(2, 3), 1},
        {"dictionary no filter accepts", new CPD_NAME("LZW"), [] {
             CPD_DICT* d = new CPD_DICT;
             d->insertKey("K", new CPD_INT(-1));
             return d;
         }(), 1},
        {"parameters neither dictionary nor array", new CPD_NAME("LZW"), new CPD_INT(1), 1},
    };
    for (auto& c : cases) {
        PD_FILTER_LIST list;
        EXPECT_THROW(buildFilterChain(&list, c.pFilter, c.pParams), int) << c.szName;
        EXPECT_EQ(c.nFilters, list.count()) << c.szName;
        delete c.pFilter;
        delete c.pParams;
    }
}

TEST_F(StreamTest, UnknownParameterKeyStopsAfterStoringTheKnownOne)
{
    CPD_DICT* pDict = dictWithLength(0);
    pDict->insertKey("Filter", nameArray({"FlateDecode", "AHx"}));
    CPD_DICT* pParams = predictorParams(2, 3);
    pParams->insertKey("Foo", new CPD_INT(1));
    pDict->insertKey("DecodeParms", pParams);
    CPD_STREAM* pStream = makeStream(pDict, Bytes());
    ASSERT_EQ(2u, pStream->m_pFilters->count());
    // Chain building stops at Foo without undoing what it has stored, and the stream is
    // constructed all the same.
    EXPECT_EQ(2, static_cast<CPD_FLATE_FILTER*>((*pStream->m_pFilters)[0])->m_params.nPredictor);
    delete pStream;
}

TEST_F(StreamTest, SharedParameterDictionaryIsLeftIntact)
{
    CPD_DICT* pParams = predictorParams(12, 4);
    CPD_NAME flate("FlateDecode");
    for (int i = 0; i < 2; ++i) {
        PD_FILTER_LIST list;
        buildFilterChain(&list, &flate, pParams);
        EXPECT_EQ(12, static_cast<CPD_FLATE_FILTER*>(list[0])->m_params.nPredictor);
        EXPECT_EQ(4, static_cast<CPD_FLATE_FILTER*>(list[0])->m_params.nColumns);
    }
    // Two chains have read the dictionary by now and both entries are still there: building copies
    // the values out and removes nothing.
    EXPECT_EQ(2u, pParams->entryCount());
    delete pParams;
}

TEST_F(StreamTest, DecryptionIsUndoneFirst)
{
    const uint8_t abFile[5] = {1, 2, 3, 4, 5};
    std::unique_ptr<CPD_SECU_HANDLER> pHandler = CPD_SECU_HANDLER::withFileKey(2, abFile, 5);
    std::unique_ptr<CPD_OBJECT_KEY> pKey = pHandler->objectKey(12, 0);
    CPD_OBJECT_KEY& key = *pKey;
    const PD_CRYPT_KEY& rc4 = key.stringKey();
    // The 5-byte file key is extended by 3 bytes of object number and 2 of generation, which makes
    // an RC4 key of 10 bytes.
    ASSERT_EQ(10u, rc4.nLength);
    Bytes text = bytesOf("secret content stream");
    Bytes z = zlibOf(text);
    Bytes enc = z;
    // RC4 encrypts and decrypts with the same operation, and its state moves on with each byte, so
    // the second text needs a new PD_RC4 to start from the beginning of the key stream.
    PD_RC4(rc4.abKey, rc4.nLength).process(enc.data(), enc.size());
    Bytes plainEnc = text;
    PD_RC4(rc4.abKey, rc4.nLength).process(plainEnc.data(), plainEnc.size());

    CPD_DICT* pDict = dictWithLength(int32_t(enc.size()));
    pDict->insertKey("Filter", new CPD_NAME("FlateDecode"));
    CPD_STREAM* pStream = makeStream(pDict, enc, &key);
    // The dictionary names one filter; the RC4 filter is put in front of it, because the data was
    // encrypted after it was deflated.
    ASSERT_EQ(2u, pStream->m_pFilters->count());
    EXPECT_NE(nullptr, dynamic_cast<CPD_RC4_FILTER*>((*pStream->m_pFilters)[0]));
    EXPECT_EQ(text, readAll(pStream));
    delete pStream;

    // Also without any Filter entry.
    pStream = makeStream(dictWithLength(int32_t(plainEnc.size())), plainEnc, &key);
    EXPECT_EQ(text, readAll(pStream));
    delete pStream;
}

TEST_F(StreamTest, ReadersAreIndependentAndEndForGood)
{
    Bytes text = bytesOf("0123456789");
    CPD_STREAM* pStream = makeStream(dictWithLength(10), text);
    CPD_READER* pA = openReader(pStream);
    CPD_READER* pB = openReader(pStream);
    uint8_t ab[4];
    EXPECT_EQ(4u, readBytes(pA, ab, 4));
    // A third reader runs to the end and closes while pA stands at 4 and pB at 0; neither may
    // move.
    EXPECT_EQ(10u, readAll(pStream).size());
    EXPECT_EQ('0', pB->readByte());
    EXPECT_EQ('4', pA->readByte());
    uint8_t abRest[20];
    EXPECT_EQ(5u, readBytes(pA, abRest, 20));
    EXPECT_EQ(-1, pA->readByte());
    EXPECT_EQ(-1, pA->readByte());
    EXPECT_EQ(0u, readBytes(pA, abRest, 20));
    closeReader(pA);
    closeReader(pB);
    EXPECT_EQ(0u, readBytes(nullptr, ab, 4));
    EXPECT_EQ(0u, readBytes(pB = openReader(pStream), ab, 0));
    closeReader(pB);
    closeReader(nullptr);
    delete pStream;
}

namespace {

// Counts the entries of /proc/self/fd, which Linux provides. The descriptor the iterator itself
// holds is in each count, so only the difference between two counts means something.
size_t openDescriptors()
{
    size_t n = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        (void)entry;
        ++n;
    }
    return n;
}

} // namespace

TEST_F(StreamTest, ReadersAliveTogetherShareTheFileAndTheLastClosesIt)
{
    // Two deflated streams of one file, each larger than the file stream's
    // buffer, read in turns by readers alive together: a glyph procedure
    // read while the page's content stream is.
    Bytes a, b;
    for (int i = 0; i < 30000; ++i) {
        a.push_back(uint8_t('a' + i % 26));
        b.push_back(uint8_t(i * 7 + i / 251));
    }
    Bytes za = zlibOf(a), zb = zlibOf(b);
    Bytes both = za;
    both.insert(both.end(), zb.begin(), zb.end());
    uint32_t nOffset = writeDoc(both);
    CPD_DICT* pDictA = dictWithLength(int32_t(za.size()));
    pDictA->insertKey("Filter", new CPD_NAME("FlateDecode"));
    CPD_DICT* pDictB = dictWithLength(int32_t(zb.size()));
    pDictB->insertKey("Filter", new CPD_NAME("FlateDecode"));
    CPD_STREAM streamA(pDictA, m_doc.c_str(), nOffset, nullptr);
    // The second stream starts right behind the first, so the two readers need different places in
    // one file at the same time.
    CPD_STREAM streamB(pDictB, m_doc.c_str(), nOffset + uint32_t(za.size()), nullptr);

    // Taken before a reader exists: two open readers must add one descriptor, closing the first
    // must keep it, and closing the second must give it back.
    size_t nBefore = openDescriptors();
    CPD_READER* pA = openReader(&streamA);
    CPD_READER* pB = openReader(&streamB);
    ASSERT_TRUE(pA && pB);
    EXPECT_EQ(nBefore + 1, openDescriptors());
    Bytes outA, outB;
    // The chunk size goes 1, 4, 13, 40 and so on and is at most 4999, so a chunk fits in ab.
    uint8_t ab[5000];
    // Chunks of changing sizes, until both readers have ended.
    for (size_t nChunk = 1;; nChunk = nChunk * 3 % 4999 + 1) {
        uint32_t nA = readBytes(pA, ab, uint32_t(nChunk));
        outA.insert(outA.end(), ab, ab + nA);
        int c = pB->readByte();
        if (c >= 0)
            outB.push_back(uint8_t(c));
        uint32_t nB = c < 0 ? 0 : readBytes(pB, ab, uint32_t(nChunk));
        outB.insert(outB.end(), ab, ab + nB);
        // The streams need not end in the same turn, so one empty read is not enough; a reader
        // that has ended is simply asked again.
        if (nA == 0 && c < 0)
            break;
    }
    EXPECT_EQ(a, outA);
    EXPECT_EQ(b, outB);
    closeReader(pA);
    EXPECT_EQ(nBefore + 1, openDescriptors());
    closeReader(pB);
    EXPECT_EQ(nBefore, openDescriptors());

    // Once nothing holds the file, a new reader opens it again and sees what
    // the file holds now.
    Bytes c = bytesOf("0123456789");
    CPD_STREAM* pPlain = makeStream(dictWithLength(10), c);
    EXPECT_EQ(c, readAll(pPlain));
    std::fill(c.begin(), c.end(), uint8_t('x'));
    writeDoc(c);
    EXPECT_EQ(c, readAll(pPlain));
    delete pPlain;
}

TEST_F(StreamTest, MissingFileGivesNoReader)
{
    CPD_STREAM* pStream = new CPD_STREAM(dictWithLength(5), m_dir.file("absent.pdf").c_str(), 0, nullptr);
    // The constructor accepts a path that does not exist; the failure shows only when a reader is
    // opened.
    EXPECT_EQ(nullptr, openReader(pStream));
    delete pStream;
}

TEST_F(StreamTest, ExternalFileRelativeToTheDocument)
{
    Bytes text = bytesOf("external data, deflated");
    Bytes z = zlibOf(text);
    m_dir.write("sub/data.bin", std::string(z.begin(), z.end()));
    CPD_DICT* pDict = dictWithLength(0);
    pDict->insertKey("F", new CPD_STRING("sub/data.bin"));
    pDict->insertKey("FFilter", new CPD_NAME("FlateDecode"));
    pDict->insertKey("Filter", new CPD_NAME("ASCIIHexDecode")); // for the embedded data only
    CPD_STREAM* pStream = makeStream(pDict, Bytes());
    // With F present, length and offset describe the outside file, its full size from 0, and the
    // dictionary's Length of 0 does not count.
    EXPECT_EQ(z.size(), pStream->m_nLength);
    EXPECT_EQ(0u, pStream->m_nOffset);
    EXPECT_EQ(text, readAll(pStream));
    delete pStream;

    // A file dictionary (F, else UF) names the file the same way.
    pDict = dictWithLength(0);
    // There is no FFilter this time, so the deflated bytes come out as they are.
    CPD_DICT* pSpec = new CPD_DICT;
    pSpec->insertKey("F", new CPD_STRING("sub/data.bin"));
    pDict->insertKey("F", pSpec);
    pStream = makeStream(pDict, Bytes());
    EXPECT_EQ(z, readAll(pStream));
    delete pStream;
}

TEST_F(StreamTest, ExternalFileOutsideTheFolderIsRefused)
{
    std::string strOutside = m_dir.write("outside.bin", "must not be read");
    std::string doc = m_dir.write("docs/doc.pdf", "%PDF");
    // outside.bin lies one folder above the document, so the relative, absolute and winding names
    // that lead to it must fail. A backslash form, an empty name and one with a zero byte are
    // refused too; the last needs its length of 3, as a C string would end at the zero.
    for (std::string name : {std::string("../outside.bin"), strOutside,
                             std::string("a/../../outside.bin"), std::string("..\\outside.bin"),
                             std::string(""), std::string("x\0y", 3)}) {
        CPD_DICT* pDict = dictWithLength(0);
        pDict->insertKey("F", new CPD_STRING(name.data(), uint32_t(name.size())));
        CPD_STREAM* pStream = new CPD_STREAM(pDict, doc.c_str(), 0, nullptr);
        EXPECT_TRUE(readAll(pStream).empty()) << name;
        EXPECT_EQ(0u, pStream->m_nLength) << name;
        delete pStream;
    }
    // Dots inside a name are not a step to the parent folder, so "c..d" is accepted. The name is
    // passed with its length, 6, and the returned path belongs to the caller, who releases it with
    // KlvFree.
    char* p = pdResolveExternalPath("/a/b/doc.pdf", reinterpret_cast<const uint8_t*>("c..d/e"), 6);
    ASSERT_NE(nullptr, p);
    EXPECT_STREQ("/a/b/c..d/e", p);
    KlvFree(p);
    // A name longer than the document's own: only the folder is taken from its path.
    p = pdResolveExternalPath("/a/d", reinterpret_cast<const uint8_t*>("sub/longer-name.bin"), 19);
    ASSERT_NE(nullptr, p);
    EXPECT_STREQ("/a/sub/longer-name.bin", p);
    KlvFree(p);
}

} // namespace
