#include "host/moska/moska.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>
#include <string>
#include <vector>

#include "platform/pd_platform.h"

// ---------------------------------------------------------------------------
// CFMStreamExcp

CFMStreamExcp::CFMStreamExcp()
    : m_hFile(PD_INVALID_FILE), m_szName(nullptr), m_pBuffer(nullptr), m_dwSize(0), m_dwBufferPos(0),
      m_dwBufferLen(0), m_dwFillSize(FIRST_FILL), m_dwPos(0)
{
}

CFMStreamExcp::CFMStreamExcp(const char* szPath, uint32_t dwMode) : CFMStreamExcp()
{
    Open(szPath, dwMode);
}

CFMStreamExcp::~CFMStreamExcp()
{
    Close();
}

void CFMStreamExcp::Open(const char* szPath, uint32_t dwMode)
{
    Close();
    if (!szPath || dwMode != MODE_READ_EXISTING)
        throw CFMStreamError(CFMStreamError::OPEN_FAILED);
    long long nSize = -1;
    PD_FILE_HANDLE hFile = openFileForRead(szPath, &nSize);
    if (hFile == PD_INVALID_FILE)
        throw CFMStreamError(CFMStreamError::OPEN_FAILED);
    if (nSize < 0 || nSize > 0xFFFFFFFFLL) {
        closeFile(hFile);
        throw CFMStreamError(CFMStreamError::OPEN_FAILED);
    }
    size_t nLen = std::strlen(szPath);
    char* szName = static_cast<char*>(std::malloc(nLen + 1));
    unsigned char* pBuffer = static_cast<unsigned char*>(std::malloc(BUFFER_SIZE));
    if (!szName || !pBuffer) {
        std::free(szName);
        std::free(pBuffer);
        closeFile(hFile);
        throw CFMStreamError(CFMStreamError::OPEN_FAILED);
    }
    std::memcpy(szName, szPath, nLen + 1);
    m_hFile = hFile;
    m_szName = szName;
    m_pBuffer = pBuffer;
    m_dwSize = static_cast<uint32_t>(nSize);
    m_dwBufferPos = 0;
    m_dwBufferLen = 0;
    m_dwPos = 0;
}

void CFMStreamExcp::requireOpen() const
{
    if (m_hFile == PD_INVALID_FILE)
        throw CFMStreamError(CFMStreamError::NOT_OPEN);
}

// Loads the buffer so that it starts at the logical position; false at the end.
bool CFMStreamExcp::fill()
{
    if (m_dwPos >= m_dwSize)
        return false;
    if (m_dwBufferLen && m_dwPos == m_dwBufferPos + m_dwBufferLen)
        m_dwFillSize = m_dwFillSize >= BUFFER_SIZE / 2 ? uint32_t(BUFFER_SIZE) : 2 * m_dwFillSize;
    else
        m_dwFillSize = FIRST_FILL;
    long long n = readFileAt(m_hFile, m_pBuffer, m_dwFillSize, m_dwPos);
    if (n < 0)
        throw CFMStreamError(CFMStreamError::READ_FAILED);
    m_dwBufferPos = m_dwPos;
    m_dwBufferLen = static_cast<uint32_t>(n);
    return n > 0;
}

uint32_t CFMStreamExcp::Read(void* pBuffer, uint32_t dwCount)
{
    requireOpen();
    unsigned char* pOut = static_cast<unsigned char*>(pBuffer);
    uint32_t dwDone = 0;
    while (dwDone < dwCount) {
        bool bInBuffer = m_dwPos >= m_dwBufferPos && m_dwPos - m_dwBufferPos < m_dwBufferLen;
        if (!bInBuffer) {
            // Large reads skip the buffer.
            if (dwCount - dwDone >= BUFFER_SIZE) {
                if (m_dwPos >= m_dwSize)
                    break;
                long long n = readFileAt(m_hFile, pOut + dwDone, dwCount - dwDone, m_dwPos);
                if (n < 0)
                    throw CFMStreamError(CFMStreamError::READ_FAILED);
                if (n == 0)
                    break;
                dwDone += static_cast<uint32_t>(n);
                m_dwPos += static_cast<uint32_t>(n);
                continue;
            }
            if (!fill())
                break;
        }
        uint32_t dwOffset = m_dwPos - m_dwBufferPos;
        uint32_t dwTake = m_dwBufferLen - dwOffset;
        if (dwTake > dwCount - dwDone)
            dwTake = dwCount - dwDone;
        std::memcpy(pOut + dwDone, m_pBuffer + dwOffset, dwTake);
        dwDone += dwTake;
        m_dwPos += dwTake;
    }
    return dwDone;
}

uint32_t CFMStreamExcp::Seek(int32_t nOffset, uint32_t dwOrigin)
{
    requireOpen();
    long long nBase;
    switch (dwOrigin) {
    case ORIGIN_BEGIN: nBase = 0; break;
    case ORIGIN_CURRENT: nBase = m_dwPos; break;
    case ORIGIN_END: nBase = m_dwSize; break;
    default: throw CFMStreamError(CFMStreamError::SEEK_FAILED);
    }
    long long nTarget = nBase + nOffset;
    if (nTarget < 0 || nTarget > 0xFFFFFFFFLL)
        throw CFMStreamError(CFMStreamError::SEEK_FAILED);
    m_dwPos = static_cast<uint32_t>(nTarget);
    return m_dwPos;
}

uint32_t CFMStreamExcp::Tell() const
{
    requireOpen();
    return m_dwPos;
}

uint32_t CFMStreamExcp::GetStreamSize() const
{
    requireOpen();
    return m_dwSize;
}

int32_t CFMStreamExcp::GetStreamName(char* szBuffer, int32_t nSize) const
{
    const char* szName = m_szName ? m_szName : "";
    size_t nLen = std::strlen(szName);
    if (szBuffer && nSize > 0) {
        size_t nCopy = nLen < static_cast<size_t>(nSize - 1) ? nLen : static_cast<size_t>(nSize - 1);
        std::memcpy(szBuffer, szName, nCopy);
        szBuffer[nCopy] = 0;
    }
    return static_cast<int32_t>(nLen > 0x7FFFFFFF ? 0x7FFFFFFF : nLen);
}

bool CFMStreamExcp::IsOpen() const
{
    return m_hFile != PD_INVALID_FILE;
}

void CFMStreamExcp::Close()
{
    if (m_hFile != PD_INVALID_FILE)
        closeFile(m_hFile);
    m_hFile = PD_INVALID_FILE;
    std::free(m_szName);
    m_szName = nullptr;
    std::free(m_pBuffer);
    m_pBuffer = nullptr;
    m_dwSize = m_dwBufferPos = m_dwBufferLen = m_dwPos = 0;
}

// ---------------------------------------------------------------------------
// The private temporary directory

namespace {

std::string g_strTempDir;   // with a trailing '/', empty until made
bool g_bTempCleanupRegistered = false;
// The same folder without the '/', for the signal handler, which may not
// allocate; empty when there is nothing to remove. Only the process that
// made the folder removes it: a forked child that exits or is killed
// leaves its parent's folder alone.
char g_szTempFolder[256];
long g_nTempFolderOwner = 0;

const char TEMP_FOLDER_PREFIX[] = "velmor-";

// Async-signal-safe: called at exit and from a terminating signal.
void removeTempFolder()
{
    if (g_szTempFolder[0] && currentProcessId() == g_nTempFolderOwner)
        removeFolderAndFiles(g_szTempFolder);
}

void removeTempDirectory()
{
    removeTempFolder();
    g_szTempFolder[0] = 0;
    g_strTempDir.clear();
}

// The process id in a folder name "velmor-<pid>-XXXXXX", or 0 when the name
// is not of that form.
long folderOwnerOf(const std::string& strName)
{
    const size_t nPrefix = sizeof(TEMP_FOLDER_PREFIX) - 1;
    if (strName.compare(0, nPrefix, TEMP_FOLDER_PREFIX) != 0)
        return 0;
    size_t nDash = strName.find('-', nPrefix);
    if (nDash == std::string::npos || nDash == nPrefix || nDash - nPrefix > 9 || strName.size() != nDash + 7)
        return 0;
    long nPid = 0;
    for (size_t i = nPrefix; i < nDash; ++i) {
        if (strName[i] < '0' || strName[i] > '9')
            return 0;
        nPid = nPid * 10 + (strName[i] - '0');
    }
    return nPid;
}

// The folders of processes that ended without removing theirs (killed by a
// signal that cannot be caught, or before the handler was in place): those of
// this user whose process is gone.
void removeStaleFolders(const std::string& strBase)
{
    std::vector<PD_DIR_ENTRY> entries;
    if (!listDirectory(strBase.c_str(), entries))
        return;
    for (const PD_DIR_ENTRY& entry : entries) {
        long nPid = entry.bIsDirectory ? folderOwnerOf(entry.strName) : 0;
        std::string strFolder = strBase + entry.strName;
        if (nPid > 0 && nPid != currentProcessId() && processIsGone(nPid) && isOwnFolder(strFolder.c_str()))
            removeFolderAndFiles(strFolder.c_str());
    }
}

bool makeTempDirectory()
{
    const char* szBase = environmentValue("TMPDIR");
    // A base that would not leave room for file names in the caller's 260-byte
    // buffer falls back to /tmp.
    if (!szBase || !szBase[0] || std::strlen(szBase) > 160 || !isDirectory(szBase))
        szBase = "/tmp";
    std::string strBase(szBase);
    if (strBase.back() != '/')
        strBase += '/';
    removeStaleFolders(strBase);
    std::string strTemplate = strBase + TEMP_FOLDER_PREFIX + std::to_string(currentProcessId()) + "-XXXXXX";
    std::vector<char> buffer(strTemplate.begin(), strTemplate.end());
    buffer.push_back(0);
    if (buffer.size() > sizeof(g_szTempFolder) || !makePrivateDirectory(buffer.data()))
        return false;
    g_strTempDir = std::string(buffer.data()) + "/";
    std::memcpy(g_szTempFolder, buffer.data(), buffer.size());
    g_nTempFolderOwner = currentProcessId();
    if (!g_bTempCleanupRegistered) {
        g_bTempCleanupRegistered = true;
        std::atexit(removeTempDirectory);
        cleanUpOnTerminatingSignals(removeTempFolder);
    }
    return true;
}

} // namespace

extern "C" MSK_EXPORT uint32_t MskGetTempFilePath(char* szBuffer, uint32_t dwSize)
{
    if (!szBuffer || dwSize == 0)
        return 1;
    szBuffer[0] = 0;
    try {
        // A forked child makes its own: two processes never share a file.
        if ((g_strTempDir.empty() || g_nTempFolderOwner != currentProcessId()) && !makeTempDirectory())
            return 1;
        std::string strPath = g_strTempDir + "velmor.tmp";
        if (strPath.size() >= dwSize)
            return 1;
        std::memcpy(szBuffer, strPath.c_str(), strPath.size() + 1);
        return 0;
    } catch (...) {
        return 1;
    }
}

// ---------------------------------------------------------------------------
// Unicode to host character codes

namespace {

struct PD_CODE_RANGE
{
    uint16_t wFirst;
    uint16_t wLast;
};

// Characters beyond ASCII that have a host code, sorted, inclusive ranges.
constexpr PD_CODE_RANGE g_hostCodeRanges[] = {
    {0x00A0, 0x0131}, {0x0134, 0x017F}, {0x0192, 0x0192}, {0x02C6, 0x02C7}, {0x02D8, 0x02DD}, {0x0384, 0x038A},
    {0x038C, 0x038C}, {0x038E, 0x03A1}, {0x03A3, 0x03CE}, {0x03D1, 0x03D2}, {0x03D5, 0x03D6}, {0x0400, 0x045F},
    {0x0490, 0x0491}, {0x2013, 0x2014}, {0x2018, 0x201A}, {0x201C, 0x201E}, {0x2020, 0x2022}, {0x2026, 0x2026},
    {0x2030, 0x2030}, {0x2032, 0x2033}, {0x2039, 0x203A}, {0x2044, 0x2044}, {0x20AC, 0x20AC}, {0x2111, 0x2111},
    {0x2118, 0x2118}, {0x211C, 0x211C}, {0x2122, 0x2122}, {0x2126, 0x2126}, {0x2135, 0x2135}, {0x2190, 0x2194},
    {0x21B5, 0x21B5}, {0x21D0, 0x21D4}, {0x2200, 0x2200}, {0x2202, 0x2203}, {0x2205, 0x2209}, {0x220B, 0x220B},
    {0x220F, 0x220F}, {0x2211, 0x2212}, {0x2215, 0x2215}, {0x2217, 0x2217}, {0x2219, 0x221A}, {0x221D, 0x221E},
    {0x2220, 0x2220}, {0x2227, 0x222B}, {0x2234, 0x2234}, {0x223C, 0x223C}, {0x2245, 0x2245}, {0x2248, 0x2248},
    {0x2260, 0x2261}, {0x2264, 0x2265}, {0x2282, 0x2284}, {0x2286, 0x2287}, {0x2295, 0x2295}, {0x2297, 0x2297},
    {0x22A5, 0x22A5}, {0x22C5, 0x22C5}, {0x2320, 0x2321}, {0x2329, 0x232A}, {0x25CA, 0x25CA}, {0x2660, 0x2660},
    {0x2663, 0x2663}, {0x2665, 0x2666}, {0xF6D9, 0xF6DB}, {0xF8E5, 0xF8FF},
};

const size_t HOST_CODE_RANGE_COUNT = sizeof(g_hostCodeRanges) / sizeof(g_hostCodeRanges[0]);

// Table position of the first character of every range, summed once at compile time.
struct PD_CODE_POSITIONS
{
    uint32_t dwStart[HOST_CODE_RANGE_COUNT];
};

constexpr PD_CODE_POSITIONS makeHostCodePositions()
{
    PD_CODE_POSITIONS positions{};
    uint32_t dwPosition = 0;
    for (size_t i = 0; i < HOST_CODE_RANGE_COUNT; ++i) {
        positions.dwStart[i] = dwPosition;
        dwPosition += g_hostCodeRanges[i].wLast - g_hostCodeRanges[i].wFirst + 1u;
    }
    return positions;
}

constexpr PD_CODE_POSITIONS g_hostCodePositions = makeHostCodePositions();

const uint16_t HOST_CODE_ASCII = 0x2000;
const uint16_t HOST_CODE_DOTTED = 0x2A00;
const uint16_t HOST_CODE_TABLE = 0x3000;
const uint16_t HOST_CODE_SHIFTED = 0xE000;
const uint16_t HOST_CODE_OF_7F7F = 0xF400;

// Code of a character of the other scripts, outside the table: the bands are
// chosen so that no code of them meets a code of the table, of ASCII or 0x7F7F.
bool otherScriptCode(uint16_t wUnicode, uint16_t* pwCode)
{
    if (wUnicode == 0x0132 || wUnicode == 0x0133 || (wUnicode >= 0xFB00 && wUnicode <= 0xFB04))
        return false; // ligatures: the caller splits them
    if (wUnicode >= 0x00A0 && wUnicode < 0x2000)
        *pwCode = wUnicode;
    else if (wUnicode >= 0x2000 && wUnicode < 0x3400)
        *pwCode = static_cast<uint16_t>(HOST_CODE_SHIFTED + (wUnicode - 0x2000));
    else if (wUnicode == 0x7F7F)
        *pwCode = HOST_CODE_OF_7F7F;
    else if ((wUnicode >= 0x3400 && wUnicode < 0xD800) ||
             (wUnicode >= 0xF900 && wUnicode <= 0xFFFD && wUnicode != 0xFEFF))
        *pwCode = wUnicode;
    else
        return false; // C1 controls, surrogates, private use, non-characters
    return true;
}

} // namespace

extern "C" MSK_EXPORT uint32_t MskUnicodeToHostCode(uint16_t wUnicode, uint16_t* pwCode)
{
    if (!pwCode || wUnicode == 0)
        return 1;
    if (wUnicode < 0x20) {
        *pwCode = 0;
        return 0;
    }
    if (wUnicode <= 0x7E) {
        bool bDotted = wUnicode == 'i' || wUnicode == 'j';
        *pwCode = static_cast<uint16_t>((bDotted ? HOST_CODE_DOTTED : HOST_CODE_ASCII) + wUnicode);
        return 0;
    }
    // First range that ends at or after the character; a hit only if it also starts at or before it.
    const PD_CODE_RANGE* pRange = std::lower_bound(
        std::begin(g_hostCodeRanges), std::end(g_hostCodeRanges), wUnicode,
        [](const PD_CODE_RANGE& range, uint16_t wValue) { return range.wLast < wValue; });
    if (pRange != std::end(g_hostCodeRanges) && wUnicode >= pRange->wFirst) {
        uint32_t dwIndex = static_cast<uint32_t>(pRange - std::begin(g_hostCodeRanges));
        *pwCode = static_cast<uint16_t>(HOST_CODE_TABLE + g_hostCodePositions.dwStart[dwIndex] +
                                        (wUnicode - pRange->wFirst));
        return 0;
    }
    return otherScriptCode(wUnicode, pwCode) ? 0 : 1;
}

extern "C" MSK_EXPORT uint32_t MskHostCodeTableSize(void)
{
    uint32_t dwCount = 0;
    for (const PD_CODE_RANGE& range : g_hostCodeRanges)
        dwCount += range.wLast - range.wFirst + 1u;
    return dwCount;
}
