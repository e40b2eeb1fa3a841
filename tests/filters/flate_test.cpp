// The inflater against zlib's output, and hand-made deflate data for the
// corner cases zlib never produces.
#include "filters/filter_test_util.h"
#include "filters/pd_flate_decoder.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <random>

namespace {

Bytes zlibCompress(const Bytes& data, int nLevel, int nStrategy = Z_DEFAULT_STRATEGY)
{
    z_stream zs{};
    EXPECT_EQ(Z_OK, deflateInit2(&zs, nLevel, Z_DEFLATED, 15, 8, nStrategy));
    Bytes out(deflateBound(&zs, data.size()) + 16);
    zs.next_in = const_cast<Bytef*>(data.data());
    zs.avail_in = uInt(data.size());
    zs.next_out = out.data();
    zs.avail_out = uInt(out.size());
    EXPECT_EQ(Z_STREAM_END, deflate(&zs, Z_FINISH));
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

// What zlib itself recovers from (possibly cut) data.
Bytes zlibInflatePrefix(const Bytes& data)
{
    z_stream zs{};
    inflateInit(&zs);
    Bytes out;
    uint8_t abBuf[4096];
    zs.next_in = const_cast<Bytef*>(data.data());
    zs.avail_in = uInt(data.size());
    for (;;) {
        zs.next_out = abBuf;
        zs.avail_out = sizeof(abBuf);
        int r = inflate(&zs, Z_SYNC_FLUSH);
        out.insert(out.end(), abBuf, abBuf + (sizeof(abBuf) - zs.avail_out));
        if (r != Z_OK || (zs.avail_in == 0 && zs.avail_out != 0))
            break;
    }
    inflateEnd(&zs);
    return out;
}

Bytes textData(size_t n)
{
    static const char* kWords[] = {"stream", "endobj", "BT", "ET", "/F1", "12", "Tf", "(Hello)",
                                   "Tj", "0.5", "TL", "T*", "[", "]", "TJ", "\n"};
    std::mt19937 rng(42);
    Bytes out;
    while (out.size() < n) {
        const char* w = kWords[rng() % 16];
        out.insert(out.end(), w, w + strlen(w));
        out.push_back(' ');
    }
    out.resize(n);
    return out;
}

Bytes randomData(size_t n, uint32_t nSeed)
{
    std::mt19937 rng(nSeed);
    Bytes out(n);
    for (auto& b : out)
        b = uint8_t(rng());
    return out;
}

Bytes inflate(const Bytes& input, size_t* pnConsumed = nullptr)
{
    return decodeBytewise(new CPD_FLATE_DECODER(PD_LZW_PARAMS()), input, pnConsumed);
}

// LSB-first bit writer for hand-made deflate data.
class BitWriter {
public:
    void bits(uint32_t v, int n)
    {
        for (int i = 0; i < n; ++i) {
            if (m_nBit == 0)
                m_out.push_back(0);
            if ((v >> i) & 1)
                m_out.back() |= uint8_t(1 << m_nBit);
            m_nBit = (m_nBit + 1) & 7;
        }
    }
    // A Huffman code is sent most significant bit first.
    void code(uint32_t v, int n)
    {
        for (int i = n - 1; i >= 0; --i)
            bits((v >> i) & 1, 1);
    }
    void align() { m_nBit = 0; }
    void byte(uint8_t b)
    {
        align();
        m_out.push_back(b);
    }
    // The fixed literal/length code.
    void fixedLit(uint32_t sym)
    {
        if (sym < 144)
            code(0x30 + sym, 8);
        else if (sym < 256)
            code(0x190 + sym - 144, 9);
        else if (sym < 280)
            code(sym - 256, 7);
        else
            code(0xC0 + sym - 280, 8);
    }
    Bytes take() { return m_out; }

private:
    Bytes m_out;
    int m_nBit = 0;
};

Bytes zlibHeader() { return Bytes{0x78, 0x9C}; }

Bytes withHeader(const Bytes& body)
{
    // Sized first: GCC 12 at -O3 warns falsely about inserting into a two-byte vector.
    Bytes out(2 + body.size());
    Bytes header = zlibHeader();
    std::copy(header.begin(), header.end(), out.begin());
    std::copy(body.begin(), body.end(), out.begin() + 2);
    return out;
}

TEST(FlateDecoder, RoundTripsAgainstZlib)
{
    const Bytes text = textData(300000);
    const Bytes binary = randomData(100000, 7);
    Bytes mixed = text;
    mixed.insert(mixed.end(), binary.begin(), binary.end());
    mixed.insert(mixed.end(), 70000, 'x');
    struct {
        int nLevel, nStrategy;
    } modes[] = {{0, Z_DEFAULT_STRATEGY}, {1, Z_DEFAULT_STRATEGY}, {6, Z_DEFAULT_STRATEGY},
                 {9, Z_DEFAULT_STRATEGY}, {6, Z_FIXED},            {6, Z_HUFFMAN_ONLY},
                 {6, Z_RLE},              {9, Z_FILTERED}};
    for (const Bytes* pData : std::initializer_list<const Bytes*>{&text, &binary, &mixed}) {
        for (auto m : modes) {
            Bytes z = zlibCompress(*pData, m.nLevel, m.nStrategy);
            EXPECT_EQ(*pData, inflate(z)) << m.nLevel << "/" << m.nStrategy;
            EXPECT_EQ(*pData, decodeBlockwise(new CPD_FLATE_DECODER(PD_LZW_PARAMS()), z))
                << m.nLevel << "/" << m.nStrategy;
        }
    }
}

// Large reads decode straight into the caller's buffer, small ones through
// the window; matches then reach back across reads of either kind, into the
// window and into the buffer itself, and a read may end inside a match.
TEST(FlateDecoder, ReadsOfEverySizeDecodeTheSame)
{
    Bytes data = textData(150000);
    const Bytes binary = randomData(40000, 3);
    data.insert(data.end(), binary.begin(), binary.end());
    data.insert(data.end(), 5000, 'q');
    const size_t anAsk[] = {1, 1024, 3, 1023, 258, 1025, 70000, 257, 4096, 259, 33000, 7, 2048, 65536};
    for (int nLevel : {1, 6, 9}) {
        const Bytes z = zlibCompress(data, nLevel);
        CPD_FLATE_DECODER decoder{PD_LZW_PARAMS()};
        decoder.m_pSource.reset(new MemReader(z));
        Bytes out;
        std::vector<uint8_t> buf(70000);
        for (size_t k = 0;; ++k) {
            size_t nAsk = anAsk[k % (sizeof anAsk / sizeof anAsk[0])];
            size_t nGot = decoder.readBlock(buf.data(), nAsk);
            out.insert(out.end(), buf.begin(), buf.begin() + nGot);
            if (nGot < nAsk)
                break;
            if (k % 5 == 4) // single bytes in between, through the window
                for (int c, i = 0; i < 300 && (c = decoder.readByte()) >= 0; ++i)
                    out.push_back(uint8_t(c));
        }
        EXPECT_EQ(data, out) << nLevel;
    }
}

TEST(FlateDecoder, NeverReadsPastTheFinalBlock)
{
    Bytes data = textData(5000);
    Bytes z = zlibCompress(data, 6);
    size_t nDeflateEnd = z.size() - 4; // the Adler-32 follows the final block
    z.push_back('E');
    size_t nConsumed = 0;
    EXPECT_EQ(data, inflate(z, &nConsumed));
    EXPECT_LE(nConsumed, nDeflateEnd);
}

// An upstream that hands its bytes out early, in blocks of an odd size.
class AheadReader : public MemReader {
public:
    explicit AheadReader(const Bytes& data) : MemReader(data), m_data(data) {}
    int readByte() override
    {
        ++m_nByteCalls;
        return m_nPos < m_data.size() ? m_data[m_nPos++] : -1;
    }
    size_t readAhead(uint8_t* pBuf, size_t n) override
    {
        size_t nTake = std::min<size_t>({n, 333, m_data.size() - m_nPos});
        std::memcpy(pBuf, m_data.data() + m_nPos, nTake);
        m_nPos += nTake;
        return nTake;
    }
    size_t m_nByteCalls = 0;

private:
    Bytes m_data;
    size_t m_nPos = 0;
};

TEST(FlateDecoder, UpstreamBlocksTakenAheadDecodeTheSame)
{
    const Bytes data = textData(200000);
    for (int nLevel : {0, 1, 9}) {
        Bytes z = zlibCompress(data, nLevel);
        for (int nBulk = 0; nBulk < 2; ++nBulk) {
            CPD_FLATE_DECODER decoder{PD_LZW_PARAMS()};
            AheadReader* pSource = new AheadReader(z);
            decoder.m_pSource.reset(pSource);
            Bytes out;
            if (nBulk) {
                uint8_t abBuf[777];
                size_t nGot;
                while ((nGot = decoder.readBlock(abBuf, sizeof abBuf)) > 0)
                    out.insert(out.end(), abBuf, abBuf + nGot);
            } else {
                for (int c = decoder.readByte(); c >= 0; c = decoder.readByte())
                    out.push_back(uint8_t(c));
            }
            EXPECT_EQ(data, out) << nLevel << " " << nBulk;
            // The input came in blocks, not byte by byte.
            EXPECT_LT(pSource->m_nByteCalls, 4u) << nLevel << " " << nBulk;
        }
    }
}

// Deflate data whose blocks change kind mid-stream: stored blocks right after
// compressed ones, flush points (empty stored blocks), fixed and dynamic codes.
Bytes zlibCompressSwitching(const Bytes& data)
{
    z_stream zs{};
    EXPECT_EQ(Z_OK, deflateInit(&zs, 6));
    Bytes out(deflateBound(&zs, data.size()) * 2 + 4096);
    zs.next_out = out.data();
    zs.avail_out = uInt(out.size());
    const int anLevels[] = {6, 0, 1, 0, 9, 6};
    const int anFlushes[] = {Z_NO_FLUSH, Z_FULL_FLUSH, Z_SYNC_FLUSH, Z_NO_FLUSH, Z_FULL_FLUSH, Z_FINISH};
    size_t nPart = data.size() / 6;
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(Z_OK, deflateParams(&zs, anLevels[k], Z_DEFAULT_STRATEGY));
        zs.next_in = const_cast<Bytef*>(data.data() + k * nPart);
        zs.avail_in = uInt(k == 5 ? data.size() - 5 * nPart : nPart);
        int r = deflate(&zs, anFlushes[k]);
        EXPECT_EQ(k == 5 ? Z_STREAM_END : Z_OK, r);
    }
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

Bytes inflateAhead(const Bytes& z)
{
    CPD_FLATE_DECODER decoder{PD_LZW_PARAMS()};
    decoder.m_pSource.reset(new AheadReader(z));
    Bytes out;
    uint8_t abBuf[4099];
    size_t nGot;
    while ((nGot = decoder.readBlock(abBuf, sizeof abBuf)) > 0)
        out.insert(out.end(), abBuf, abBuf + nGot);
    return out;
}

// Input taken ahead in blocks fills the bit buffer a word at a time: every
// kind of block, short-distance copies and cut data must still give zlib's bytes.
TEST(FlateDecoder, InputTakenAheadMatchesZlibForEveryBlockKind)
{
    Bytes mixed = textData(90000);
    const Bytes binary = randomData(50000, 11);
    mixed.insert(mixed.end(), binary.begin(), binary.end());
    mixed.insert(mixed.end(), 40000, 'x');
    const Bytes tail = textData(30000);
    mixed.insert(mixed.end(), tail.begin(), tail.end());
    struct {
        int nLevel, nStrategy;
    } modes[] = {{0, Z_DEFAULT_STRATEGY}, {1, Z_DEFAULT_STRATEGY}, {9, Z_DEFAULT_STRATEGY},
                 {6, Z_FIXED},            {6, Z_HUFFMAN_ONLY},     {6, Z_RLE}};
    std::vector<Bytes> streams;
    for (auto m : modes)
        streams.push_back(zlibCompress(mixed, m.nLevel, m.nStrategy));
    streams.push_back(zlibCompressSwitching(mixed));
    for (size_t k = 0; k < streams.size(); ++k) {
        const Bytes& z = streams[k];
        EXPECT_EQ(mixed, inflateAhead(z)) << "stream " << k;
        EXPECT_EQ(mixed, inflate(z)) << "stream " << k << ", bytes one at a time";
        for (size_t nCut : {size_t(7), z.size() / 5, z.size() / 2 + 3, z.size() - 6}) {
            Bytes cut(z.begin(), z.begin() + nCut);
            EXPECT_EQ(zlibInflatePrefix(cut), inflateAhead(cut)) << "stream " << k << " cut " << nCut;
        }
    }
}

TEST(FlateDecoder, MissingOrWrongChecksumGoesUnnoticed)
{
    Bytes data = textData(20000);
    Bytes z = zlibCompress(data, 9);
    Bytes noAdler(z.begin(), z.end() - 4);
    EXPECT_EQ(data, inflate(noAdler));
    Bytes badAdler = z;
    badAdler.back() ^= 0x55;
    EXPECT_EQ(data, inflate(badAdler));
}

TEST(FlateDecoder, TruncatedStreamGivesExactlyTheBytesBeforeTheCut)
{
    Bytes data = textData(40000);
    for (int nLevel : {0, 6}) {
        Bytes z = zlibCompress(data, nLevel);
        for (size_t nCut : {size_t(2), size_t(3), size_t(100), z.size() / 3, z.size() / 2 + 1,
                            z.size() - 9, z.size() - 5}) {
            Bytes cut(z.begin(), z.begin() + nCut);
            Bytes expected = zlibInflatePrefix(cut);
            Bytes got = inflate(cut);
            EXPECT_EQ(expected.size(), got.size()) << nLevel << " cut " << nCut;
            EXPECT_EQ(expected, got) << nLevel << " cut " << nCut;
        }
    }
}

TEST(FlateDecoder, HeaderChecks)
{
    Bytes body = zlibCompress(textData(100), 6);
    body.erase(body.begin(), body.begin() + 2);
    struct {
        uint8_t bCmf, bFlg;
        bool bOk;
    } cases[] = {
        {0x78, 0x9C, true},  {0x78, 0x01, true},  {0x08, 0x1D, true},  // window sizes differ
        {0x78, 0x9D, false},                                          // check fails
        {0x77, 0x85, false},                                          // method 7
        {0x88, 0x98, false},                                          // window above 32K
    };
    for (auto c : cases) {
        Bytes z{c.bCmf, c.bFlg};
        z.insert(z.end(), body.begin(), body.end());
        EXPECT_EQ(c.bOk ? textData(100) : Bytes(), inflate(z)) << int(c.bCmf) << " " << int(c.bFlg);
    }
    // Raw deflate data without a header gives nothing.
    EXPECT_TRUE(inflate(body).empty());
}

TEST(FlateDecoder, PresetDictionaryIdIsSkipped)
{
    Bytes data = textData(3000);
    Bytes z = zlibCompress(data, 6);
    Bytes withDict{0x78, 0};
    withDict[1] = 0x20;
    while ((withDict[0] * 256 + withDict[1]) % 31)
        withDict[1]++;
    Bytes dictId{1, 2, 3, 4};
    withDict.insert(withDict.end(), dictId.begin(), dictId.end());
    withDict.insert(withDict.end(), z.begin() + 2, z.end());
    EXPECT_EQ(data, inflate(withDict));
}

TEST(FlateDecoder, StoredBlocks)
{
    // An empty stored block, then a stored block of 65,535 bytes, then a fixed
    // block whose match reaches 32,768 bytes back into the stored data.
    Bytes stored = randomData(65535, 3);
    BitWriter w;
    w.bits(0, 1);
    w.bits(0, 2);
    w.align();
    for (uint8_t b : Bytes{0, 0, 0xFF, 0xFF})
        w.byte(b);
    w.bits(0, 1);
    w.bits(0, 2);
    w.align();
    for (uint8_t b : Bytes{0xFF, 0xFF, 0x00, 0x00})
        w.byte(b);
    for (uint8_t b : stored)
        w.byte(b);
    w.bits(1, 1);
    w.bits(1, 2);
    w.fixedLit(265); // length 11 + 1 extra bit
    w.bits(0, 1);
    w.code(29, 5); // distance 24577 + 13 extra bits
    w.bits(32768 - 24577, 13);
    w.fixedLit(256);
    Bytes expected = stored;
    for (int i = 0; i < 11; ++i)
        expected.push_back(expected[expected.size() - 32768]);
    EXPECT_EQ(expected, inflate(withHeader(w.take())));
}

TEST(FlateDecoder, StoredBlockLengthMismatchEndsTheData)
{
    BitWriter w;
    w.bits(1, 1);
    w.bits(0, 2);
    for (uint8_t b : Bytes{3, 0, 0xFC, 0xFE, 'a', 'b', 'c'})
        w.byte(b);
    EXPECT_TRUE(inflate(withHeader(w.take())).empty());
}

TEST(FlateDecoder, LongestMatchAtDistanceOne)
{
    BitWriter w;
    w.bits(1, 1);
    w.bits(1, 2);
    w.fixedLit('q');
    w.fixedLit(285); // length 258
    w.code(0, 5);    // distance 1
    w.fixedLit('!');
    w.fixedLit(256);
    Bytes expected(259, 'q');
    expected.push_back('!');
    EXPECT_EQ(expected, inflate(withHeader(w.take())));
}

TEST(FlateDecoder, DistanceBeforeTheFirstByteCopiesZeros)
{
    BitWriter w;
    w.bits(1, 1);
    w.bits(1, 2);
    w.fixedLit('a');
    w.fixedLit(257); // length 3
    w.code(4, 5);    // distance 5 + 1 extra bit
    w.bits(0, 1);
    w.fixedLit(256);
    EXPECT_EQ((Bytes{'a', 0, 0, 0}), inflate(withHeader(w.take())));
}

TEST(FlateDecoder, UnwrittenWindowReadsAsZerosWhateverTheMemoryHeld)
{
    // "ab", then a match reaching 6 bytes back, then one reaching 2 back.
    BitWriter w;
    w.bits(1, 1);
    w.bits(1, 2);
    w.fixedLit('a');
    w.fixedLit('b');
    w.fixedLit(258); // length 4
    w.code(5, 5);    // distance 7 + 1 extra bit: 7
    w.bits(0, 1);
    w.fixedLit(257); // length 3
    w.code(1, 5);    // distance 2
    w.fixedLit(256);
    const Bytes input = withHeader(w.take());
    const Bytes expected{'a', 'b', 0, 0, 0, 0, 0, 0, 0};
    // The decoder is built over memory full of other bytes, read byte by
    // byte and in blocks.
    // (Blocks of 64 bytes go through the window, of 4096 straight into the
    // buffer.)
    for (int nBulk = 0; nBulk < 3; ++nBulk) {
        alignas(CPD_FLATE_DECODER) static unsigned char s_abMemory[sizeof(CPD_FLATE_DECODER)];
        std::memset(s_abMemory, 0xA5, sizeof s_abMemory);
        CPD_FLATE_DECODER* pDecoder = ::new (s_abMemory) CPD_FLATE_DECODER(PD_LZW_PARAMS());
        pDecoder->m_pSource.reset(new MemReader(input));
        Bytes out;
        if (nBulk) {
            uint8_t abBuf[4096];
            size_t nSize = nBulk == 1 ? 64 : sizeof abBuf;
            size_t nGot;
            while ((nGot = pDecoder->readBlock(abBuf, nSize)) > 0)
                out.insert(out.end(), abBuf, abBuf + nGot);
        } else {
            for (int c = pDecoder->readByte(); c >= 0; c = pDecoder->readByte())
                out.push_back(uint8_t(c));
        }
        pDecoder->~CPD_FLATE_DECODER();
        EXPECT_EQ(expected, out) << nBulk;
    }
}

TEST(FlateDecoder, FixedBlockFaultsEndTheData)
{
    for (int nFault = 0; nFault < 3; ++nFault) {
        BitWriter w;
        w.bits(1, 1);
        w.bits(nFault == 2 ? 3 : 1, 2);
        w.fixedLit('o');
        w.fixedLit('k');
        if (nFault == 0) {
            w.fixedLit(286);
        } else if (nFault == 1) {
            w.fixedLit(257);
            w.code(30, 5);
        }
        w.fixedLit('x');
        w.fixedLit(256);
        Bytes expected = nFault == 2 ? Bytes() : Bytes{'o', 'k'};
        EXPECT_EQ(expected, inflate(withHeader(w.take()))) << nFault;
    }
}

// A dynamic block from chosen literal/length and distance code lengths. The
// code-length code gives the 16 plain lengths 4 bits each; repeat codes come
// from pRepeat (symbol, extra bits, extra value) when given.
void writeDynamicHeader(BitWriter& w, const std::vector<int>& lit, const std::vector<int>& dist)
{
    w.bits(uint32_t(lit.size() - 257), 5);
    w.bits(uint32_t(dist.size() - 1), 5);
    w.bits(19 - 4, 4);
    static const int kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    for (int i = 0; i < 19; ++i)
        w.bits(kOrder[i] < 16 ? 4 : 0, 3);
    for (int len : lit)
        w.code(uint32_t(len), 4);
    for (int len : dist)
        w.code(uint32_t(len), 4);
}

// Canonical codes of a length list (for sending symbols of the block).
std::vector<uint32_t> canonical(const std::vector<int>& lengths)
{
    int count[16] = {0};
    for (int l : lengths)
        count[l]++;
    count[0] = 0;
    uint32_t next[16] = {0}, code = 0;
    for (int b = 1; b < 16; ++b) {
        code = (code + count[b - 1]) << 1;
        next[b] = code;
    }
    std::vector<uint32_t> codes(lengths.size());
    for (size_t s = 0; s < lengths.size(); ++s)
        if (lengths[s])
            codes[s] = next[lengths[s]]++;
    return codes;
}

TEST(FlateDecoder, DynamicBlockWithIncompleteLiteralCode)
{
    std::vector<int> lit(257, 0);
    lit['a'] = 1;
    lit[256] = 2; // one 2-bit code left unassigned
    std::vector<int> dist{1};
    BitWriter w;
    w.bits(1, 1);
    w.bits(2, 2);
    writeDynamicHeader(w, lit, dist);
    std::vector<uint32_t> codes = canonical(lit);
    for (int i = 0; i < 5; ++i)
        w.code(codes['a'], 1);
    w.code(codes[256], 2);
    EXPECT_EQ(Bytes(5, 'a'), inflate(withHeader(w.take())));

    // The same block using the unassigned code ends the data there.
    BitWriter w2;
    w2.bits(1, 1);
    w2.bits(2, 2);
    writeDynamicHeader(w2, lit, dist);
    w2.code(codes['a'], 1);
    w2.code(3, 2); // 11: no code
    w2.code(codes['a'], 1);
    w2.code(codes[256], 2);
    EXPECT_EQ(Bytes(1, 'a'), inflate(withHeader(w2.take())));
}

TEST(FlateDecoder, DynamicBlockFaults)
{
    std::vector<int> lit(257, 0);
    lit['a'] = 1;
    lit[256] = 1;
    struct {
        const char* szName;
        std::vector<int> lit, dist;
    } cases[] = {
        {"no distance codes", lit, {0}},
        {"over-subscribed literal code", [&] { auto l = lit; l['b'] = 1; return l; }(), {1}},
        {"no literal codes", std::vector<int>(257, 0), {1}},
    };
    for (auto& c : cases) {
        BitWriter w;
        w.bits(1, 1);
        w.bits(2, 2);
        writeDynamicHeader(w, c.lit, c.dist);
        w.code(0, 1);
        w.code(1, 1);
        EXPECT_TRUE(inflate(withHeader(w.take())).empty()) << c.szName;
    }
    // The same literal code with one distance code decodes.
    BitWriter w;
    w.bits(1, 1);
    w.bits(2, 2);
    writeDynamicHeader(w, lit, {1});
    w.code(0, 1);
    w.code(1, 1);
    EXPECT_EQ(Bytes(1, 'a'), inflate(withHeader(w.take())));
}

TEST(FlateDecoder, RepeatCodeWithoutPreviousLengthEndsTheData)
{
    BitWriter w;
    w.bits(1, 1);
    w.bits(2, 2);
    w.bits(0, 5);
    w.bits(0, 5);
    w.bits(19 - 4, 4);
    // Code-length code: symbols 1 and 16 get 1-bit codes (1 -> 0, 16 -> 1).
    static const int kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    for (int i = 0; i < 19; ++i)
        w.bits(kOrder[i] == 16 || kOrder[i] == 1 ? 1 : 0, 3);
    w.code(1, 1); // 16 first: nothing to repeat
    w.bits(0, 2);
    for (int i = 0; i < 300; ++i)
        w.code(0, 1);
    EXPECT_TRUE(inflate(withHeader(w.take())).empty());
}

// 258 lengths (257 literal/length, 1 distance) sent as: a 1, two runs of
// zeros (code 18), then 1 for symbol 256 and 1 for the distance code. With
// nSecondRun = 117 they fill the lengths exactly; 120 runs past them.
Bytes repeatBlock(uint32_t nSecondRun)
{
    BitWriter w;
    w.bits(1, 1);
    w.bits(2, 2);
    w.bits(0, 5);
    w.bits(0, 5);
    w.bits(19 - 4, 4);
    // Symbols 1 and 18 get 1-bit codes (1 -> 0, 18 -> 1).
    static const int kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    for (int i = 0; i < 19; ++i)
        w.bits(kOrder[i] == 18 || kOrder[i] == 1 ? 1 : 0, 3);
    w.code(0, 1);
    w.code(1, 1);
    w.bits(138 - 11, 7);
    w.code(1, 1);
    w.bits(nSecondRun - 11, 7);
    w.code(0, 1);
    w.code(0, 1);
    // Data: symbol 0 (code 0) twice, then the end of block (code 1).
    w.code(0, 1);
    w.code(0, 1);
    w.code(1, 1);
    return withHeader(w.take());
}

TEST(FlateDecoder, RepeatRunningPastTheLengthsEndsTheData)
{
    EXPECT_EQ((Bytes{0, 0}), inflate(repeatBlock(117)));
    EXPECT_TRUE(inflate(repeatBlock(120)).empty());
}

TEST(FlateDecoder, CompressionBombIsReadLazily)
{
    Bytes zeros(64 << 20, 0);
    Bytes z = zlibCompress(zeros, 9);
    size_t nConsumed = 0;
    Bytes first = decodeBytewise(new CPD_FLATE_DECODER(PD_LZW_PARAMS()), z, &nConsumed, 1 << 20);
    EXPECT_EQ(Bytes(1 << 20, 0), first);
    // A megabyte of output takes about a sixty-fourth of the input.
    EXPECT_LT(nConsumed, z.size() / 16);
}

TEST(FlateDecoder, HuffmanTableBuilding)
{
    uint32_t nBits = 0;
    const uint8_t abComplete[4] = {1, 2, 3, 3};
    std::unique_ptr<uint32_t[]> pTable = pdBuildHuffmanTable(abComplete, 4, 15, &nBits);
    ASSERT_NE(nullptr, pTable);
    EXPECT_EQ(3u, nBits);
    // Codes 0, 10, 110, 111 read first bit first: index bits are reversed.
    const uint32_t expectedSym[8] = {0, 1, 0, 2, 0, 1, 0, 3};
    for (uint32_t i = 0; i < 8; ++i) {
        EXPECT_EQ(expectedSym[i], pTable[i] & 0x1FF) << i;
        EXPECT_EQ(expectedSym[i] == 0 ? 1u : expectedSym[i] == 1 ? 2u : 3u, (pTable[i] >> 9) & 0xF);
    }
    const uint8_t abOver[3] = {1, 1, 1};
    EXPECT_EQ(nullptr, pdBuildHuffmanTable(abOver, 3, 15, &nBits));
    const uint8_t abNone[3] = {0, 0, 0};
    EXPECT_EQ(nullptr, pdBuildHuffmanTable(abNone, 3, 15, &nBits));
    const uint8_t abTooLong[2] = {8, 1};
    EXPECT_EQ(nullptr, pdBuildHuffmanTable(abTooLong, 2, 7, &nBits));
}

// Random code length sets, complete and incomplete, with codes up to 15 bits:
// every 15-bit input decodes through the root and its subtables to the symbol
// whose canonical code starts it, or to an empty entry when none does.
TEST(FlateDecoder, HuffmanTablesDecodeEveryCanonicalCode)
{
    std::mt19937 rng(2026);
    for (int nRound = 0; nRound < 120; ++nRound) {
        const uint32_t nCount = 2 + rng() % 287;
        std::vector<uint8_t> lengths(nCount);
        for (uint8_t& len : lengths)
            len = rng() % 4 == 0 ? 0 : uint8_t(1 + rng() % 15);
        // Lengthen (or drop) codes until the set is not over-subscribed.
        auto kraft = [&] {
            uint64_t nSum = 0;
            for (uint8_t len : lengths)
                nSum += len ? uint64_t(1) << (15 - len) : 0;
            return nSum;
        };
        while (kraft() > (1u << 15)) {
            uint8_t& len = lengths[rng() % nCount];
            len = len == 15 ? 0 : len ? uint8_t(len + 1) : 0;
        }
        uint32_t nLongest = 0;
        for (uint8_t len : lengths)
            nLongest = std::max<uint32_t>(nLongest, len);
        if (!nLongest)
            continue;
        // Canonical codes, first bit first: each code's bits reversed.
        uint32_t anCount[16] = {0}, anNext[16] = {0};
        for (uint8_t len : lengths)
            anCount[len]++;
        anCount[0] = 0;
        for (uint32_t len = 1, nCode = 0; len <= 15; ++len) {
            nCode = (nCode + anCount[len - 1]) << 1;
            anNext[len] = nCode;
        }
        std::vector<int32_t> owner(1u << 15, -1); // symbol whose code starts each 15-bit input
        for (uint32_t sym = 0; sym < nCount; ++sym) {
            uint32_t len = lengths[sym];
            if (!len)
                continue;
            uint32_t nCode = anNext[len]++, nRev = 0;
            for (uint32_t b = 0; b < len; ++b)
                nRev |= ((nCode >> (len - 1 - b)) & 1u) << b;
            for (uint32_t nHigh = 0; nHigh < (1u << (15 - len)); ++nHigh)
                owner[nRev | (nHigh << len)] = int32_t(sym);
        }
        uint32_t nBits = 0;
        std::unique_ptr<uint32_t[]> pTable = pdBuildHuffmanTable(lengths.data(), nCount, 15, &nBits);
        ASSERT_NE(nullptr, pTable) << nRound;
        EXPECT_EQ(nLongest, nBits) << nRound;
        const uint32_t nRootMask = (1u << std::min<uint32_t>(nBits, 10)) - 1;
        for (uint32_t nInput = 0; nInput < (1u << 15); ++nInput) {
            uint32_t e = pTable[nInput & nRootMask];
            if (e & (1u << 13))
                e = pTable[(e >> 18) + ((nInput >> 10) & ((1u << ((e >> 14) & 0xF)) - 1))];
            int32_t nOwner = owner[nInput];
            if (nOwner < 0) {
                ASSERT_EQ(0u, (e >> 9) & 0xF) << nRound << " input " << nInput;
            } else {
                ASSERT_EQ(uint32_t(nOwner), e & 0x1FF) << nRound << " input " << nInput;
                ASSERT_EQ(lengths[nOwner], (e >> 9) & 0xF) << nRound << " input " << nInput;
            }
        }
    }
}

TEST(FlateDecoder, GarbageNeverCrashes)
{
    std::mt19937 rng(99);
    Bytes good = zlibCompress(textData(20000), 6);
    for (int i = 0; i < 300; ++i) {
        Bytes bad = good;
        for (int k = 0; k < 1 + i % 5; ++k)
            bad[2 + rng() % (bad.size() - 2)] ^= uint8_t(1 << (rng() % 8));
        Bytes a = inflate(bad);
        Bytes b = decodeBlockwise(new CPD_FLATE_DECODER(PD_LZW_PARAMS()), bad);
        EXPECT_EQ(a, b);
    }
}

} // namespace
