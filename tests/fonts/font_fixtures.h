#pragma once
// Fixture documents for the font tests: one page whose font resources are
// given as text, font programs taken from the installed Liberation fonts.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "doc/pd_doc.h"
#include "fontmatch/pd_installed_fonts.h"
#include "fonts/pd_font.h"
#include "support/pd_corpus.h"
#include "support/pd_pdf_writer.h"
#include "velmor/velmor.h"

namespace fontfix {

inline const char* liberationDir()
{
    return "/usr/share/fonts/truetype/liberation2/";
}

inline std::string readWhole(const std::string& strPath)
{
    std::ifstream in(strPath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string liberation(const char* szFile)
{
    return readWhole(std::string(liberationDir()) + szFile);
}

inline bool fileExists(const std::string& strPath)
{
    std::FILE* f = std::fopen(strPath.c_str(), "rb");
    if (f)
        std::fclose(f);
    return f != nullptr;
}

// Opens a corpus file and scans its fonts; false when the reader refuses the
// document or either step throws (other tests' business).
inline bool openFontScan(PD_DOC& doc, const std::string& strFile)
{
    try {
        if (doc.StartRead(corpusFilePath(strFile).c_str()) != 0)
            return false;
        doc.buildFontScan();
    } catch (...) {
        return false;
    }
    return true;
}

inline uint32_t be32(const std::string& s, size_t i)
{
    return (uint32_t(uint8_t(s[i])) << 24) | (uint32_t(uint8_t(s[i + 1])) << 16) |
           (uint32_t(uint8_t(s[i + 2])) << 8) | uint8_t(s[i + 3]);
}

inline void put16(std::string& s, size_t i, uint16_t v)
{
    s[i] = char(v >> 8);
    s[i + 1] = char(v & 0xFF);
}

struct CmapRecord
{
    uint16_t wPlatform;
    uint16_t wEncoding;
    uint32_t dwOffset; // within the cmap table
};

// The font with its character map records replaced by `records` (at most as
// many as it had), so a test can choose which maps FreeType sees.
inline std::string withCmapRecords(std::string font, const std::vector<CmapRecord>& records)
{
    uint16_t nTables = uint16_t((uint8_t(font[4]) << 8) | uint8_t(font[5]));
    for (uint16_t i = 0; i < nTables; ++i) {
        size_t nRec = 12 + 16 * size_t(i);
        if (font.compare(nRec, 4, "cmap") != 0)
            continue;
        size_t nCmap = be32(font, nRec + 8);
        put16(font, nCmap + 2, uint16_t(records.size()));
        for (size_t k = 0; k < records.size(); ++k) {
            size_t p = nCmap + 4 + 8 * k;
            put16(font, p, records[k].wPlatform);
            put16(font, p + 2, records[k].wEncoding);
            put16(font, p + 4, uint16_t(records[k].dwOffset >> 16));
            put16(font, p + 6, uint16_t(records[k].dwOffset & 0xFFFF));
        }
    }
    return font;
}

// Offset of the first subtable for (platform, encoding) in the font's cmap.
inline uint32_t cmapSubtable(const std::string& font, uint16_t wPlatform, uint16_t wEncoding)
{
    uint16_t nTables = uint16_t((uint8_t(font[4]) << 8) | uint8_t(font[5]));
    for (uint16_t i = 0; i < nTables; ++i) {
        size_t nRec = 12 + 16 * size_t(i);
        if (font.compare(nRec, 4, "cmap") != 0)
            continue;
        size_t nCmap = be32(font, nRec + 8);
        uint16_t nSub = uint16_t((uint8_t(font[nCmap + 2]) << 8) | uint8_t(font[nCmap + 3]));
        for (uint16_t k = 0; k < nSub; ++k) {
            size_t p = nCmap + 4 + 8 * k;
            uint16_t wP = uint16_t((uint8_t(font[p]) << 8) | uint8_t(font[p + 1]));
            uint16_t wE = uint16_t((uint8_t(font[p + 2]) << 8) | uint8_t(font[p + 3]));
            if (wP == wPlatform && wE == wEncoding)
                return be32(font, p + 4);
        }
    }
    return 0;
}

// A one-page document. Objects 1 to 3 are the catalog, the page tree and
// the page, whose font resources are `strFontEntries` ("/F1 10 0 R ...");
// the test adds objects from 10 on.
class FontDoc
{
public:
    explicit FontDoc(const std::string& strFontEntries)
    {
        m_writer.addObject(1, "<< /Type /Catalog /Pages 2 0 R >>");
        m_writer.addObject(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
        m_writer.addObject(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << " +
                                  strFontEntries + " >> >> >>");
        m_writer.setTrailer("/Root 1 0 R");
    }

    PD_PDF_WRITER& writer() { return m_writer; }

    // Writes the file, opens it and scans its fonts. False when it cannot be read.
    bool open()
    {
        m_pFile.reset(new PD_TEMP_PDF(m_writer.build()));
        m_pDoc.reset(new PD_DOC);
        if (m_pDoc->StartRead(m_pFile->path()) != 0)
            return false;
        m_pDoc->buildFontScan();
        return true;
    }

    PD_DOC* doc() { return m_pDoc.get(); }
    // The page dictionary value as the page tree gives it.
    CPD_OBJ* page() { return CPD_PAGE_TREE::getPage(m_pDoc->m_pPages->pValue, 0); }

    uint32_t fontCount() const { return m_pDoc && m_pDoc->m_pFontScan ? m_pDoc->m_pFontScan->nCount : 0; }
    CPD_FONT* font(uint32_t i) const
    {
        if (i >= fontCount())
            return nullptr;
        return static_cast<CPD_FONT*>(m_pDoc->m_pFontScan->ppItems[i]);
    }
    // The scanned font whose declared name is szName.
    CPD_FONT* fontNamed(const char* szName) const
    {
        for (uint32_t i = 0; i < fontCount(); ++i) {
            CPD_FONT* p = font(i);
            if (p->m_pdfDesc.name.get() && std::string(p->m_pdfDesc.name.get()) == szName)
                return p;
        }
        return nullptr;
    }

    void close()
    {
        m_pDoc.reset();
        m_pFile.reset();
    }

private:
    PD_PDF_WRITER m_writer;
    std::unique_ptr<PD_TEMP_PDF> m_pFile;
    std::unique_ptr<PD_DOC> m_pDoc;
};

// A one-page document showing strContent: objects 1 to 4 are the catalog,
// the page tree, the page (its font resources `strFontEntries`) and its
// content; the test adds objects from 10 on.
inline void addShowingPage(PD_PDF_WRITER& w, const std::string& strFontEntries, const std::string& strContent)
{
    w.addObject(1, "<< /Type /Catalog /Pages 2 0 R >>");
    w.addObject(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    w.addObject(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << " + strFontEntries +
                       " >> >> /Contents 4 0 R >>");
    w.addStream(4, "", strContent);
    w.setTrailer("/Root 1 0 R");
}

// The letters of a document's first page through the exports; none when it
// cannot be opened.
inline std::vector<PD_LETTER> firstPageLetters(const std::string& strPdf)
{
    PD_TEMP_PDF file(strPdf);
    std::vector<PD_LETTER> letters;
    PdHandle handle = 0;
    if (PdInit() != 0 || PdOpen(file.path(), &handle) != 0)
        return letters;
    PD_LETTER* pLetters = nullptr;
    uint32_t nCount = 0;
    if (PdGetLetters(handle, 0, &pLetters, &nCount) == 0)
        letters.assign(pLetters, pLetters + nCount);
    EXPECT_EQ(0u, PdClose(handle));
    return letters;
}

// The installed-font table of the machine, built once for the test program.
inline bool installedFonts()
{
    return initSysFonts();
}

inline std::string fontsDir()
{
    return g_szFontsDir;
}

} // namespace fontfix
