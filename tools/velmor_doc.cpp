/*
 * Opens the document a command works on and turns letters and values into text for output.
 * PD_CLI_DOC goes through probe, load and selectPages in that order: probe fixes the path the
 * library opens, load fills the page count and the handle from it, and the page calls rely on
 * both. The options set by setOpenOptions are shared by every document, so they must be in place
 * before load copies them. The other functions stand apart from the class: they map host codes
 * back to characters and write UTF-8, JSON and TSV.
 */
#include "velmor_doc.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "moska.h" // the host library: host character codes, the temporary folder

namespace {

// write may take only part of the bytes, so this goes on from where it stopped and retries after a
// signal. On false, errno still holds the reason for the caller to report.
bool writeAll(int fd, const char* p, size_t n)
{
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w < 0)
            return false;
        p += w;
        n -= size_t(w);
    }
    return true;
}

} // namespace

PD_CLI_DOC::~PD_CLI_DOC()
{
    // The document is closed before PdQuit ends the library. Each step runs only if its
    // counterpart succeeded, so an object whose probe or load failed is destroyed the same way.
    if (m_handle)
        PdClose(m_handle);
    if (m_bInit)
        PdQuit();
    if (!m_strSpool.empty())
        ::unlink(m_strSpool.c_str());
}

bool PD_CLI_DOC::spoolStandardInput()
{
    auto fail = [this](const std::string& strWhat, int nError) {
        reportError(m_strFile, strWhat + ": " + std::strerror(nError), PD_STATUS_FAILED);
        return false;
    };
    // A file of the host library's private folder, which goes with it if a
    // signal ends the run.
    char szPath[PATH_MAX];
    if (MskGetTempFilePath(szPath, sizeof(szPath)) != 0)
        return fail("cannot make a temporary file for standard input", errno);
    std::string strTemplate = szPath;
    // Only the folder of the path is kept: "/tmp/a/b" becomes "/tmp/a/stdin-XXXXXX". Without a
    // slash, rfind gives npos, npos + 1 wraps to 0 and the name is relative.
    strTemplate = strTemplate.substr(0, strTemplate.rfind('/') + 1) + "stdin-XXXXXX";
    // mkostemp replaces the X's in place, so it needs a writable buffer with its own terminator.
    std::vector<char> name(strTemplate.begin(), strTemplate.end());
    name.push_back(0);
    int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0)
        return fail("cannot make a temporary file for standard input", errno);
    // Set as soon as the file exists, so that the destructor removes it even when the copy fails
    // below.
    m_strSpool = m_strPath = name.data();
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(STDIN_FILENO, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0)
            break;
        if (n < 0 || !writeAll(fd, buffer, size_t(n))) {
            const char* szWhat = n < 0 ? "cannot read standard input" : "cannot copy standard input";
            // Saved before close, which may change errno.
            int nError = errno;
            ::close(fd);
            return fail(szWhat, nError);
        }
    }
    // close can be the first call to report a failed write, so its result decides too.
    if (::close(fd) != 0)
        return fail("cannot copy standard input", errno);
    return true;
}

int PD_CLI_DOC::probe(const std::string& strFile)
{
    // For "-", spoolStandardInput replaces m_strPath with the copy, while m_strFile keeps "-" for
    // the messages.
    m_strFile = m_strPath = strFile;
    if (strFile == "-" && !spoolStandardInput())
        return CLI_EXIT_ERROR;
    // PdIsPDF opens the file: a file that cannot be read ends here.
    PdStatus status = PdIsPDF(m_strPath.c_str());
    m_bPdf = status == PD_STATUS_OK;
    // The reason decides here, not the status: a readable file that is no PDF still returns
    // CLI_EXIT_OK, with m_bPdf false.
    switch (PdGetLastReason()) {
    case PD_REASON_NO_SUCH_FILE:
    case PD_REASON_NOT_A_FILE:
    case PD_REASON_PERMISSION_DENIED:
    case PD_REASON_CANNOT_OPEN:
        return reportError(m_strFile, PdGetLastReasonText(), status);
    default:
        return CLI_EXIT_OK;
    }
}

namespace {

PD_OPEN_OPTIONS g_openOptions = {sizeof(PD_OPEN_OPTIONS), 0, nullptr};

} // namespace

void setOpenOptions(const char* szPassword, bool bIgnorePermissions)
{
    // The pointer is stored, not the text, so the string must outlive every later load. A null
    // leaves the earlier password in place.
    if (szPassword)
        g_openOptions.szPassword = szPassword;
    if (bIgnorePermissions)
        g_openOptions.dwFlags |= PD_OPEN_IGNORE_PERMISSIONS;
}

int PD_CLI_DOC::load(bool bFonts)
{
    // A copy, so that PD_OPEN_DEFER_FONTS set for one load does not stay in the shared options.
    PD_OPEN_OPTIONS options = g_openOptions;
    if (bFonts) {
        PdStatus status = PdInit();
        if (status != PD_STATUS_OK)
            return reportError(m_strFile, PdGetLastReasonText(), status);
        // Set only after PdInit succeeded, which is what lets the destructor call PdQuit.
        m_bInit = true;
    } else {
        options.dwFlags |= PD_OPEN_DEFER_FONTS;
    }
    PdStatus status = PdGetPageCount(m_strPath.c_str(), &m_dwPages);
    if (status == PD_STATUS_OK)
        status = PdOpenWithOptions(m_strPath.c_str(), &options, &m_handle);
    if (status != PD_STATUS_OK)
        return reportError(m_strFile, PdGetLastReasonText(), status);
    return CLI_EXIT_OK;
}

int PD_CLI_DOC::open(const std::string& strFile)
{
    int nStatus = probe(strFile);
    return nStatus == CLI_EXIT_OK ? load() : nStatus;
}

// All ranges are checked before a page is added, so on an error the list stays empty.
int PD_CLI_DOC::selectPages(bool bGiven, const std::string& strList, std::vector<uint32_t>* pPages) const
{
    pPages->clear();
    if (!bGiven) {
        for (uint32_t i = 0; i < m_dwPages; ++i)
            pPages->push_back(i);
        return CLI_EXIT_OK;
    }
    std::vector<PD_PAGE_RANGE> ranges;
    if (!parsePageList(strList, &ranges))
        return reportUsage(nullptr, "'" + strList + "' is no page list"); // the arguments' check has passed it
    for (PD_PAGE_RANGE& range : ranges) {
        // A last page of 0 stands for the end of the document. The max keeps a start past the end
        // an error: from 7 on, in 5 pages, gives 7, which the next test rejects.
        if (range.dwLast == 0)
            range.dwLast = std::max(range.dwFirst, m_dwPages);
        if (range.dwLast > m_dwPages)
            return reportError(m_strFile,
                               "no page " + std::to_string(std::max(range.dwFirst, m_dwPages + 1)) +
                                   ": the document has " + std::to_string(m_dwPages) +
                                   (m_dwPages == 1 ? " page" : " pages"),
                               PD_STATUS_FAILED);
    }
    // Order and repeats are kept: 2 to 3 and then 2 to 2 gives the indexes 1, 2, 1.
    for (const PD_PAGE_RANGE& range : ranges)
        for (uint32_t p = range.dwFirst; p <= range.dwLast; ++p)
            pPages->push_back(p - 1);
    return CLI_EXIT_OK;
}

bool PD_CLI_DOC::pageBox(uint32_t dwPage, PD_PAGE_BOX* pBox) const
{
    // Written as "greater than 0" so that a NaN size fails as well.
    return PdGetPageBox(m_handle, dwPage, pBox) == PD_STATUS_OK && pBox->dPixelWidth > 0 && pBox->dPixelHeight > 0;
}

bool PD_CLI_DOC::pageLetters(uint32_t dwPage, PD_LETTER** ppLetters, uint32_t* pdwCount) const
{
    PdStatus status = PdGetLetters(m_handle, dwPage, ppLetters, pdwCount);
    if (status == PD_STATUS_OK)
        return true;
    std::fflush(stdout); // keep the lines in order when both streams go to one place
    reportError(m_strFile, "page " + std::to_string(dwPage + 1) + ": " + PdGetLastReasonText(), status);
    return false;
}

void PD_CLI_DOC::warnDropped(uint32_t dwPage) const
{
    PD_PAGE_STATS stats;
    if (PdGetPageStats(m_handle, dwPage, &stats) != PD_STATUS_OK || (stats.dwNotUpright == 0 && stats.dwInvisible == 0))
        return;
    const uint32_t dwDropped = stats.dwNotUpright + stats.dwInvisible;
    std::string strMessage = "page " + std::to_string(dwPage + 1) + ": " + std::to_string(dwDropped) +
                             (dwDropped == 1 ? " glyph made no letter: " : " glyphs made no letters: ");
    // With a single cause the total already is its count; only a mix needs both numbers, as in 5
    // glyphs: 3 not upright, 2 invisible.
    if (stats.dwInvisible == 0)
        strMessage += "the text is not upright on the displayed page";
    else if (stats.dwNotUpright == 0)
        strMessage += "the text is invisible (render mode 3)";
    else
        strMessage += std::to_string(stats.dwNotUpright) + " not upright on the displayed page, " +
                      std::to_string(stats.dwInvisible) + " invisible (render mode 3)";
    std::fflush(stdout);
    reportWarning(m_strFile, strMessage);
}

int openDocPages(const PD_CLI_ARGS& args, PD_CLI_DOC* pDoc, std::vector<uint32_t>* pPages)
{
    int nStatus = pDoc->open(args.positional[0]);
    if (nStatus == CLI_EXIT_OK)
        nStatus = pDoc->selectPages(args.bPages, args.strPages, pPages);
    return nStatus;
}

namespace {

// Host code to character, built once from the host's own table.
const std::vector<uint16_t>& hostCodeChars()
{
    static std::vector<uint16_t> s_chars;
    if (s_chars.empty()) {
        s_chars.assign(65536, 0);
        // Walks upwards and fills only empty entries, so the lowest character would win a shared
        // code. 0 marks a code without a character, and 65536 entries cover every 16-bit index.
        for (uint32_t u = 1; u < 65536; ++u) {
            uint16_t wCode = 0;
            if (MskUnicodeToHostCode(static_cast<uint16_t>(u), &wCode) == 0 && wCode && !s_chars[wCode])
                s_chars[wCode] = static_cast<uint16_t>(u);
        }
    }
    return s_chars;
}

} // namespace

const uint32_t* latinHostCodes()
{
    struct PD_LATIN_CODES {
        uint32_t adwCode[256]; // 0x10000 | code, or 0 for none
        PD_LATIN_CODES()
        {
            for (uint32_t u = 0; u < 256; ++u) {
                uint16_t wCode = 0;
                // The extra bit tells a code of 0 from no code at all: code 0x41 is stored as
                // 0x10041.
                adwCode[u] = MskUnicodeToHostCode(uint16_t(u), &wCode) == 0 ? 0x10000u | wCode : 0;
            }
        }
    };
    static const PD_LATIN_CODES s_latin;
    return s_latin.adwCode;
}

// Tries the cheap lookups first. A letter with wUnicode U+FB01 that carries the host code of "f"
// fails the first test and comes back as "f" from the ASCII loop. Codes 0 and 0x7F7F skip the
// lookups and give wUnicode.
uint32_t letterCharSlow(const PD_LETTER& letter)
{
    if (letter.wCode != 0x7F7F && letter.wCode != 0) {
        // No two characters share a code, so a letter whose Unicode value
        // gives its code is that character; the ASCII pieces of a split
        // ligature come next. The whole reverse table (a walk over every
        // 16-bit value) is then built only for what is left. (letterChar
        // has tried the values below 256 already.)
        uint16_t wCode = 0;
        if (letter.wUnicode >= 256 && MskUnicodeToHostCode(letter.wUnicode, &wCode) == 0 && wCode == letter.wCode)
            return letter.wUnicode;
        for (uint16_t u = 0x20; u < 0x7F; ++u)
            if (MskUnicodeToHostCode(u, &wCode) == 0 && wCode == letter.wCode)
                return u;
        uint16_t wChar = hostCodeChars()[letter.wCode];
        if (wChar)
            return wChar;
    }
    return letter.wUnicode;
}

int utf8Encode(uint32_t c, char* pOut)
{
    // Done before the length is chosen, so a replaced value takes the three-byte branch. Tab and
    // line feed are replaced too. pOut needs room for 4 bytes and gets no terminator. U+00E9 gives
    // C3 A9.
    if (c < 0x20 || c == 0x7F || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF)
        c = 0xFFFD;
    if (c < 0x80) {
        pOut[0] = char(c);
        return 1;
    }
    if (c < 0x800) {
        pOut[0] = char(0xC0 | (c >> 6));
        pOut[1] = char(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        pOut[0] = char(0xE0 | (c >> 12));
        pOut[1] = char(0x80 | ((c >> 6) & 0x3F));
        pOut[2] = char(0x80 | (c & 0x3F));
        return 3;
    }
    pOut[0] = char(0xF0 | (c >> 18));
    pOut[1] = char(0x80 | ((c >> 12) & 0x3F));
    pOut[2] = char(0x80 | ((c >> 6) & 0x3F));
    pOut[3] = char(0x80 | (c & 0x3F));
    return 4;
}

std::string utf8Of(uint32_t c)
{
    char ac[4];
    return std::string(ac, size_t(utf8Encode(c, ac)));
}

std::string jsonString(const std::string& strText)
{
    std::string s = "\"";
    for (unsigned char ch : strText) {
        if (ch == '"' || ch == '\\') {
            s += '\\';
            s += char(ch);
        } else if (ch < 0x20) {
            char szEscape[8];
            std::snprintf(szEscape, sizeof(szEscape), "\\u%04x", ch);
            s += szEscape;
        } else {
            s += char(ch);
        }
    }
    return s + "\"";
}

std::string jsonNumber(double dValue)
{
    // JSON has no notation for infinity or NaN.
    if (!std::isfinite(dValue))
        return "null";
    char szNumber[32];
    std::snprintf(szNumber, sizeof(szNumber), "%.15g", dValue);
    return szNumber;
}

std::string tsvField(const std::string& strText)
{
    // The empty test comes first because front and back need at least one character.
    bool bQuoted = !strText.empty() && (strText.front() == ' ' || strText.back() == ' ' ||
                                        strText.find_first_of("\t\n\r\"") != std::string::npos);
    if (!bQuoted)
        return strText;
    std::string s = "\"";
    for (char ch : strText) {
        // Doubles the quote: a"b becomes "a""b".
        if (ch == '"')
            s += '"';
        s += ch;
    }
    return s + "\"";
}
