// libFuzzer target: every input is a PDF file handed to the exported functions.
// The library opens paths, so each input is written to one temporary file.
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "velmor/kelvane.h"
#include "velmor/velmor.h"

namespace {

// Pages asked for per input: enough to reach every fixture page, small enough
// that a hostile page count does not turn one input into a long run.
const uint32_t MAX_PAGES = 16;

std::string s_strPath;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    s_strPath = fuzzsupport::makeTempFile(".pdf");
    PdInit();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    if (!fuzzsupport::writeFile(s_strPath, pData, nSize))
        return 0;
    const char* szPath = s_strPath.c_str();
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
            dwSink += fuzzsupport::touch(pLetters, size_t(dwCount) * sizeof(PD_LETTER));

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
