#include "velmor_doc.h"

#include <cstring>

#include "moska.h" // the host library: host character codes
#include "velmor_cli.h"

int parseDocArgs(const char* szCommand, const std::vector<std::string>& args, const char* szOptions,
                 size_t nPositional, PD_CLI_ARGS* pArgs)
{
    std::string strOptions = std::string(" ") + szOptions + " ";
    std::vector<std::string> positional;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg.size() > 1 && arg[0] == '-') {
            if (strOptions.find(" " + arg + " ") == std::string::npos)
                return reportUsage(std::string(szCommand) + ": unknown option " + arg);
            if (i + 1 >= args.size())
                return reportUsage(std::string(szCommand) + ": " + arg + " needs a value");
            const std::string& value = args[++i];
            if (arg == "--pages")
                pArgs->strPages = value;
            else if (arg == "--format")
                pArgs->strFormat = value;
            else if (arg == "--page")
                pArgs->strPage = value;
            else if (arg == "-o")
                pArgs->strOutput = value;
            continue;
        }
        positional.push_back(arg);
    }
    if (positional.size() != 1 + nPositional)
        return reportUsage(std::string(szCommand) + ": wrong number of arguments");
    pArgs->strFile = positional[0];
    pArgs->extra.assign(positional.begin() + 1, positional.end());
    if (!pArgs->strFormat.empty() && pArgs->strFormat != "tsv" && pArgs->strFormat != "json")
        return reportUsage(std::string(szCommand) + ": --format is tsv or json");
    return CLI_EXIT_OK;
}

PD_CLI_DOC::~PD_CLI_DOC()
{
    if (m_handle)
        PdClose(m_handle);
    if (m_bInit)
        PdQuit();
}

int PD_CLI_DOC::open(const std::string& strFile)
{
    m_strFile = strFile;
    if (!checkReadable(strFile))
        return CLI_EXIT_ERROR;
    PdStatus status = PdInit();
    if (status != PD_STATUS_OK)
        return reportError(strFile, "no usable installed TrueType font", status);
    m_bInit = true;
    status = PdGetPageCount(strFile.c_str(), &m_dwPages);
    if (status != PD_STATUS_OK)
        return reportError(strFile, "cannot read the page count", status);
    status = PdOpen(strFile.c_str(), &m_handle);
    if (status != PD_STATUS_OK)
        return reportError(strFile, "cannot open the document", status);
    return CLI_EXIT_OK;
}

int PD_CLI_DOC::selectPages(const std::string& strPages, std::vector<uint32_t>* pPages) const
{
    pPages->clear();
    if (strPages.empty()) {
        for (uint32_t i = 0; i < m_dwPages; ++i)
            pPages->push_back(i);
        return CLI_EXIT_OK;
    }
    if (!parsePageList(strPages, m_dwPages, *pPages))
        return reportUsage("bad page list " + strPages + " (the document has " + std::to_string(m_dwPages) +
                           " pages)");
    return CLI_EXIT_OK;
}

int openDocPages(const char* szCommand, const std::vector<std::string>& args, const char* szOptions,
                 PD_CLI_ARGS* pArgs, PD_CLI_DOC* pDoc, std::vector<uint32_t>* pPages)
{
    int nStatus = parseDocArgs(szCommand, args, szOptions, 0, pArgs);
    if (nStatus == CLI_EXIT_OK)
        nStatus = pDoc->open(pArgs->strFile);
    if (nStatus == CLI_EXIT_OK)
        nStatus = pDoc->selectPages(pArgs->strPages, pPages);
    return nStatus;
}

namespace {

// Host code to character, built once from the host's own table.
const std::vector<uint16_t>& hostCodeChars()
{
    static std::vector<uint16_t> s_chars;
    if (s_chars.empty()) {
        s_chars.assign(65536, 0);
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
                adwCode[u] = MskUnicodeToHostCode(uint16_t(u), &wCode) == 0 ? 0x10000u | wCode : 0;
            }
        }
    };
    static const PD_LATIN_CODES s_latin;
    return s_latin.adwCode;
}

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

std::string tsvField(const std::string& strText)
{
    std::string s;
    for (char ch : strText) {
        switch (ch) {
        case '\t': s += "\\t"; break;
        case '\n': s += "\\n"; break;
        case '\r': s += "\\r"; break;
        case '\\': s += "\\\\"; break;
        default: s += ch; break;
        }
    }
    return s;
}
