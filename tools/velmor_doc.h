#pragma once
// What the document commands of the tool share: opening a file with the
// library, the page selection, and the character of a letter.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "velmor/velmor.h"

// The arguments of a document command: one FILE and the options it accepts.
struct PD_CLI_ARGS
{
    std::string strFile;
    std::string strPages;   // --pages P (empty: every page)
    std::string strFormat;  // --format tsv|json (empty: tsv)
    std::string strPage;    // --page N
    std::string strOutput;  // -o OUT
    std::vector<std::string> extra; // positional arguments after FILE
};

// Parses args into *pArgs. szOptions lists the accepted options, e.g.
// "--pages --format". Returns CLI_EXIT_OK, or the usage error's exit status
// after printing it. nPositional: the positional arguments expected after FILE.
int parseDocArgs(const char* szCommand, const std::vector<std::string>& args, const char* szOptions,
                 size_t nPositional, PD_CLI_ARGS* pArgs);

// An open document: PdInit, the page count and PdOpen, undone by the destructor.
class PD_CLI_DOC
{
public:
    PD_CLI_DOC() {}
    ~PD_CLI_DOC();
    PD_CLI_DOC(const PD_CLI_DOC&) = delete;
    PD_CLI_DOC& operator=(const PD_CLI_DOC&) = delete;

    // Returns CLI_EXIT_OK or the exit status after printing the error.
    int open(const std::string& strFile);
    // The pages of a --pages text (every page when empty), 0-based. Prints
    // the usage error and returns its exit status when the text is bad.
    int selectPages(const std::string& strPages, std::vector<uint32_t>* pPages) const;

    PdHandle handle() const { return m_handle; }
    uint32_t pageCount() const { return m_dwPages; }
    const std::string& file() const { return m_strFile; }

private:
    std::string m_strFile;
    PdHandle m_handle = 0;
    uint32_t m_dwPages = 0;
    bool m_bInit = false;
};

// What every command that reads a --pages selection starts with: the
// arguments parsed, the document opened and the pages selected. Returns
// CLI_EXIT_OK, or the exit status after printing the error.
int openDocPages(const char* szCommand, const std::vector<std::string>& args, const char* szOptions,
                 PD_CLI_ARGS* pArgs, PD_CLI_DOC* pDoc, std::vector<uint32_t>* pPages);

// The host codes of the first 256 values (0x10000 | code, or 0 for none),
// asked of the host once.
const uint32_t* latinHostCodes();
// letterChar for the letters its inline test does not answer.
uint32_t letterCharSlow(const PD_LETTER& letter);

// The character a letter stands for: the one its host code names (so the
// pieces of a split ligature give their own letters), else its Unicode value.
// Most letters are the value below 256 whose code they carry: answered inline.
inline uint32_t letterChar(const PD_LETTER& letter)
{
    static const uint32_t* const s_pLatin = latinHostCodes();
    if (letter.wCode != 0x7F7F && letter.wCode != 0 && letter.wUnicode && letter.wUnicode < 256 &&
        s_pLatin[letter.wUnicode] == (0x10000u | letter.wCode))
        return letter.wUnicode;
    return letterCharSlow(letter);
}

// The UTF-8 bytes of a character (U+FFFD for values that cannot stand in
// text: 0, controls, surrogates and values beyond Unicode) in pOut; returns
// their count (1 to 4). utf8Of gives the same bytes as a string.
int utf8Encode(uint32_t dwChar, char* pOut);
std::string utf8Of(uint32_t dwChar);

// A JSON string literal of UTF-8 text.
std::string jsonString(const std::string& strText);

// A TSV field: tabs, line feeds and carriage returns shown as \t, \n, \r, and
// a backslash as \\.
std::string tsvField(const std::string& strText);
