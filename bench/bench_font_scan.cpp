// Start-up cost of the installed-font table: the whole scan of the fonts
// directory (enumeration, table directory, OS/2, names and character map
// records of every file; glyph boxes wait until a match measures them), as
// every process pays it once. Files are in the page cache after
// the first round, so this is the per-start cost on a warm machine.
#include <benchmark/benchmark.h>

#include "fontmatch/pd_installed_fonts.h"

namespace {

void BM_InstalledFontScan(benchmark::State& state)
{
    for (auto _ : state) {
        bool bOk = initSysFonts();
        benchmark::DoNotOptimize(bOk);
        state.counters["fonts"] = g_sysFonts.nCount;
        freeSysFonts();
    }
}

} // namespace

BENCHMARK(BM_InstalledFontScan)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
