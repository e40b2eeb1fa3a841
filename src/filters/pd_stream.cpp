/*
 * Builds stream objects from their dictionaries and opens reader chains over their data. The
 * constructor settles where the bytes lie (a range of the document or an external file), lists the
 * filters and puts decryption in front. openReader then sets a CPD_FILE_READER on that range and
 * has stackDecoders put the decoders on top. A stream left without a path cannot be opened and
 * gives a null reader.
 */
#include "filters/pd_stream.h"

#include "objects/pd_security.h"
#include "filters/pd_aes_decoder.h"
#include "velmor/kelvane.h"

#include <climits>
#include <cstring>

namespace {

// nLength bytes of pszText, then nTail bytes of pTail, and a zero.
PD_HOST_PTR<char> copyPath(const char* pszText, size_t nLength, const uint8_t* pTail = nullptr,
                           size_t nTail = 0)
{
    // The length plus the closing zero has to fit the allocator's 32-bit size.
    if (nLength + nTail >= 0xFFFFFFFFu)
        pdThrowNoMemory();
    char* p = static_cast<char*>(KlvAllocate(0, uint32_t(nLength + nTail + 1)));
    if (!p)
        pdThrowNoMemory();
    memcpy(p, pszText, nLength);
    if (nTail)
        memcpy(p + nLength, pTail, nTail);
    p[nLength + nTail] = 0;
    return PD_HOST_PTR<char>(p);
}

// The file name an F entry gives: a string, or the F (else UF)
// string of a dictionary. Null when there is none.
CPD_STRING* fileSpecName(CPD_OBJ* pSpec)
{
    // A file specification may be held by reference, so it is resolved before its kind is tested.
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

// Joins the document's folder and the given name, or returns null when the name is refused.
// Document "docs/a.pdf" with name "img/x.dat" gives "docs/img/x.dat". The caller owns the result
// and must free it with the host allocator.
char* pdResolveExternalPath(const char* pszDocPath, const uint8_t* pName, uint32_t nLength)
{
    if (!pszDocPath || !pName || !nLength)
        return nullptr;
    // A zero inside the name would end the C string early, so the path opened would differ from
    // the name checked here.
    if (memchr(pName, 0, nLength))
        return nullptr;
    if (pName[0] == '/' || pName[0] == '\\')
        return nullptr;
    // Any ".." component, with either separator, could leave the folder.
    uint32_t nStart = 0;
    // The loop runs to nLength inclusive so that the last component is checked as well; the end
    // test comes first, which keeps pName[nLength] from being read.
    for (uint32_t i = 0; i <= nLength; ++i) {
        if (i == nLength || pName[i] == '/' || pName[i] == '\\') {
            if (i - nStart == 2 && pName[nStart] == '.' && pName[nStart + 1] == '.')
                return nullptr;
            nStart = i + 1;
        }
    }
    const char* pSlash = strrchr(pszDocPath, '/');
    // Without a slash in the document path the folder part is empty and the name stands alone.
    size_t nDir = pSlash ? size_t(pSlash - pszDocPath) + 1 : 0;
    // The document's folder only: its path may be shorter than folder and name.
    return copyPath(pszDocPath, nDir, pName, nLength).release();
}

CPD_STREAM::CPD_STREAM(CPD_DICT* pDict, const char* pszPath, uint32_t nOffset,
                       CPD_OBJECT_KEY* pKey)
    : m_nOffset(0), m_nLength(0)
{
    // Ownership is taken before anything can throw, so the dictionary is freed if construction
    // fails.
    std::unique_ptr<CPD_DICT> pOwned(pDict);
    int32_t nLength = 0;
    {
        std::unique_ptr<CPD_OBJ> pLength(pDict->takeKey("Length"));
        try {
            nLength = getInt(pLength.get());
        } catch (int) {
            nLength = 0;
        } catch (_PD_ERROR_TAG) {
            nLength = 0;
        }
    }

    const char* szFilterKey = "Filter";
    const char* szParamKey = "DecodeParms";
    // With an F entry the data lies in another file: the offset and Length are not used, and the
    // filters come from their own pair of keys.
    if (pDict->hasKey("F")) {
        szFilterKey = "FFilter";
        szParamKey = "FDecodeParms";
        setExternalFile(pDict->getKey("F"), pszPath);
    } else {
        if (pszPath)
            m_pszPath = copyPath(pszPath, strlen(pszPath));
        m_nOffset = nOffset;
        // A missing, unreadable or negative length ends up as 0, which makes the stream empty.
        m_nLength = nLength > 0 ? uint32_t(nLength) : 0;
    }

    m_pFilters.reset(new PD_FILTER_LIST);
    std::unique_ptr<CPD_OBJ> pFilterValue(pDict->takeKey(szFilterKey));
    std::unique_ptr<CPD_OBJ> pParamValue(pDict->hasKey(szParamKey) ? pDict->takeKey(szParamKey)
                                                                   : pDict->takeKey("DP"));
    try {
        buildFilterChain(m_pFilters.get(), pFilterValue.get(), pParamValue.get());
    } catch (...) {
        // Malformed filter entries: keep the filters listed so far.
    }
    // This has to follow buildFilterChain, because addDecryption looks at the first listed filter
    // and then puts its own in front of it.
    if (pKey)
        addDecryption(pKey, pDict);
    pFilterValue.reset();
    pParamValue.reset();

    // The entries taken above are gone by now. A dictionary with nothing left is not kept and is
    // freed on return.
    if (pDict->entryCount())
        m_pDict = std::move(pOwned);
}

void CPD_STREAM::addDecryption(CPD_OBJECT_KEY* pKey, CPD_DICT* pDict)
{
    CPD_NAME* pType = nullptr;
    try {
        pType = tryAs<CPD_NAME>(pDict->getKey("Type"));
    } catch (...) {
    }
    // A cross-reference stream is never encrypted.
    if (pType && pType->length() == 4 && pType->equalsText("XRef"))
        return;
    bool bMetadata = pType && pType->length() == 8 && pType->equalsText("Metadata");
    // A Crypt filter first in the chain names the crypt filter of this
    // stream's data in place of the document's.
    CPD_CRYPT_FILTER* pCrypt =
        m_pFilters->count() ? dynamic_cast<CPD_CRYPT_FILTER*>((*m_pFilters)[0]) : nullptr;
    PD_CRYPT_KEY key;
    // The name goes in with its length; a null name stands for the case without a Crypt filter. A
    // false result leaves the filter list as it was.
    bool bEncrypted = pCrypt ? pKey->streamKey(reinterpret_cast<const uint8_t*>(pCrypt->m_strName.data()),
                                               uint32_t(pCrypt->m_strName.size()), bMetadata, &key)
                             : pKey->streamKey(nullptr, 0, bMetadata, &key);
    if (!bEncrypted)
        return;
    CPD_FILTER* pFilter = key.nMethod == PD_CRYPT_AES ? static_cast<CPD_FILTER*>(new CPD_AES_FILTER(key.abKey, key.nLength))
                                                      : new CPD_RC4_FILTER(key.abKey, key.nLength);
    // Decryption goes first because the other filters need decrypted bytes as their input.
    m_pFilters->addFirst(pFilter);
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
    // A refused name leaves m_pszPath null, which openReader later reports as a null reader.
    m_pszPath.reset(pdResolveExternalPath(pszDocPath, pName->data(), pName->length()));
    if (!m_pszPath)
        return;
    try {
        // The file is opened here just to learn its size, which serves as the stream length. If
        // that fails, the path is dropped again.
        CFMStreamExcp file(m_pszPath.get(), CFMStreamExcp::MODE_READ_EXISTING);
        m_nLength = file.GetStreamSize();
    } catch (const CFMStreamError&) {
        m_pszPath.reset();
    }
}

CPD_STREAM::~CPD_STREAM() {}

std::unique_ptr<CPD_DATA_READER> CPD_STREAM::openData()
{
    return std::unique_ptr<CPD_DATA_READER>(openReader(this));
}

CPD_STREAM_BASE* CPD_FILE_STREAM_FACTORY::makeStream(CPD_DICT* pDict, const char* pszPath, uint32_t nOffset,
                                                     CPD_OBJECT_KEY* pKey)
{
    return new CPD_STREAM(pDict, pszPath, nOffset, pKey);
}

CPD_FILE_READER::~CPD_FILE_READER()
{
    if (m_pFile)
        m_pFile->release();
}

void CPD_FILE_READER::open(const char* pszPath, uint32_t nOffset, uint32_t nLength)
{
    // The new file is acquired before the old one is released: if acquire throws, the reader keeps
    // its old state, and reopening the same path does not close the file in between.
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
    // Call this with the buffer used up, since it is overwritten. The request is capped by
    // m_nUnread so that the reader stays inside the stream's range.
    uint32_t nAsk = m_nUnread < sizeof(m_abBuffer) ? m_nUnread : uint32_t(sizeof(m_abBuffer));
    uint32_t nGot = nAsk ? m_pFile->readAt(m_nFilePos, m_abBuffer, nAsk) : 0;
    if (!nGot || nGot > nAsk) {
        m_bEnded = true;
        m_nPos = m_nEnd = 0;
        return -1;
    }
    m_nFilePos += nGot;
    m_nUnread -= nGot;
    // The first byte is returned directly, so the position starts at 1.
    m_nPos = 1;
    m_nEnd = nGot;
    return m_abBuffer[0];
}

size_t CPD_FILE_READER::readBlock(uint8_t* pBuf, size_t n)
{
    size_t nDone = 0;
    // Buffered bytes come before m_nFilePos in the stream, so they must go out first.
    while (nDone < n && m_nPos < m_nEnd)
        pBuf[nDone++] = m_abBuffer[m_nPos++];
    if (nDone == n || m_bEnded)
        return nDone;
    // Past the buffer, read straight into the caller's memory.
    size_t nWant = n - nDone;
    // With 100 bytes wanted, 30 buffered and 50 unread, this asks for 50 of the missing 70; the
    // call returns 80 and marks the end.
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

CPD_READER* openReader(CPD_STREAM* pStream, PD_DECODE_BUDGET* pBudget)
{
    // Failures, exceptions included, come back as null. The caller owns the returned reader and
    // gives it to closeReader.
    if (!pStream || !pStream->m_pszPath)
        return nullptr;
    try {
        std::unique_ptr<CPD_FILE_READER> pFile(new CPD_FILE_READER);
        pFile->open(pStream->m_pszPath.get(), pStream->m_nOffset, pStream->m_nLength);
        // Until release() the chain is held by smart pointers, so an exception on the way also
        // lets go of the shared file.
        return stackDecoders(pStream->m_pFilters.get(), std::move(pFile), pBudget).release();
    } catch (...) {
        return nullptr;
    }
}

uint32_t readBytes(CPD_READER* pReader, uint8_t* pBuffer, uint32_t n)
{
    if (!pReader || !n)
        return 0;
    // The narrowing loses nothing, as readBlock stores at most n bytes.
    return uint32_t(pReader->readBlock(pBuffer, n));
}

// Null is accepted, since delete ignores it, so a failed openReader needs no special case.
void closeReader(CPD_READER* pReader) { delete pReader; }
