/*
 * Builds one complete PDF in memory and returns it as a byte string. fixedDocument() asks
 * installedProgram() for font bytes, which tries candidate paths through readWhole(), and then
 * hands numbered objects to PD_PDF_WRITER. Those objects are constant text except for the embedded
 * program, so the document varies with the fonts installed on the machine. They refer to each
 * other by numbers written inside the strings, so renumbering one means changing each reference to
 * it.
 */
#pragma once
// The fixed document of the content fuzz target: one page whose resources
// hold fonts of each kind (a standard Type 1 font, an embedded TrueType
// program from the installed fonts, a Type 3 font with two glyph procedures,
// horizontal and vertical composite fonts over a CID TrueType font), an image
// and a form, and an annotation with an appearance. The seed maker writes
// WARM_UP_CONTENT as a seed of that target.
#include <fstream>
#include <iterator>
#include <string>

#include "support/pd_pdf_writer.h"

namespace fixedpage {

// The content every seed set starts from: each font, the image and the form.
const char* const WARM_UP_CONTENT =
    "BT /F1 12 Tf 72 700 Td (Hello, world) Tj /F2 12 Tf 0 -20 Td [(Tr) 40 (ue) -250 (Type)] TJ "
    "/F3 12 Tf 0 -20 Td (abba) Tj /F4 12 Tf 0 -20 Td <002B0048004F004F0052> Tj "
    "/F5 12 Tf 300 0 Td <002B0048004F> Tj /GS1 gs (x) Tj ET "
    "/Fm1 Do q 100 0 0 50 300 300 cm /Im1 Do Q\n";

inline std::string readWhole(const char* szPath)
{
    std::ifstream in(szPath, std::ios::binary);
    // A file that cannot be opened yields an empty string, just as an empty file does, because the
    // first iterator then already equals the end iterator.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// An installed TrueType program to embed, or empty when none of these is there.
inline std::string installedProgram()
{
    const char* const aszCandidates[] = {"/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf",
                                         "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf",
                                         "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"};
    // The first non-empty file wins; the font names and metrics in the document stay the same
    // whichever it is.
    for (const char* szPath : aszCandidates) {
        std::string strProgram = readWhole(szPath);
        if (!strProgram.empty())
            return strProgram;
    }
    return std::string();
}

inline std::string fixedDocument()
{
    PD_PDF_WRITER w;
    w.addObject(1, "<< /Type /Catalog /Pages 2 0 R >>");
    w.addObject(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    w.addObject(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources 5 0 R /Contents 4 0 R "
                   "/Annots [40 0 R] >>");
    w.addStream(4, "", WARM_UP_CONTENT);
    // GS1 carries a font entry, so the gs operator in the warm-up content switches from F5 to
    // object 11 at size 9 before (x) is shown.
    w.addObject(5, "<< /Font << /F1 10 0 R /F2 11 0 R /F3 12 0 R /F4 13 0 R /F5 14 0 R >> "
                   "/XObject << /Im1 20 0 R /Fm1 21 0 R >> /ExtGState << /GS1 << /Font [11 0 R 9] >> >> "
                   "/ProcSet [/PDF /Text /ImageB] >>");
    w.addObject(10, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");

    std::string strProgram = installedProgram();
    // Depends on the same test as object 16 below, so the descriptor never refers to a program
    // that was not written.
    std::string strFontFile = strProgram.empty() ? "" : " /FontFile2 16 0 R";
    w.addObject(11, "<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+LiberationSans "
                    "/Encoding /WinAnsiEncoding /FontDescriptor 15 0 R >>");
    w.addObject(15, "<< /Type /FontDescriptor /FontName /ABCDEF+LiberationSans /Flags 32 "
                    "/FontBBox [-203 -303 1050 910] /ItalicAngle 0 /Ascent 905 /Descent -212 /CapHeight 716 "
                    "/StemV 80" + strFontFile + " >>");
    if (!strProgram.empty())
        w.addStream(16, "/Length1 " + std::to_string(strProgram.size()), strProgram);

    // Codes 97 and 98 select procedures 30 and 31, so (abba) runs 30, 31, 31, 30. At size 12 the
    // first advances 1000 * 0.001 * 12 = 12 units, the second 9.6.
    w.addObject(12, "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] "
                    "/CharProcs << /a 30 0 R /b 31 0 R >> /Encoding << /Type /Encoding /Differences [97 /a /b] >> "
                    "/FirstChar 97 /LastChar 98 /Widths [1000 800] /Resources << /XObject << /Im1 20 0 R >> >> >>");
    // d1 makes this glyph a pure shape painted in the current colour; d0 in the next one lets it
    // paint an image.
    w.addStream(30, "", "1000 0 0 0 1000 1000 d1 0 0 1000 1000 re f");
    w.addStream(31, "", "800 0 d0 q 800 0 0 700 0 0 cm /Im1 Do Q 0 0 m 800 700 l S");

    // /W covers CIDs 3 to 5 and 36 to 38; others, such as 0x2B in the warm-up text, take the
    // default 1000.
    const std::string strCid = "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /ABCDEF+LiberationSans "
                               "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> "
                               "/FontDescriptor 15 0 R /DW 1000 /W [3 [278 278 355] 36 [667 667 722]] "
                               "/CIDToGIDMap /Identity >>";
    w.addObject(13, "<< /Type /Font /Subtype /Type0 /BaseFont /ABCDEF+LiberationSans /Encoding /Identity-H "
                    "/DescendantFonts [17 0 R] /ToUnicode 19 0 R >>");
    w.addObject(14, "<< /Type /Font /Subtype /Type0 /BaseFont /ABCDEF+LiberationSans /Encoding /Identity-V "
                    "/DescendantFonts [18 0 R] /ToUnicode 19 0 R >>");
    w.addObject(17, strCid);
    w.addObject(18, strCid);
    // The range maps 0x002B to 0x0020 + 0x28 = 0x48, "H". The two single entries cover a code
    // giving two characters and one giving a surrogate pair.
    w.addStream(19, "", "/CIDInit /ProcSet findresource begin 12 dict begin begincmap "
                        "/CMapName /Fuzz-UCS def 1 begincodespacerange <0000> <FFFF> endcodespacerange "
                        "1 beginbfrange <0003> <0060> <0020> endbfrange "
                        "2 beginbfchar <00C9> <00660066> <00CA> <D835DC00> endbfchar "
                        "endcmap CMapName currentdict /CMap defineresource pop end end");

    // The explicit length 4 (2 x 2 one-byte samples) is needed because the literal starts with a
    // zero byte, which would otherwise end it.
    w.addStream(20, "/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8",
                std::string("\x00\xff\xff\x00", 4));
    w.addStream(21, "/Type /XObject /Subtype /Form /BBox [0 0 200 100] /Matrix [1 0 0 1 50 50] "
                    "/Resources << /Font << /F1 10 0 R /F3 12 0 R >> /XObject << /Im1 20 0 R >> >>",
                "BT /F1 10 Tf 0 20 Td (Form text) Tj /F3 10 Tf (ab) Tj ET q 20 0 0 20 100 0 cm /Im1 Do Q");
    // The rectangle is 200 by 50, the size of the appearance's /BBox, so the appearance is moved
    // but not scaled.
    w.addObject(40, "<< /Type /Annot /Subtype /FreeText /Rect [300 600 500 650] /Contents (note) "
                    "/DA (/F1 9 Tf 0 g) /AP << /N 41 0 R >> >>");
    w.addStream(41, "/Type /XObject /Subtype /Form /BBox [0 0 200 50] /Resources << /Font << /F1 10 0 R >> >>",
                "BT /F1 9 Tf 2 2 Td (Annotation) Tj ET");
    w.setTrailer("/Root 1 0 R");
    return w.build();
}

} // namespace fixedpage
