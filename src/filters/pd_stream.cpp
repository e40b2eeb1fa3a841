#include "filters/pd_stream.h"

#include "velmor/kelvane.h"

#include <climits>
#include <cstring>

#if __has_include("objects/pd_security.h")
#include "objects/pd_security.h"
#define PD_HAVE_SECURITY 1
#endif

namespace {

char* copyPath(const char* pszText, size_t nLength)
{
    if (nLength >= 0xFFFFFFFFu)
        pdThrowNoMemory();
    char* p = static_cast<char*>(KlvAllocate(0, uint32_t(nLength + 1)));
    if (!p)
        pdThrowNoMemory();
    memcpy(p, pszText, nLength);
    p[nLength] = 0;
    return p;
}

// The file name an F entry gives: a string, or the F (else UF)
// string of a dictionary. Null when there is none.
CPD_STRING* fileSpecName(CPD_OBJ* pSpec)
{
    CPD_OBJ* pValue = pSpec ? pSpec->resolve() : nullptr;
    if (!pValue)
        return nullptr;
    if (pValue->kind() == PD_KIND_STRING)
        return static_cast<CPD_STRING*>(pValue);
    if (pValue->kind() != PD_KIND_DICT)
        return nullptr;
    CPD_DICT* pDict = static_cast<CPD_DICT*>(pValue);
    CPD_STRING* pName = tryAs<CPD_STRING>(pDict->getKey("F"));
    if (!pName)
        pName = tryAs<CPD_STRING>(pDict->getKey("UF"));
    return pName;
}

} // namespace

char* pdResolveExternalPath(const char* pszDocPath, const uint8_t* pName, uint32_t nLength)
{
    if (!pszDocPath || !pName || !nLength)
        return nullptr;
    if (memchr(pName, 0, nLength))
        return nullptr;
    if (pName[0] == '/' || pName[0] == '\\')
        return nullptr;
    // Any ".." component, with either separator, could leave the folder.
    uint32_t nStart = 0;
    for (uint32_t i = 0; i <= nLength; ++i) {
        if (i == nLength || pName[i] == '/' || pName[i] == '\\') {
            if (i - nStart == 2 && pName[nStart] == '.' && pName[nStart + 1] == '.')
                return nullptr;
            nStart = i + 1;
        }
    }
    const char* pSlash = strrchr(pszDocPath, '/');
    size_t nDir = pSlash ? size_t(pSlash - pszDocPath) + 1 : 0;
    char* pPath = copyPath(pszDocPath, nDir + nLength);
    memcpy(pPath + nDir, pName, nLength);
    return pPath;
}

CPD_STREAM::CPD_STREAM(CPD_DICT* pDict, const char* pszPath, uint32_t nOffset,
                       CPD_OBJECT_KEY* pKey)
    : m_pFilters(nullptr), m_pszPath(nullptr), m_nOffset(0), m_nLength(0), m_pDict(nullptr)
{
    CPD_OBJ* pFilterValue = nullptr;
    CPD_OBJ* pParamValue = nullptr;
    try {
        CPD_OBJ* pLength = pDict->takeKey("Length");
        int32_t nLength = 0;
        try {
            nLength = getInt(pLength);
        } catch (int) {
            nLength = 0;
        } catch (_PD_ERROR_TAG) {
            nLength = 0;
        } catch (...) {
            delete pLength;
            throw;
        }
        delete pLength;

        const char* szFilterKey = "Filter";
        const char* szParamKey = "DecodeParms";
        if (pDict->hasKey("F")) {
            szFilterKey = "FFilter";
            szParamKey = "FDecodeParms";
            setExternalFile(pDict->getKey("F"), pszPath);
        } else {
            m_pszPath = pszPath ? copyPath(pszPath, strlen(pszPath)) : nullptr;
            m_nOffset = nOffset;
            m_nLength = nLength > 0 ? uint32_t(nLength) : 0;
        }

        m_pFilters = new PD_FILTER_LIST;
#ifdef PD_HAVE_SECURITY
        if (pKey)
            m_pFilters->add(pKey->makeDecryptFilter());
#else
        (void)pKey;
#endif
        pFilterValue = pDict->takeKey(szFilterKey);
        if (pDict->hasKey(szParamKey))
            pParamValue = pDict->takeKey(szParamKey);
        else
            pParamValue = pDict->takeKey("DP");
        try {
            buildFilterChain(m_pFilters, pFilterValue, pParamValue);
        } catch (...) {
            // Malformed filter entries: keep the filters listed so far.
        }
        delete pFilterValue;
        delete pParamValue;
        pFilterValue = pParamValue = nullptr;

        if (pDict->entryCount())
            m_pDict = pDict;
        else
            delete pDict;
    } catch (...) {
        delete pFilterValue;
        delete pParamValue;
        delete pDict;
        delete m_pFilters;
        KlvFree(m_pszPath);
        throw;
    }
}

void CPD_STREAM::setExternalFile(CPD_OBJ* pFileSpec, const char* pszDocPath)
{
    m_nOffset = 0;
    m_nLength = 0;
    CPD_STRING* pName = nullptr;
    try {
        pName = fileSpecName(pFileSpec);
    } catch (int) {
    } catch (_PD_ERROR_TAG) {
    }
    if (!pName)
        return;
    m_pszPath = pdResolveExternalPath(pszDocPath, pName->data(), pName->length());
    if (!m_pszPath)
        return;
    try {
        CFMStreamExcp file(m_pszPath, CFMStreamExcp::MODE_READ_EXISTING);
        m_nLength = file.GetStreamSize();
    } catch (const CFMStreamError&) {
        KlvFree(m_pszPath);
        m_pszPath = nullptr;
    }
}

CPD_STREAM::~CPD_STREAM()
{
    delete m_pDict;
    delete m_pFilters;
    KlvFree(m_pszPath);
}

CPD_FILE_READER::~CPD_FILE_READER()
{
    if (m_pFile)
        m_pFile->release();
}

void CPD_FILE_READER::open(const char* pszPath, uint32_t nOffset, uint32_t nLength)
{
    PD_SHARED_FILE* pFile = PD_SHARED_FILE::acquire(pszPath);
    if (m_pFile)
        m_pFile->release();
    m_pFile = pFile;
    m_nFilePos = nOffset;
    m_nUnread = nLength;
    m_nPos = m_nEnd = 0;
    m_bEnded = false;
}

int CPD_FILE_READER::refill()
{
    if (m_bEnded)
        return -1;
    uint32_t nAsk = m_nUnread < sizeof(m_abBuffer) ? m_nUnread : uint32_t(sizeof(m_abBuffer));
    uint32_t nGot = nAsk ? m_pFile->readAt(m_nFilePos, m_abBuffer, nAsk) : 0;
    if (!nGot || nGot > nAsk) {
        m_bEnded = true;
        m_nPos = m_nEnd = 0;
        return -1;
    }
    m_nFilePos += nGot;
    m_nUnread -= nGot;
    m_nPos = 1;
    m_nEnd = nGot;
    return m_abBuffer[0];
}

size_t CPD_FILE_READER::readBlock(uint8_t* pBuf, size_t n)
{
    size_t nDone = 0;
    while (nDone < n && m_nPos < m_nEnd)
        pBuf[nDone++] = m_abBuffer[m_nPos++];
    if (nDone == n || m_bEnded)
        return nDone;
    // Past the buffer, read straight into the caller's memory.
    size_t nWant = n - nDone;
    uint32_t nAsk = nWant < m_nUnread ? uint32_t(nWant) : m_nUnread;
    uint32_t nGot = nAsk ? m_pFile->readAt(m_nFilePos, pBuf + nDone, nAsk) : 0;
    if (nGot > nAsk)
        nGot = 0;
    m_nFilePos += nGot;
    m_nUnread -= nGot;
    nDone += nGot;
    if (nGot < nWant)
        m_bEnded = true; // the stream's length or the file is exhausted
    return nDone;
}

CPD_READER* openReader(CPD_STREAM* pStream)
{
    if (!pStream || !pStream->m_pszPath)
        return nullptr;
    CPD_READER* pTop = nullptr;
    try {
        CPD_FILE_READER* pFile = new CPD_FILE_READER;
        pTop = pFile;
        pFile->open(pStream->m_pszPath, pStream->m_nOffset, pStream->m_nLength);
        PD_FILTER_LIST* pFilters = pStream->m_pFilters;
        for (uint32_t i = 0; pFilters && i < pFilters->count(); ++i) {
            CPD_READER* pDecoder = (*pFilters)[i]->createDecoder();
            pDecoder->m_pSource = pTop;
            pTop = pDecoder;
        }
        return pTop;
    } catch (...) {
        delete pTop;
        return nullptr;
    }
}

uint32_t readBytes(CPD_READER* pReader, uint8_t* pBuffer, uint32_t n)
{
    if (!pReader || !n)
        return 0;
    return uint32_t(pReader->readBlock(pBuffer, n));
}

void closeReader(CPD_READER* pReader) { delete pReader; }
