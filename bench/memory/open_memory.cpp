// Memory of open documents: opens one file N times (default 1,000), then
// closes them all, and prints the resident and anonymous memory added per
// open document and what stays after the last close.
//
//   open_memory FILE [N]
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "velmor/velmor.h"

namespace {

// Resident and anonymous kilobytes of this process.
void memoryNow(long* pnRss, long* pnAnon)
{
    *pnRss = *pnAnon = 0;
    std::ifstream f("/proc/self/smaps_rollup");
    std::string strLine;
    while (std::getline(f, strLine)) {
        if (strLine.rfind("Rss:", 0) == 0)
            *pnRss = std::atol(strLine.c_str() + 4);
        else if (strLine.rfind("Anonymous:", 0) == 0)
            *pnAnon = std::atol(strLine.c_str() + 10);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: open_memory FILE [N]\n");
        return 2;
    }
    int nCount = argc > 2 ? std::atoi(argv[2]) : 1000;
    if (PdInit() != PD_STATUS_OK)
        return 1;
    long nRss0, nAnon0, nRss1, nAnon1, nRss2, nAnon2;
    memoryNow(&nRss0, &nAnon0);
    std::vector<PdHandle> handles;
    for (int i = 0; i < nCount; ++i) {
        PdHandle handle = 0;
        if (PdOpen(argv[1], &handle) != PD_STATUS_OK) {
            std::fprintf(stderr, "PdOpen failed after %d documents\n", i);
            break;
        }
        handles.push_back(handle);
    }
    memoryNow(&nRss1, &nAnon1);
    for (PdHandle handle : handles)
        PdClose(handle);
    memoryNow(&nRss2, &nAnon2);
    size_t n = handles.size() ? handles.size() : 1;
    std::printf("%zu open documents: %.1f KB resident (%.1f KB anonymous) each; after closing: %ld KB resident, "
                "%ld KB anonymous above the start\n",
                handles.size(), double(nRss1 - nRss0) / double(n), double(nAnon1 - nAnon0) / double(n),
                nRss2 - nRss0, nAnon2 - nAnon0);
    PdQuit();
    return 0;
}
