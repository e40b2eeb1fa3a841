// The functions of the extended interface (velmor/velmor_ext.h). Like the
// fourteen, every one catches everything and sets the thread's reason.

#include <cstring>

#include "api/pd_handles.h"
#include "api/pd_reason.h"
#include "content/pd_page_handler.h"
#include "doc/pd_doc.h"
#include "doc/pd_matched_file.h"
#include "doc/pd_page_tree.h"
#include "fonts/pd_font.h"
#include "fontmatch/pd_installed_fonts.h"
#include "velmor/velmor_ext.h"

namespace {

// The answer to a null output pointer.
PdStatus nullArgument()
{
    setReason(PD_REASON_NULL_ARGUMENT);
    return PD_STATUS_FAILED;
}

PdStatus badHandle()
{
    setReason(PD_REASON_BAD_HANDLE);
    return PD_STATUS_BAD_HANDLE;
}

PdStatus done()
{
    setReason(PD_REASON_NONE);
    return PD_STATUS_OK;
}

} // namespace

extern "C" {

PdReason PdGetLastReason(void)
{
    return lastReason();
}

const char* PdGetLastReasonText(void)
{
    return lastReasonText();
}

uint32_t PdGetExtVersion(void)
{
    return PD_EXT_VERSION;
}

PdStatus PdGetPageBox(PdHandle handle, uint32_t pageIndex, PD_PAGE_BOX* box)
{
    try {
        if (!box)
            return nullArgument();
        std::memset(box, 0, sizeof(*box));
        PD_DOC* pDoc = documentOf(handle);
        if (!pDoc)
            return badHandle();
        // As PdGetLetters finds its page.
        CPD_OBJ* pRoot = pDoc->m_pPages ? pDoc->m_pPages->pValue : nullptr;
        if (!pRoot || pageIndex >= CPD_PAGE_TREE::getCount(pRoot)) {
            setReason(PD_REASON_PAGE_OUT_OF_RANGE);
            return PD_STATUS_FAILED;
        }
        const PD_PAGE_GEOMETRY g = CPD_PAGE_HANDLER::geometryOf(CPD_PAGE_TREE::getPage(pRoot, pageIndex));
        std::memcpy(box->adMediaBox, g.adMediaBox, sizeof(box->adMediaBox));
        std::memcpy(box->adCropBox, g.adCropBox, sizeof(box->adCropBox));
        std::memcpy(box->adShownBox, g.adShownBox, sizeof(box->adShownBox));
        box->dWidth = g.dWidth;
        box->dHeight = g.dHeight;
        box->dPixelWidth = g.dPixelWidth;
        box->dPixelHeight = g.dPixelHeight;
        box->nRotate = g.nRotate;
        box->dwRotation = static_cast<uint32_t>(g.nQuarterTurns) * 90;
        box->dwFlags = (g.bMediaBox ? PD_PAGE_HAS_MEDIA_BOX : 0) | (g.bCropBox ? PD_PAGE_HAS_CROP_BOX : 0);
        return done();
    } catch (...) {
        std::memset(box, 0, sizeof(*box));
        setCaughtReason(PD_REASON_FAILED);
        return PD_STATUS_FAILED;
    }
}

PdStatus PdGetPdfFont(PdHandle handle, uint32_t fontIndex, PD_PDF_FONT* font)
{
    try {
        if (!font)
            return nullArgument();
        std::memset(font, 0, sizeof(*font));
        PD_DOC* pDoc = documentOf(handle);
        if (!pDoc)
            return badHandle();
        if (!describePdfFont(pDoc, fontIndex, font)) {
            setReason(PD_REASON_INDEX_OUT_OF_RANGE);
            return PD_STATUS_FAILED;
        }
        return done();
    } catch (...) {
        std::memset(font, 0, sizeof(*font));
        setCaughtReason(PD_REASON_FAILED);
        return PD_STATUS_FAILED;
    }
}

PdStatus PdGetInstalledFontCount(uint32_t* count)
{
    if (!count)
        return nullArgument();
    *count = g_sysFonts.nCount > 0 ? static_cast<uint32_t>(g_sysFonts.nCount) : 0;
    return done();
}

PdStatus PdGetInstalledFont(uint32_t index, PD_INSTALLED_FONT* font)
{
    if (!font)
        return nullArgument();
    std::memset(font, 0, sizeof(*font));
    if (g_sysFonts.nCount <= 0 || index >= static_cast<uint32_t>(g_sysFonts.nCount)) {
        setReason(PD_REASON_INDEX_OUT_OF_RANGE);
        return PD_STATUS_FAILED;
    }
    const PD_SYSFONT& entry = g_sysFonts.pFonts[index];
    copyCutString(font->szFamily, sizeof(font->szFamily), g_sysFonts.family[index]);
    copyCutString(font->szPostScriptName, sizeof(font->szPostScriptName), g_sysFonts.psName[index]);
    copyCutString(font->szFile, sizeof(font->szFile), g_sysFonts.fileName[index]);
    font->dwStyle = (entry.bold ? PD_FONT_BOLD : 0) | (entry.italic ? PD_FONT_ITALIC : 0) |
                    (entry.serif ? PD_FONT_SERIF : 0);
    font->bUsable = entry.index == PD_SYSFONT_UNUSABLE ? 0 : 1;
    return done();
}

PdStatus PdGetFontsFolder(char* path, uint32_t size)
{
    if (!path || size == 0)
        return nullArgument();
    copyCutString(path, size, g_szFontsDir);
    return done();
}

} // extern "C"
