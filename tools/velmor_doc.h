#pragma once
// What the document commands of the tool share: opening a file with the
// library, the page selection, and the character of a letter.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "velmor/velmor.h"
#include "velmor/velmor_ext.h"
#include "velmor_cli.h"

// How every document of this run is opened: the --password and
// --ignore-permissions options (kept only in memory, never printed).
void setOpenOptions(const char* szPassword, bool bIgnorePermissions);

// An open document: PdInit, the page count and PdOpen, undone by the
// destructor. FILE "-" is standard input, copied first to a file of the
// private temporary folder (removed with the document).
class PD_CLI_DOC
{
public:
    PD_CLI_DOC() {}
    ~PD_CLI_DOC();
    PD_CLI_DOC(const PD_CLI_DOC&) = delete;
    PD_CLI_DOC& operator=(const PD_CLI_DOC&) = delete;

    // probe() then load(). Returns CLI_EXIT_OK or the exit status after
    // printing the error.
    int open(const std::string& strFile);
    // Whether the file can be read and starts as a PDF does (isPdf()); a
    // file that cannot be read is an error.
    int probe(const std::string& strFile);
    // The installed fonts, the page count and the document. Without bFonts
    // the document is opened for its pages alone: neither the installed
    // fonts nor its own are read (a command that needs no font works where
    // none is installed).
    int load(bool bFonts = true);
    // The pages of a page list (every page when not bGiven), 0-based, in
    // the order given. Prints the error and returns its exit status when the
    // list names a page the document lacks.
    int selectPages(bool bGiven, const std::string& strList, std::vector<uint32_t>* pPages) const;
    // The box of a page; false when the page has no usable one.
    bool pageBox(uint32_t dwPage, PD_PAGE_BOX* pBox) const;
    // The letters of a page; false after printing the error.
    bool pageLetters(uint32_t dwPage, PD_LETTER** ppLetters, uint32_t* pdwCount) const;
    // After pageLetters: a warning when glyphs of the page made no letters
    // because the text is not upright on the displayed page or invisible.
    void warnDropped(uint32_t dwPage) const;

    PdHandle handle() const { return m_handle; }
    uint32_t pageCount() const { return m_dwPages; }
    bool isPdf() const { return m_bPdf; }
    // The name as given ("-" for standard input).
    const std::string& file() const { return m_strFile; }

private:
    bool spoolStandardInput();

    std::string m_strFile;
    std::string m_strPath;  // what the library opens
    std::string m_strSpool; // the copy of standard input, removed at the end
    PdHandle m_handle = 0;
    uint32_t m_dwPages = 0;
    bool m_bInit = false;
    bool m_bPdf = false;
};

// What every command that reads a --pages selection starts with: the
// document opened (args.positional[0]) and the pages selected. Returns
// CLI_EXIT_OK, or the exit status after printing the error.
int openDocPages(const PD_CLI_ARGS& args, PD_CLI_DOC* pDoc, std::vector<uint32_t>* pPages);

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
// A JSON number: 15 significant digits, which keep every value the library
// computes and drop the noise of its last bits; null when not finite.
std::string jsonNumber(double dValue);

// A TSV field: as it is, or in double quotes (the quotes in it doubled) when
// it holds a tab, line feed, carriage return or double quote or starts or ends
// with a space. Nothing else is escaped.
std::string tsvField(const std::string& strText);
