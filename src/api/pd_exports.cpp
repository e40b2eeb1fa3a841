// The exported functions. Every one catches everything: no exception leaves
// the C boundary.

#include <cstring>
#include <memory>

#include "api/pd_handles.h"
#include "api/pd_library_lock.h"
#include "api/pd_open.h"
#include "api/pd_reason.h"
#include "api/pd_trace.h"
#include "doc/pd_doc.h"
#include "fontmatch/pd_installed_fonts.h"
#include "doc/pd_matched_file.h"
#include "host/moska/moska.h"
#include "platform/pd_platform.h"
#include "velmor/kelvane.h"
#include "velmor/velmor.h"

namespace {

const uint32_t PD_VERSION = 900;
const char* const PROGRAM_MARKER = "VELMOR.!";

// Copies a matched font path into the host's buffer, which holds PD_MATCHED_PATH_SIZE bytes.
void copyMatchedPath(char* szPath, const char* szSource)
{
    size_t nLen = szSource ? std::strlen(szSource) : 0;
    if (nLen > PD_MATCHED_PATH_SIZE - 1)
        nLen = PD_MATCHED_PATH_SIZE - 1;
    if (nLen)
        std::memcpy(szPath, szSource, nLen);
    szPath[nLen] = 0;
}

// The reason of a StartRead result other than READ_OK: a file with a header
// that could not be read is damaged, one without (white space only, or
// nothing) is no PDF.
void setReadFailure(PD_DOC* pDoc, int32_t nRead)
{
    if (nRead == PD_DOC::READ_ENCRYPTED) {
        static const PdReason s_anReasons[] = {PD_REASON_FAILED, PD_REASON_PASSWORD_NEEDED, PD_REASON_NO_EXTRACTION,
                                               PD_REASON_UNSUPPORTED_ENCRYPTION, PD_REASON_DAMAGED};
        uint32_t nFailure = pDoc->m_nSecurityFailure;
        PdReason nReason = PD_REASON_FAILED;
        if (nFailure < sizeof s_anReasons / sizeof s_anReasons[0])
            nReason = s_anReasons[nFailure];
        setReasonText(nReason, pDoc->m_strSecurityFailure.c_str());
        return;
    }
    int nHeader = 1;
    try {
        nHeader = pDoc->checkHeader();
    } catch (...) {
    }
    setReason(nHeader == 1 || nHeader == 5 ? PD_REASON_NOT_PDF : PD_REASON_DAMAGED);
}

} // namespace

extern "C" {

uint32_t PdGetVer(void)
{
    return PD_VERSION;
}

PdStatus PdInit(void)
{
    PD_LIBRARY_LOCK lock;
    try {
        setTraceName(PROGRAM_MARKER);
        if (!initSysFonts()) {
            setReason(PD_REASON_NO_FONTS);
            return PD_STATUS_NO_FONTS;
        }
        setReason(PD_REASON_NONE);
        return PD_STATUS_OK;
    } catch (...) {
        setCaughtReason(PD_REASON_FAILED);
        return PD_STATUS_NO_FONTS;
    }
}

PdStatus PdQuit(void)
{
    PD_LIBRARY_LOCK lock;
    freeSysFonts();
    setReason(PD_REASON_NONE);
    return PD_STATUS_OK;
}

PdStatus PdIsPDF(const char* path)
{
    PD_LIBRARY_LOCK lock;
    // A file that cannot be opened or read is simply not a PDF to the caller.
    try {
        CFMStreamExcp file(path, CFMStreamExcp::MODE_READ_EXISTING);
        char szHeader[6] = {0};
        file.Read(szHeader, 5);
        file.Close();
        bool bPdf = std::strcmp(szHeader, "%PDF-") == 0;
        setReason(bPdf ? PD_REASON_NONE : PD_REASON_NOT_PDF);
        return bPdf ? PD_STATUS_OK : PD_STATUS_FAILED;
    } catch (...) {
        setCaughtOpenReason(path, PD_REASON_FAILED);
        return PD_STATUS_FAILED;
    }
}

PdStatus PdGetPageCount(const char* path, uint32_t* pageCount)
{
    PD_LIBRARY_LOCK lock;
    std::unique_ptr<PD_DOC> pDoc;
    try {
        PdTrace(PD_TRACE_LEVEL, " --- VELMOR --- GetPageCount in\n");
        if (pageCount)
            *pageCount = 0;
        try {
            pDoc.reset(new PD_DOC);
        } catch (...) {
            setCaughtReason(PD_REASON_NO_MEMORY);
            return PD_STATUS_BAD_HANDLE;
        }
        int32_t nRead = pDoc->StartRead(path);
        if (nRead != PD_DOC::READ_OK && nRead != PD_DOC::READ_ENCRYPTED) {
            setReadFailure(pDoc.get(), nRead);
            pDoc.reset();
            return PD_STATUS_FAILED;
        }
        // Without its security handler a document's strings stay unreadable,
        // but its page tree is made of numbers and references: count it.
        if (nRead == PD_DOC::READ_ENCRYPTED)
            pDoc->readCatalog();
        uint32_t dwCount = pDoc->getPageCount();
        pDoc.reset();
        if (pageCount)
            *pageCount = dwCount;
        setReason(PD_REASON_NONE);
        return PD_STATUS_OK;
    } catch (...) {
        setCaughtOpenReason(path, PD_REASON_DAMAGED);
        pDoc.reset();
        return PD_STATUS_FAILED;
    }
}

PdStatus PdGetPageInfo(uint32_t, uint32_t, uint32_t)
{
    return PD_STATUS_OK;
}

PdStatus PdGetPage(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t)
{
    return PD_STATUS_OK;
}

PdStatus PdGetText(uint32_t a, uint32_t b, uint32_t c)
{
    return PdGetPageInfo(a, b, c);
}

PdStatus PdGetTextWithStartPos(uint32_t, uint32_t, uint32_t, uint32_t)
{
    return PD_STATUS_OK;
}

} // extern "C"

PdStatus openDocument(const char* path, const PD_SECURITY_OPTIONS& options, PdHandle* out, bool bDeferFonts)
{
    PD_LIBRARY_LOCK lock;
    // Outside the try: a failure traces before the document goes.
    std::unique_ptr<PD_DOC> pDoc;
    try {
        PdTrace(PD_TRACE_LEVEL, " --- VELMOR --- PdOpen in\n");
        if (out)
            *out = 0;
        try {
            pDoc.reset(new PD_DOC);
        } catch (...) {
            setCaughtReason(PD_REASON_NO_MEMORY);
            PdTrace(PD_TRACE_LEVEL, " --- VELMOR --- PdOpen new CPD_DOC failed\n");
            return PD_STATUS_BAD_HANDLE;
        }
        PdTrace(PD_TRACE_LEVEL, " --- VELMOR --- PdOpen new pDoc: %p\n", static_cast<void*>(pDoc.get()));
        pDoc->m_security = options;
        int32_t nRead = pDoc->StartRead(path);
        pDoc->m_security = PD_SECURITY_OPTIONS(); // the password is not kept
        if (nRead != PD_DOC::READ_OK) {
            setReadFailure(pDoc.get(), nRead);
            void* pAddress = pDoc.get();
            pDoc.reset();
            PdTrace(PD_TRACE_LEVEL, " --- VELMOR --- PdOpen StartRead error, pDoc: %p, %d\n", pAddress,
                    static_cast<int>(nRead));
            return PD_STATUS_FAILED;
        }
        if (bDeferFonts) {
            pDoc->checkedPageTotal();
            pDoc->m_nFontWalk = PD_DOC::FONTS_DEFERRED;
        } else {
            pDoc->buildFontScan();
        }
        PdTrace(PD_TRACE_LEVEL, " --- VELMOR --- PdOpen after StartRead pDoc: %p\n", static_cast<void*>(pDoc.get()));
        PdHandle hDoc = registerDocument(pDoc);
        if (out)
            *out = hDoc;
        else
            unregisterDocument(hDoc); // nowhere to hand the handle: closed again
        setReason(PD_REASON_NONE);
        return PD_STATUS_OK;
    } catch (...) {
        setCaughtOpenReason(path, PD_REASON_DAMAGED);
        PdTrace(PD_TRACE_LEVEL, " --- VELMOR --- PdOpen catch all\n");
        pDoc.reset();
        return PD_STATUS_FAILED;
    }
}

extern "C" {

PdStatus PdOpen(const char* path, PdHandle* out)
{
    return openDocument(path, PD_SECURITY_OPTIONS(), out);
}

PdStatus PdClose(PdHandle handle)
{
    PD_LIBRARY_LOCK lock;
    try {
        PD_DOC* pDoc = documentOf(handle);
        PdTrace(PD_TRACE_LEVEL, " --- VELMOR --- PdClose in, handle: %p\n", static_cast<void*>(pDoc));
        if (!pDoc) {
            setReason(PD_REASON_BAD_HANDLE);
            return PD_STATUS_BAD_HANDLE;
        }
        unregisterDocument(handle).reset();
        if (openDocumentCount() == 0)
            releaseFreeMemory();
        PdTrace(PD_TRACE_LEVEL, " --- VELMOR --- PdClose after delete handle\n");
        PdTrace(PD_TRACE_LEVEL, " --- VELMOR --- PdClose out\n");
        setReason(PD_REASON_NONE);
        return PD_STATUS_OK;
    } catch (...) {
        setCaughtReason(PD_REASON_FAILED);
        PdTrace(PD_TRACE_LEVEL, " --- VELMOR --- PdClose catch all\n");
        return PD_STATUS_BAD_HANDLE;
    }
}

PdStatus PdGetLetters(PdHandle handle, uint32_t pageIndex, PD_LETTER** letters, uint32_t* count)
{
    PD_LIBRARY_LOCK lock;
    try {
        PdTrace(PD_TRACE_LEVEL, " --- VELMOR --- GetLetters in\n");
        if (count)
            *count = 0;
        if (letters)
            *letters = nullptr;
        PD_DOC* pDoc = documentOf(handle);
        if (!pDoc) {
            setReason(PD_REASON_BAD_HANDLE);
            PdTrace(PD_TRACE_LEVEL, " --- VELMOR --- GetLetters handle error \n");
            return PD_STATUS_BAD_HANDLE;
        }
        pDoc->readDeferredFonts();
        // An index beyond the page count leaves the previous page's letters.
        setReason(pDoc->processPage(pageIndex) ? PD_REASON_NONE : PD_REASON_PAGE_OUT_OF_RANGE);
        uint32_t dwLetters = pDoc->m_pPageLetters->count();
        if (dwLetters > 0) {
            if (letters)
                *letters = pDoc->m_pPageLetters->items();
            if (count)
                *count = dwLetters;
        }
        PdTrace(PD_TRACE_LEVEL, " --- VELMOR --- GetLetters out\n");
        return PD_STATUS_OK;
    } catch (...) {
        setCaughtReason(PD_REASON_FAILED);
        PdTrace(PD_TRACE_LEVEL, " --- VELMOR --- GetLetters catch all \n");
        return PD_STATUS_FAILED;
    }
}

PdStatus PdGetFonts(PdHandle handle, PD_FONT_INFO** fonts, uint32_t* count, uint8_t* hasUndecodableFont)
{
    PD_LIBRARY_LOCK lock;
    try {
        PdTrace(PD_TRACE_LEVEL, " --- VELMOR --- GetFonts in\n");
        if (count)
            *count = 0;
        if (fonts)
            *fonts = nullptr;
        if (hasUndecodableFont)
            *hasUndecodableFont = 0;
        PD_DOC* pDoc = documentOf(handle);
        if (!pDoc) {
            setReason(PD_REASON_BAD_HANDLE);
            PdTrace(PD_TRACE_LEVEL, " --- VELMOR --- GetFonts handle error \n");
            return PD_STATUS_BAD_HANDLE;
        }
        pDoc->readDeferredFonts();
        uint32_t dwCount = 0;
        uint8_t bUndecodable = 0;
        PD_FONT_RECORDS pRecords = buildFontRecords(pDoc, &dwCount, &bUndecodable);
        setReason(pRecords || pDoc->m_pFontUsage->count() == 0 ? PD_REASON_NONE : PD_REASON_NO_MEMORY);
        if (pRecords && fonts && count) {
            *fonts = pRecords.release(); // the host's from now on
            *count = dwCount;
        }
        if (hasUndecodableFont)
            *hasUndecodableFont = bUndecodable;
        PdTrace(PD_TRACE_LEVEL, " --- VELMOR --- GetFonts out\n");
        return PD_STATUS_OK;
    } catch (...) {
        setCaughtReason(PD_REASON_FAILED);
        PdTrace(PD_TRACE_LEVEL, " --- VELMOR --- GetFonts catch all \n");
        return PD_STATUS_FAILED;
    }
}

PdStatus PdGetMatchedFontFile(PdHandle handle, const char* fontName, char* path, double* scaleX, double* scaleY,
                              uint32_t* programState)
{
    PD_LIBRARY_LOCK lock;
    try {
        PdTrace(PD_TRACE_LEVEL, " --- VELMOR --- GetMatchedFontFile in\n");
        PD_DOC* pDoc = documentOf(handle);
        if (!pDoc) {
            setReason(PD_REASON_BAD_HANDLE);
            return PD_STATUS_BAD_HANDLE;
        }
        if (path)
            copyMatchedPath(path, "");
        if (scaleX)
            *scaleX = 1.0;
        if (scaleY)
            *scaleY = 1.0;
        if (programState)
            *programState = 0;
        pDoc->readDeferredFonts();
        getMatchedFontFile(pDoc, fontName, path, PD_MATCHED_PATH_SIZE, scaleX, scaleY, programState);
        setReason(PD_REASON_NONE);
        PdTrace(PD_TRACE_LEVEL, " --- VELMOR --- GetMatchedFontFile out\n");
        return PD_STATUS_OK;
    } catch (...) {
        setCaughtReason(PD_REASON_FAILED);
        PdTrace(PD_TRACE_LEVEL, " --- VELMOR --- GetMatchedFontFile catch all \n");
        return PD_STATUS_FAILED;
    }
}

} // extern "C"
