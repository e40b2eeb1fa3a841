// libFuzzer target: every input is a PDF file handed to the exported functions.
// The library opens paths, so each input is written to one temporary file.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "velmor/kelvane.h"
#include "velmor/velmor.h"

namespace {

// Pages asked for per input: enough to reach every fixture page, small enough
// that a hostile page count does not turn one input into a long run.
const uint32_t MAX_PAGES = 16;

std::string s_szPath;

bool writeInput(const uint8_t* pData, size_t nSize)
{
    FILE* pFile = std::fopen(s_szPath.c_str(), "wb");
    if (!pFile)
        return false;
    bool bOk = std::fwrite(pData, 1, nSize, pFile) == nSize;
    return std::fclose(pFile) == 0 && bOk;
}

void removeInput()
{
    if (!s_szPath.empty())
        ::unlink(s_szPath.c_str());
}

// Reads every byte the library handed out, so that ASan sees a short array.
uint32_t touch(const void* pData, size_t nSize)
{
    const uint8_t* p = static_cast<const uint8_t*>(pData);
    uint32_t dwSum = 0;
    for (size_t i = 0; i < nSize; ++i)
        dwSum += p[i];
    return dwSum;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const char* szDir = std::getenv("TMPDIR");
    std::string szTemplate = std::string(szDir && *szDir ? szDir : "/tmp") + "/velmor-fuzz-XXXXXX";
    int fd = ::mkstemp(&szTemplate[0]);
    if (fd < 0) {
        std::perror("mkstemp");
        std::exit(1);
    }
    ::close(fd);
    s_szPath = szTemplate;
    std::atexit(removeInput);
    PdInit();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    if (!writeInput(pData, nSize))
        return 0;
    const char* szPath = s_szPath.c_str();
    volatile uint32_t dwSink = 0;

    uint32_t dwPages = 0;
    PdGetPageCount(szPath, &dwPages);

    PdHandle hDoc = 0;
    if (PdOpen(szPath, &hDoc) != PD_STATUS_OK)
        return 0;
    uint32_t dwAsk = dwPages < MAX_PAGES ? dwPages : MAX_PAGES;
    // One index beyond the last page too: it must keep the previous letters.
    for (uint32_t i = 0; i <= dwAsk; ++i) {
        PD_LETTER* pLetters = nullptr;
        uint32_t dwCount = 0;
        if (PdGetLetters(hDoc, i, &pLetters, &dwCount) == PD_STATUS_OK && pLetters)
            dwSink += touch(pLetters, size_t(dwCount) * sizeof(PD_LETTER));

        PD_FONT_INFO* pFonts = nullptr;
        uint32_t dwFonts = 0;
        uint8_t bUndecodable = 0;
        if (PdGetFonts(hDoc, &pFonts, &dwFonts, &bUndecodable) == PD_STATUS_OK && pFonts) {
            for (uint32_t f = 0; f < dwFonts; ++f)
                dwSink += static_cast<uint32_t>(std::strlen(pFonts[f].szName));
            KlvFree(pFonts);
        }
    }
    PdClose(hDoc);
    (void)dwSink;
    return 0;
}
