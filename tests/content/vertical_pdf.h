#pragma once
// One-page documents with a composite font over the rectangle font of
// letters_pdf.h as a CID-keyed TrueType descendant (CID = glyph: the
// printable ASCII characters at CID code - 31, 'A' at 34), for vertical
// writing. Without the test framework.

#include <string>
#include <utility>
#include <vector>

#include "content/letters_pdf.h"

namespace vertfix {

// The CID of an ASCII character.
inline int cidOf(char c)
{
    return c - 31;
}

// The 2-byte codes of a string of ASCII characters, as a hex string.
inline std::string codes(const std::string& strText)
{
    std::string strBytes;
    for (char c : strText) {
        strBytes += char(0);
        strBytes += char(cidOf(c));
    }
    return letterfix::hexString(strBytes);
}

// A US Letter page whose font F1 is a Type0 font with this Encoding (a name,
// or "stream" for an embedded CMap stream with the given WMode) and whose
// descendant has these extra entries (W2, DW2, DW...); F2 is the same font
// written horizontally (Identity-H). A ToUnicode map gives the characters.
inline std::string verticalPage(const std::string& strEncoding, const std::string& strDescendantExtra,
                                const std::string& strContent, int nStreamWMode = 1)
{
    static const std::string s_font = letterfix::rectangleFont();
    PD_PDF_WRITER w;
    w.addObject(1, "<< /Type /Catalog /Pages 2 0 R >>");
    w.addObject(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    w.addObject(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R "
                   "/F2 11 0 R >> >> /Contents 4 0 R >>");
    w.addStream(4, "", strContent);
    std::string strEnc = strEncoding == "stream" ? "12 0 R" : "/" + strEncoding;
    w.addObject(5, "<< /Type /Font /Subtype /Type0 /BaseFont /ABCDEF+Rectangle /Encoding " + strEnc +
                       " /DescendantFonts [6 0 R] /ToUnicode 10 0 R >>");
    w.addObject(6, "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /ABCDEF+Rectangle /CIDSystemInfo << "
                   "/Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor 7 0 R "
                   "/CIDToGIDMap /Identity " + strDescendantExtra + " >>");
    w.addObject(7, "<< /Type /FontDescriptor /FontName /ABCDEF+Rectangle /Flags 4 /FontBBox [0 0 500 750] "
                   "/ItalicAngle 0 /Ascent 750 /Descent 0 /CapHeight 750 /StemV 80 /FontFile2 8 0 R >>");
    w.addStream(8, "/Length1 " + std::to_string(s_font.size()), s_font);
    w.addStream(10, "",
                "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Test def "
                "/CMapType 2 def 1 begincodespacerange <0000> <FFFF> endcodespacerange "
                "1 beginbfrange <0001> <005F> <0020> endbfrange endcmap CMapName currentdict "
                "/CMap defineresource pop end end");
    w.addObject(11, "<< /Type /Font /Subtype /Type0 /BaseFont /ABCDEF+Rectangle /Encoding /Identity-H "
                    "/DescendantFonts [6 0 R] /ToUnicode 10 0 R >>");
    w.addStream(12, "/Type /CMap /CMapName /Test-V /WMode " + std::to_string(nStreamWMode) +
                        " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >>",
                "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Test-V def "
                "/WMode " + std::to_string(nStreamWMode) +
                    " def 1 begincodespacerange <0000> <FFFF> endcodespacerange 1 begincidrange <0000> "
                    "<FFFF> 0 endcidrange endcmap CMapName currentdict /CMap defineresource pop end end");
    w.setTrailer("/Root 1 0 R");
    return w.build();
}

// Vertical pages by name, for the fuzz seeds.
inline std::vector<std::pair<std::string, std::string>> allVerticalFixtures()
{
    std::string strColumns = "BT /F1 10 Tf 1 0 0 1 300 700 Tm [" + codes("AB") + " 400 " + codes("C") +
                             "] TJ 1 0 0 1 288 700 Tm " + codes("DE") + " Tj ET";
    return {{"vertical-default", verticalPage("Identity-V", "", strColumns)},
            {"vertical-w2", verticalPage("Identity-V", "/DW2 [900 -800] /W2 [34 [-500 250 800] 35 40 -250 125 700]",
                                         strColumns)},
            {"vertical-cmap-stream", verticalPage("stream", "", strColumns)}};
}

} // namespace vertfix
