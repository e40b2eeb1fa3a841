// The functions of the extended interface (velmor/velmor_ext.h). Like the
// fourteen, every one catches everything and sets the thread's reason.

#include <cstddef>
#include <cstring>

#include "api/pd_handles.h"
#include "api/pd_library_lock.h"
#include "api/pd_open.h"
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

// A call that fills *pOut from an open document: the record is all 0 unless
// work(pDoc, pOut), which answers PD_REASON_NONE or why it failed, fills it.
template <class T, class WORK>
PdStatus fromDocument(PdHandle handle, T* pOut, WORK work)
{
    if (!pOut)
        return nullArgument();
    std::memset(pOut, 0, sizeof(*pOut));
    try {
        PD_DOC* pDoc = documentOf(handle);
        if (!pDoc)
            return badHandle();
        PdReason nReason = work(pDoc, pOut);
        if (nReason == PD_REASON_NONE)
            return done();
        std::memset(pOut, 0, sizeof(*pOut));
        setReason(nReason);
    } catch (...) {
        std::memset(pOut, 0, sizeof(*pOut));
        setCaughtReason(PD_REASON_FAILED);
    }
    return PD_STATUS_FAILED;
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

PdStatus PdOpenWithOptions(const char* path, const PD_OPEN_OPTIONS* options, PdHandle* out)
{
    PD_SECURITY_OPTIONS security;
    if (options) {
        // The record grows at its end: a caller's older, shorter one stops before the password.
        const size_t nFlagsEnd = offsetof(PD_OPEN_OPTIONS, dwFlags) + sizeof(options->dwFlags);
        if (options->dwSize < nFlagsEnd) {
            if (out)
                *out = 0;
            setReason(PD_REASON_NULL_ARGUMENT);
            return PD_STATUS_FAILED;
        }
        security.bIgnorePermissions = (options->dwFlags & PD_OPEN_IGNORE_PERMISSIONS) != 0;
        if (options->dwSize >= offsetof(PD_OPEN_OPTIONS, szPassword) + sizeof(options->szPassword))
            security.szPassword = options->szPassword;
    }
    return openDocument(path, security, out, options && (options->dwFlags & PD_OPEN_DEFER_FONTS));
}

PdStatus PdGetPageBox(PdHandle handle, uint32_t pageIndex, PD_PAGE_BOX* box)
{
    PD_LIBRARY_LOCK lock;
    return fromDocument(handle, box, [pageIndex](PD_DOC* pDoc, PD_PAGE_BOX* pBox) {
        // As PdGetLetters finds its page.
        if (!pDoc->m_pPages || !pDoc->m_pPages->pValue || pageIndex >= pDoc->m_pPages->pageTotal())
            return PD_REASON_PAGE_OUT_OF_RANGE;
        const PD_PAGE_GEOMETRY g = pDoc->pageGeometry(pageIndex);
        std::memcpy(pBox->adMediaBox, g.adMediaBox, sizeof(pBox->adMediaBox));
        std::memcpy(pBox->adCropBox, g.adCropBox, sizeof(pBox->adCropBox));
        std::memcpy(pBox->adShownBox, g.adShownBox, sizeof(pBox->adShownBox));
        pBox->dWidth = g.dWidth;
        pBox->dHeight = g.dHeight;
        pBox->dPixelWidth = g.dPixelWidth;
        pBox->dPixelHeight = g.dPixelHeight;
        pBox->nRotate = g.nRotate;
        pBox->dwRotation = static_cast<uint32_t>(g.nQuarterTurns) * 90;
        pBox->dwFlags = (g.bMediaBox ? PD_PAGE_HAS_MEDIA_BOX : 0) | (g.bCropBox ? PD_PAGE_HAS_CROP_BOX : 0);
        return PD_REASON_NONE;
    });
}

PdStatus PdGetPageStats(PdHandle handle, uint32_t pageIndex, PD_PAGE_STATS* stats)
{
    return fromDocument(handle, stats, [pageIndex](PD_DOC* pDoc, PD_PAGE_STATS* pStats) {
        if (pDoc->m_nProcessedPage != pageIndex)
            return PD_REASON_PAGE_NOT_PROCESSED;
        pStats->dwLetters = pDoc->m_pPageLetters->count();
        pStats->dwNotUpright = pDoc->m_pageDropped.dwNotUpright;
        pStats->dwInvisible = pDoc->m_pageDropped.dwInvisible;
        return PD_REASON_NONE;
    });
}

PdStatus PdGetPdfFont(PdHandle handle, uint32_t fontIndex, PD_PDF_FONT* font)
{
    PD_LIBRARY_LOCK lock;
    return fromDocument(handle, font, [fontIndex](PD_DOC* pDoc, PD_PDF_FONT* pFont) {
        pDoc->readDeferredFonts();
        return describePdfFont(pDoc, fontIndex, pFont) ? PD_REASON_NONE : PD_REASON_INDEX_OUT_OF_RANGE;
    });
}

PdStatus PdGetInstalledFontCount(uint32_t* count)
{
    PD_LIBRARY_LOCK lock;
    if (!count)
        return nullArgument();
    *count = g_sysFonts.nCount > 0 ? static_cast<uint32_t>(g_sysFonts.nCount) : 0;
    return done();
}

PdStatus PdGetInstalledFont(uint32_t index, PD_INSTALLED_FONT* font)
{
    PD_LIBRARY_LOCK lock;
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
    PD_LIBRARY_LOCK lock;
    if (!path || size == 0)
        return nullArgument();
    copyCutString(path, size, g_szFontsDir);
    return done();
}

} // extern "C"
