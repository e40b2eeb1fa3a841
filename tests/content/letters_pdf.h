#pragma once
// Fixtures for the letter tests: a tiny TrueType program whose printable ASCII
// glyphs are all the same rectangle (so every glyph box is known exactly),
// and one-page documents that embed it or use a standard font by name.
// Without the test framework, so that the fuzz seeds can be made from them.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "support/pd_pdf_writer.h"
#include "velmor/kelvane.h"
#include "velmor/velmor.h"

namespace letterfix {

// Glyph box of every printable glyph but the space, in em units (1000 per em).
const int RECT_LEFT = 0, RECT_BOTTOM = 0, RECT_RIGHT = 500, RECT_TOP = 750;
// Advance of every glyph in the program and in the PDF Widths (space: 250).
const int ADVANCE = 600, SPACE_ADVANCE = 250;

inline void put16(std::string& s, uint16_t v)
{
    s += char(v >> 8);
    s += char(v & 0xFF);
}

inline void put32(std::string& s, uint32_t v)
{
    put16(s, uint16_t(v >> 16));
    put16(s, uint16_t(v & 0xFFFF));
}

// A TrueType program: glyph 0 empty, glyphs 1.. for U+0020..U+007E (the
// space empty, the others the rectangle), a Unicode character map.
inline std::string rectangleFont()
{
    const uint16_t nFirst = 0x20, nLast = 0x7E;
    const uint16_t nGlyphs = uint16_t(1 + nLast - nFirst + 1);

    std::string rect;
    put16(rect, 1); // one contour
    put16(rect, RECT_LEFT);
    put16(rect, RECT_BOTTOM);
    put16(rect, RECT_RIGHT);
    put16(rect, RECT_TOP);
    put16(rect, 3); // last point of the contour
    put16(rect, 0); // no instructions
    rect += std::string(4, char(1)); // four points on the curve, long coordinates
    for (int16_t dx : {0, 0, RECT_RIGHT, 0})
        put16(rect, uint16_t(dx));
    for (int16_t dy : {0, RECT_TOP, 0, -RECT_TOP})
        put16(rect, uint16_t(dy));
    while (rect.size() % 4)
        rect += char(0);

    std::string glyf, loca, hmtx;
    for (uint16_t g = 0; g < nGlyphs; ++g) {
        put32(loca, uint32_t(glyf.size()));
        bool bEmpty = g == 0 || g == 1; // .notdef and the space
        if (!bEmpty)
            glyf += rect;
        put16(hmtx, g == 1 ? SPACE_ADVANCE : ADVANCE);
        put16(hmtx, bEmpty ? 0 : RECT_LEFT);
    }
    put32(loca, uint32_t(glyf.size()));

    std::string head;
    put32(head, 0x00010000);
    put32(head, 0x00010000);
    put32(head, 0);          // checksum adjustment
    put32(head, 0x5F0F3CF5); // magic
    put16(head, 0x000B);
    put16(head, 1000);       // units per em
    head += std::string(16, char(0)); // dates
    put16(head, RECT_LEFT);
    put16(head, RECT_BOTTOM);
    put16(head, RECT_RIGHT);
    put16(head, RECT_TOP);
    put16(head, 0); // mac style
    put16(head, 8); // lowest rec ppem
    put16(head, 2);
    put16(head, 1); // long loca offsets
    put16(head, 0);

    std::string hhea;
    put32(hhea, 0x00010000);
    put16(hhea, 800);
    put16(hhea, uint16_t(-200));
    put16(hhea, 0);
    put16(hhea, ADVANCE); // widest advance
    put16(hhea, 0);
    put16(hhea, 0);
    put16(hhea, RECT_RIGHT);
    put16(hhea, 1);
    put16(hhea, 0);
    put16(hhea, 0);
    hhea += std::string(8, char(0));
    put16(hhea, 0);
    put16(hhea, nGlyphs);

    std::string maxp;
    put32(maxp, 0x00010000);
    put16(maxp, nGlyphs);
    put16(maxp, 4);
    put16(maxp, 1);
    put16(maxp, 0);
    put16(maxp, 0);
    put16(maxp, 2);
    maxp += std::string(18, char(0));

    std::string cmap;
    put16(cmap, 0);
    put16(cmap, 1);
    put16(cmap, 3);
    put16(cmap, 1);
    put32(cmap, 12);
    std::string sub;
    put16(sub, 4);
    put16(sub, 0); // length, below
    put16(sub, 0);
    put16(sub, 4); // two segments
    put16(sub, 4);
    put16(sub, 1);
    put16(sub, 0);
    put16(sub, nLast);
    put16(sub, 0xFFFF);
    put16(sub, 0);
    put16(sub, nFirst);
    put16(sub, 0xFFFF);
    put16(sub, uint16_t(1 - nFirst)); // code + delta = glyph
    put16(sub, 1);
    put16(sub, 0);
    put16(sub, 0);
    sub[2] = char(sub.size() >> 8);
    sub[3] = char(sub.size() & 0xFF);
    cmap += sub;

    std::string name;
    put16(name, 0);
    put16(name, 0);
    put16(name, 6);

    std::string post;
    put32(post, 0x00030000);
    post += std::string(28, char(0));

    struct Table {
        const char* szTag;
        std::string* pData;
    };
    std::vector<Table> tables = {{"cmap", &cmap}, {"glyf", &glyf}, {"head", &head}, {"hhea", &hhea},
                                 {"hmtx", &hmtx}, {"loca", &loca}, {"maxp", &maxp}, {"name", &name},
                                 {"post", &post}};
    std::string font;
    put32(font, 0x00010000);
    put16(font, uint16_t(tables.size()));
    put16(font, 128);
    put16(font, 3);
    put16(font, uint16_t(tables.size() * 16 - 128));
    uint32_t nOffset = uint32_t(12 + 16 * tables.size());
    std::string body;
    for (const Table& t : tables) {
        font += t.szTag;
        put32(font, 0);
        put32(font, nOffset + uint32_t(body.size()));
        put32(font, uint32_t(t.pData->size()));
        body += *t.pData;
        while (body.size() % 4)
            body += char(0);
    }
    return font + body;
}

// PDF string syntax for arbitrary bytes: a hexadecimal string.
inline std::string hexString(const std::string& bytes)
{
    static const char* s_digits = "0123456789ABCDEF";
    std::string s = "<";
    for (unsigned char c : bytes) {
        s += s_digits[c >> 4];
        s += s_digits[c & 15];
    }
    return s + ">";
}

// One page (MediaBox [0 0 612 792] unless given) with the content and these
// fonts: F1 the embedded rectangle font (WinAnsi, Widths 32..126, optional
// ToUnicode CMap body), F2 Helvetica without a program, F3 a second copy of
// the rectangle font.
struct PageSpec {
    explicit PageSpec(const std::string& strText = "") : strContent(strText) {}
    std::string strContent;
    std::string strToUnicode;   // CMap text for F1, empty for none
    std::string strMediaBox = "[0 0 612 792]";
    std::string strPageExtra;   // more page entries, e.g. "/Rotate 90"
    std::string strF1Encoding = "/WinAnsiEncoding";
    std::string strF1Widths;    // "/FirstChar a /LastChar b /Widths [...]" instead of 32..126
};

inline std::string widthsArray()
{
    std::string s = "[";
    for (int c = 32; c <= 126; ++c)
        s += std::to_string(c == 32 ? SPACE_ADVANCE : ADVANCE) + " ";
    return s + "]";
}

inline std::string onePage(const PageSpec& spec)
{
    static const std::string s_font = rectangleFont();
    PD_PDF_WRITER w;
    w.addObject(1, "<< /Type /Catalog /Pages 2 0 R >>");
    w.addObject(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    w.addObject(3, "<< /Type /Page /Parent 2 0 R /MediaBox " + spec.strMediaBox + " " + spec.strPageExtra +
                       " /Resources << /Font << /F1 5 0 R /F2 6 0 R /F3 9 0 R >> >> /Contents 4 0 R >>");
    w.addStream(4, "", spec.strContent);
    std::string strWidths = spec.strF1Widths.empty() ? "/FirstChar 32 /LastChar 126 /Widths " + widthsArray()
                                                     : spec.strF1Widths;
    std::string strF1 = "<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+Rectangle " + strWidths +
                        " /Encoding " + spec.strF1Encoding + " /FontDescriptor 7 0 R";
    if (!spec.strToUnicode.empty())
        strF1 += " /ToUnicode 10 0 R";
    w.addObject(5, strF1 + " >>");
    w.addObject(6, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    w.addObject(7, "<< /Type /FontDescriptor /FontName /ABCDEF+Rectangle /Flags 32 /FontBBox [0 0 500 750] "
                   "/ItalicAngle 0 /Ascent 750 /Descent 0 /CapHeight 750 /StemV 80 /FontFile2 8 0 R >>");
    w.addStream(8, "/Length1 " + std::to_string(s_font.size()), s_font);
    w.addObject(9, "<< /Type /Font /Subtype /TrueType /BaseFont /GHIJKL+Rectangle /FirstChar 32 /LastChar 126 "
                   "/Widths " + widthsArray() + " /Encoding /WinAnsiEncoding /FontDescriptor 7 0 R >>");
    if (!spec.strToUnicode.empty())
        w.addStream(10, "", spec.strToUnicode);
    w.setTrailer("/Root 1 0 R");
    return w.build();
}

inline std::string toUnicodeCMap(const std::string& strBody)
{
    return "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
           "/CMapName /Test def /CMapType 2 def\n"
           "1 begincodespacerange <00> <FF> endcodespacerange\n" +
           strBody + "\nendcmap CMapName currentdict /CMap defineresource pop end end\n";
}

// The letters and fonts of page 1 of a document, through the exports.
struct PageResult {
    PdStatus status = PD_STATUS_FAILED;
    std::vector<PD_LETTER> letters;
    std::vector<PD_FONT_INFO> fonts;
    uint8_t bUndecodable = 0;
};

inline PageResult lettersOf(const std::string& strPdf)
{
    PageResult r;
    PD_TEMP_PDF file(strPdf);
    PdHandle h = 0;
    r.status = PdOpen(file.path(), &h);
    if (r.status != PD_STATUS_OK)
        return r;
    PD_LETTER* pLetters = nullptr;
    uint32_t n = 0;
    r.status = PdGetLetters(h, 0, &pLetters, &n);
    if (r.status == PD_STATUS_OK && n)
        r.letters.assign(pLetters, pLetters + n);
    PD_FONT_INFO* pFonts = nullptr;
    uint32_t nFonts = 0;
    if (PdGetFonts(h, &pFonts, &nFonts, &r.bUndecodable) == PD_STATUS_OK && nFonts)
        r.fonts.assign(pFonts, pFonts + nFonts);
    KlvFree(pFonts);
    PdClose(h);
    return r;
}

inline PageResult lettersOf(const PageSpec& spec)
{
    return lettersOf(onePage(spec));
}

// The letters' characters with the spaces counted between them and "|"
// after each line end.
inline std::string markedText(const PageResult& r)
{
    std::string s;
    for (const PD_LETTER& l : r.letters) {
        if (!s.empty() && s.back() != '|')
            s += std::string(l.bSpacesBefore, ' ');
        s += char(l.wUnicode);
        if (l.bFlags & PD_LETTER_LINE_END)
            s += '|';
    }
    return s;
}

// Where a letter lies and what it is, marks and font aside.
inline std::vector<int> placeOf(const PD_LETTER& l)
{
    return {l.wLeft, l.wTop, l.wWidth, l.wHeight, l.nBaseline, l.bFontSize, l.wCode};
}

inline std::vector<std::vector<int>> placesOf(const PageResult& r)
{
    std::vector<std::vector<int>> v;
    for (const PD_LETTER& l : r.letters)
        v.push_back(placeOf(l));
    return v;
}

} // namespace letterfix
