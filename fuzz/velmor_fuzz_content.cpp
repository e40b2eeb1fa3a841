// libFuzzer target over the content interpreter: every input is the content
// stream of the one page of a small document made at start (fixed_page.h:
// fonts of each kind, an image, a form, an annotation). The page is
// interpreted as PdGetLetters interprets it and every letter is read.
//
// The document stays open from input to input, as a host keeps it while it
// asks for page after page: its fonts are made once, at start.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "doc/pd_doc.h"
#include "filters/pd_stream.h"
#include "fixed_page.h"
#include "fuzz_support.h"
#include "velmor/velmor.h"

namespace {

std::string s_strDocPath;
std::string s_strContentPath;
std::unique_ptr<PD_DOC> s_pDoc;
volatile uint32_t s_dwSink;

CPD_DICT* page()
{
    return tryAs<CPD_DICT>(CPD_PAGE_TREE::getPage(s_pDoc->m_pPages->pValue, 0));
}

// Interprets the page with the bytes of the content file as its content.
void runPage(size_t nSize)
{
    CPD_DICT* pPage = page();
    if (!pPage)
        fuzzsupport::fail("the fixed page is gone");
    delete pPage->takeKey("Contents");
    CPD_DICT* pStreamDict = new CPD_DICT;
    pStreamDict->insertKey("Length", new CPD_INT(int32_t(nSize)));
    pPage->insertKey("Contents", new CPD_STREAM(pStreamDict, s_strContentPath.c_str(), 0, nullptr));
    s_pDoc->processPage(0);

    const PD_LIST<PD_LETTER>& letters = *s_pDoc->m_pPageLetters;
    uint32_t nFonts = s_pDoc->m_pFontUsage->count();
    for (uint32_t i = 0; i < letters.count(); ++i) {
        if (letters[i].dwFontIndex >= nFonts)
            fuzzsupport::fail("a letter names a font beyond the font list");
    }
    s_dwSink += fuzzsupport::touch(letters.items(), size_t(letters.count()) * sizeof(PD_LETTER));
    const PD_LIST<uint32_t>& images = *s_pDoc->m_pPageBitmaps;
    s_dwSink += fuzzsupport::touch(images.items(), size_t(images.count()) * sizeof(uint32_t));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    PdInit();
    s_strDocPath = fuzzsupport::makeTempFile(".pdf");
    s_strContentPath = fuzzsupport::makeTempFile(".content");
    std::string strDoc = fixedpage::fixedDocument();
    if (!fuzzsupport::writeFile(s_strDocPath, strDoc.data(), strDoc.size()))
        fuzzsupport::fail("cannot write the fixed document");
    s_pDoc.reset(new PD_DOC);
    if (s_pDoc->StartRead(s_strDocPath.c_str()) != PD_DOC::READ_OK || !page())
        fuzzsupport::fail("the fixed document does not open");
    // The fonts are made now, not inside the first input.
    if (!fuzzsupport::writeFile(s_strContentPath, fixedpage::WARM_UP_CONTENT, std::strlen(fixedpage::WARM_UP_CONTENT)) ||
        !fuzzsupport::guarded([] { runPage(std::strlen(fixedpage::WARM_UP_CONTENT)); }) || s_pDoc->m_pPageLetters->count() == 0)
        fuzzsupport::fail("the fixed page gives no letters");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    if (nSize > 0x7FFFFFFF || !fuzzsupport::writeFile(s_strContentPath, pData, nSize))
        return 0;
    fuzzsupport::guarded([&] { runPage(nSize); });
    return 0;
}
