// Content interpreter throughput: a page whose content stream holds tens of MB
// of typical operators (text objects with TJ arrays, positioning, graphics
// state, paths, colours, images), interpreted by the page handler through the
// document exactly as a page request does. Reported as MB/s of decoded content.
//
// Three forms of the same content: a raw stream (file reader only), a Flate
// stream (compressed with zlib here; the library inflates it with its own
// decoder), and the interpreter alone over bytes in memory.
#include <benchmark/benchmark.h>

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "content/pd_page_handler.h"
#include "doc/pd_doc.h"
#include "objects/pd_parser.h"

namespace {

// Deterministic, typical page content of about nBytes.
std::string makeContent(size_t nBytes)
{
    static const char* const WORDS[] = {"The", "quick", "brown", "fox", "jumps", "over",
                                        "lazy", "dogs", "document", "recognition", "page"};
    std::string s;
    s.reserve(nBytes + 512);
    unsigned n = 12345;
    auto next = [&n]() { return n = n * 1103515245u + 12345u, (n >> 16) & 0x7FFF; };
    char sz[256];
    while (s.size() < nBytes) {
        s += "q 1 0 0 1 0 0 cm 0 0 0 rg\nBT\n/F1 9.96 Tf 12 TL\n";
        for (int line = 0; line < 40; ++line) {
            std::snprintf(sz, sizeof(sz), "1 0 0 1 %d.%02d %d.%02d Tm\n[(", 72 + next() % 10,
                          next() % 100, 700 - line * 12, next() % 100);
            s += sz;
            for (int w = 0; w < 8; ++w) {
                s += WORDS[next() % 11];
                std::snprintf(sz, sizeof(sz), ")%d(", -(int)(next() % 400));
                s += sz;
            }
            s += "end)]TJ\n";
            if (line % 5 == 0)
                s += "T* (A line shown with the next-line operator) Tj 0 -12 Td (x) ' \n";
        }
        s += "ET\nQ\n";
        std::snprintf(sz, sizeof(sz),
                      "q 0.5 w 0.2 0.3 0.4 RG %d %d m %d %d l %d %d %d %d %d %d c S Q\n"
                      "q 0.9 g %d %d 120 14 re f Q\n"
                      "q 100 0 0 50 73 601 cm /Im1 Do Q\n/GS1 gs [3 2] 0 d 0 J 1 j\n",
                      (int)(next() % 600), (int)(next() % 800), (int)(next() % 600),
                      (int)(next() % 800), 1, 2, 3, 4, 5, 6, (int)(next() % 500),
                      (int)(next() % 700));
        s += sz;
    }
    return s;
}

// A one-page file whose content is strData with the given stream entries.
std::string makePdf(const std::string& strEntries, const std::string& strData)
{
    std::string s = "%PDF-1.4\n";
    std::vector<size_t> offsets;
    auto add = [&](const std::string& obj) {
        offsets.push_back(s.size());
        s += std::to_string(offsets.size()) + " 0 obj\n" + obj + "\nendobj\n";
    };
    add("<< /Type /Catalog /Pages 2 0 R >>");
    add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
        "/Resources << /XObject << /Im1 5 0 R >> /ExtGState << /GS1 << /LW 1 >> >> >> >>");
    add("<< /Length " + std::to_string(strData.size()) + " " + strEntries + " >>\nstream\n" +
        strData + "\nendstream");
    add("<< /Subtype /Image /Width 10 /Height 5 /BitsPerComponent 8 /Length 1 >>\nstream\nx\nendstream");
    size_t nXref = s.size();
    char sz[32];
    s += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t off : offsets) {
        std::snprintf(sz, sizeof(sz), "%010zu 00000 n \n", off);
        s += sz;
    }
    s += "trailer\n<< /Size " + std::to_string(offsets.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(nXref) + "\n%%EOF\n";
    return s;
}

std::string deflate(const std::string& s)
{
    uLongf nOut = compressBound(s.size());
    std::string out(nOut, '\0');
    compress2(reinterpret_cast<Bytef*>(&out[0]), &nOut, reinterpret_cast<const Bytef*>(s.data()),
              s.size(), 6);
    out.resize(nOut);
    return out;
}

// A temporary file removed when the object goes away.
struct TempFile {
    explicit TempFile(const std::string& bytes)
    {
        char sz[] = "/tmp/velmor_bench_XXXXXX";
        int fd = mkstemp(sz);
        if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
            std::abort();
        close(fd);
        path = sz;
    }
    ~TempFile() { unlink(path.c_str()); }
    std::string path;
};

const size_t CONTENT_BYTES = 32u << 20;

const std::string& content()
{
    static const std::string s = makeContent(CONTENT_BYTES);
    return s;
}

void runPage(benchmark::State& state, const std::string& strEntries, const std::string& strData)
{
    TempFile file(makePdf(strEntries, strData));
    PD_DOC doc;
    if (doc.StartRead(file.path.c_str()) != 0) {
        state.SkipWithError("document did not open");
        return;
    }
    for (auto _ : state) {
        doc.processPage(0);
        benchmark::DoNotOptimize(doc.m_pPageBitmaps->count());
    }
    if (doc.m_pPageBitmaps->count() == 0)
        state.SkipWithError("the content was not interpreted to its end");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * content().size());
}

void BM_ContentRawStream(benchmark::State& state)
{
    runPage(state, "", content());
}

void BM_ContentFlateStream(benchmark::State& state)
{
    static const std::string packed = deflate(content());
    runPage(state, "/Filter /FlateDecode", packed);
}

// The parser and dispatch alone: the page handler over the bytes in memory.
void BM_ContentInterpreterOnly(benchmark::State& state)
{
    const std::string& s = content();
    std::unique_ptr<CPD_OBJ> page;
    {
        std::string text = "<< /MediaBox [0 0 612 792] >>";
        CPD_PARSER p(nullptr, new CPD_MEMORY_SOURCE(text.data(), (uint32_t)text.size()), nullptr);
        page.reset(p.parseObject(nullptr));
    }
    for (auto _ : state) {
        CPD_PAGE_HANDLER handler(page.get());
        handler.setSource(new CPD_MEMORY_SOURCE(s.data(), static_cast<uint32_t>(s.size())));
        handler.run();
        benchmark::DoNotOptimize(handler.textMatrix());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * s.size());
}

} // namespace

BENCHMARK(BM_ContentRawStream)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ContentFlateStream)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ContentInterpreterOnly)->Unit(benchmark::kMillisecond)->MinTime(2.0);

BENCHMARK_MAIN();
