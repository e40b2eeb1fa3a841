#include "api/pd_reason.h"

#include <cstdio>
#include <new>
#include <string>

#include "base/pd_error.h"
#include "host/moska/moska.h"
#include "platform/pd_platform.h"

namespace {

struct PD_REASON_STATE {
    PdReason nReason;
    char szText[256];
};

thread_local PD_REASON_STATE t_reason = {PD_REASON_NONE, "no failure"};

const char* usualText(PdReason nReason)
{
    switch (nReason) {
    case PD_REASON_NONE: return "no failure";
    case PD_REASON_NO_SUCH_FILE: return "no such file";
    case PD_REASON_NOT_A_FILE: return "not a regular file";
    case PD_REASON_PERMISSION_DENIED: return "permission denied";
    case PD_REASON_CANNOT_OPEN: return "cannot open the file";
    case PD_REASON_NOT_PDF: return "not a PDF file";
    case PD_REASON_DAMAGED: return "damaged beyond repair";
    case PD_REASON_PASSWORD_NEEDED: return "encrypted: a password is needed";
    case PD_REASON_NO_EXTRACTION: return "encrypted: the document's permissions do not allow text extraction";
    case PD_REASON_UNSUPPORTED_ENCRYPTION: return "encrypted with an unsupported security handler";
    case PD_REASON_PAGE_OUT_OF_RANGE: return "page out of range";
    case PD_REASON_INDEX_OUT_OF_RANGE: return "font index out of range";
    case PD_REASON_BAD_HANDLE: return "no open document has this handle";
    case PD_REASON_NULL_ARGUMENT: return "a pointer the call needs is null";
    case PD_REASON_PAGE_NOT_PROCESSED: return "not the page processed last";
    case PD_REASON_NO_FONTS: return "no usable installed TrueType font";
    case PD_REASON_NO_MEMORY: return "out of memory";
    default: return "the work on the file failed";
    }
}

} // namespace

void setReasonText(PdReason nReason, const char* szText)
{
    t_reason.nReason = nReason;
    std::snprintf(t_reason.szText, sizeof(t_reason.szText), "%s", szText);
}

void setReason(PdReason nReason)
{
    setReasonText(nReason, usualText(nReason));
}

void setOpenFailure(const char* szPath)
{
    int nError = 0;
    PdReason nReason = PD_REASON_CANNOT_OPEN;
    const char* szWhat = usualText(nReason);
    switch (openProblemOf(szPath, &nError)) {
    case PD_OPEN_MISSING:
        nReason = PD_REASON_NO_SUCH_FILE;
        szWhat = usualText(nReason);
        break;
    case PD_OPEN_FOLDER:
        nReason = PD_REASON_NOT_A_FILE;
        szWhat = "is a folder";
        break;
    case PD_OPEN_NOT_FILE:
        nReason = PD_REASON_NOT_A_FILE;
        szWhat = usualText(nReason);
        break;
    case PD_OPEN_DENIED:
        nReason = PD_REASON_PERMISSION_DENIED;
        szWhat = usualText(nReason);
        break;
    case PD_OPEN_FINE: // it opens now; the stream refused it (over 4 GiB, for one)
    case PD_OPEN_OTHER:
        break;
    }
    if (nError == 0) {
        setReasonText(nReason, szWhat);
        return;
    }
    std::string strText = std::string(szWhat) + " (" + systemErrorText(nError) + ")";
    setReasonText(nReason, strText.c_str());
}

namespace {

// bOpens: the call opens szPath.
void setReasonOfCaught(bool bOpens, const char* szPath, PdReason nMalformed)
{
    try {
        throw;
    } catch (const CFMStreamError& error) {
        if (bOpens && !szPath)
            setReason(PD_REASON_NULL_ARGUMENT);
        else if (bOpens && error.reason() == CFMStreamError::OPEN_FAILED)
            setOpenFailure(szPath);
        else
            setReasonText(PD_REASON_FAILED, "the file cannot be read");
    } catch (uint32_t nStatus) {
        if (nStatus == PD_STATUS_NO_MEMORY)
            setReason(PD_REASON_NO_MEMORY);
        else
            setReason(PD_REASON_FAILED);
    } catch (int) {
        setReason(nMalformed);
    } catch (_PD_ERROR_TAG) {
        setReason(nMalformed);
    } catch (const std::bad_alloc&) {
        setReason(PD_REASON_NO_MEMORY);
    } catch (...) {
        setReason(PD_REASON_FAILED);
    }
}

} // namespace

void setCaughtReason(PdReason nMalformed)
{
    setReasonOfCaught(false, nullptr, nMalformed);
}

void setCaughtOpenReason(const char* szPath, PdReason nMalformed)
{
    setReasonOfCaught(true, szPath, nMalformed);
}

PdReason lastReason()
{
    return t_reason.nReason;
}

const char* lastReasonText()
{
    return t_reason.szText;
}
