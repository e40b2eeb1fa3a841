// The library's inflater against zlib's inflate on the same data: a few MB of
// text-like and of binary data, compressed by zlib when the benchmark starts.
// Both read from memory and write into one buffer; the library's decoder is
// driven the way a consumer drives a reader chain (byte calls and bulk reads).
#include "filters/pd_flate_decoder.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

typedef std::vector<uint8_t> Bytes;

// Upstream link over compressed bytes in memory. With bAhead it hands out
// blocks early, as a stream's file reader does; without, only bytes, as the
// data of an inline image comes.
class MemSource : public CPD_READER {
public:
    MemSource(const Bytes& data, bool bAhead) : m_pData(data.data()), m_nSize(data.size()), m_bAhead(bAhead) {}
    int readByte() override { return m_nPos < m_nSize ? m_pData[m_nPos++] : -1; }
    size_t readAhead(uint8_t* pBuf, size_t n) override
    {
        if (!m_bAhead)
            return 0;
        size_t nTake = n < m_nSize - m_nPos ? n : m_nSize - m_nPos;
        memcpy(pBuf, m_pData + m_nPos, nTake);
        m_nPos += nTake;
        return nTake;
    }

private:
    const uint8_t* m_pData;
    size_t m_nSize;
    size_t m_nPos = 0;
    bool m_bAhead;
};

Bytes textData(size_t n)
{
    static const char* kWords[] = {"BT", "ET", "/F1", "12", "Tf", "(Hello world)", "Tj", "0.5",
                                   "TL", "T*", "[(A)-120(B)]", "TJ", "q", "Q", "cm", "1 0 0 1",
                                   "72", "700", "Td", "re", "f", "\n"};
    std::mt19937 rng(1);
    Bytes out;
    while (out.size() < n) {
        const char* w = kWords[rng() % 22];
        out.insert(out.end(), w, w + strlen(w));
        out.push_back(' ');
        if (rng() % 8 == 0) {
            std::string num = std::to_string(rng() % 10000);
            out.insert(out.end(), num.begin(), num.end());
            out.push_back(' ');
        }
    }
    out.resize(n);
    return out;
}

// Binary data with some structure, as in embedded font programs and images.
Bytes binaryData(size_t n)
{
    std::mt19937 rng(2);
    Bytes out(n);
    for (size_t i = 0; i < n; ++i)
        out[i] = (rng() % 4 == 0) ? uint8_t(rng()) : uint8_t((i * 7) ^ (i >> 5));
    return out;
}

Bytes compress(const Bytes& data)
{
    uLongf n = compressBound(uLong(data.size()));
    Bytes out(n);
    compress2(out.data(), &n, data.data(), uLong(data.size()), 6);
    out.resize(n);
    return out;
}

struct Fixture {
    Bytes plain, packed;
};

const Fixture& fixture(int nKind)
{
    static Fixture s_text{textData(4 << 20), {}};
    static Fixture s_binary{binaryData(4 << 20), {}};
    Fixture& f = nKind == 0 ? s_text : s_binary;
    if (f.packed.empty())
        f.packed = compress(f.plain);
    return f;
}

void BM_ZlibInflate(benchmark::State& state)
{
    const Fixture& f = fixture(int(state.range(0)));
    Bytes out(f.plain.size());
    for (auto _ : state) {
        uLongf n = uLongf(out.size());
        uncompress(out.data(), &n, f.packed.data(), uLong(f.packed.size()));
        benchmark::DoNotOptimize(out.data());
        if (n != f.plain.size())
            state.SkipWithError("zlib output size");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.plain.size()));
}

void BM_PdInflateBlock(benchmark::State& state)
{
    const Fixture& f = fixture(int(state.range(0)));
    Bytes out(f.plain.size());
    for (auto _ : state) {
        CPD_FLATE_DECODER* pDecoder = new CPD_FLATE_DECODER(PD_LZW_PARAMS());
        pDecoder->m_pSource.reset(new MemSource(f.packed, state.range(1) != 0));
        size_t n = pDecoder->readBlock(out.data(), out.size());
        delete pDecoder;
        benchmark::DoNotOptimize(out.data());
        if (n != f.plain.size() || memcmp(out.data(), f.plain.data(), n) != 0)
            state.SkipWithError("inflate output differs");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.plain.size()));
}

void BM_PdInflateByte(benchmark::State& state)
{
    const Fixture& f = fixture(int(state.range(0)));
    Bytes out(f.plain.size());
    for (auto _ : state) {
        CPD_READER* pDecoder = new CPD_FLATE_DECODER(PD_LZW_PARAMS());
        pDecoder->m_pSource.reset(new MemSource(f.packed, true));
        size_t n = 0;
        int c;
        while (n < out.size() && (c = pDecoder->readByte()) >= 0)
            out[n++] = uint8_t(c);
        delete pDecoder;
        benchmark::DoNotOptimize(out.data());
        if (n != f.plain.size())
            state.SkipWithError("inflate output size");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.plain.size()));
}

} // namespace

// First argument 0: text-like data, 1: binary data. Second (block reads):
// 1 when upstream hands out blocks early, 0 when it gives single bytes only.
BENCHMARK(BM_ZlibInflate)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PdInflateBlock)->Args({0, 1})->Args({1, 1})->Args({0, 0})->Args({1, 0})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PdInflateByte)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
