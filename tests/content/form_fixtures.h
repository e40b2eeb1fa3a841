#pragma once
// One-page documents whose text is painted by form XObjects and annotation
// appearances, with the rectangle font of letters_pdf.h (object 5, named F1
// wherever a resource dictionary lists it). Without the test framework: the
// fuzz seeds are made from them too.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "content/letters_pdf.h"

namespace formfix {

// An object of a fixture: a stream when bStream, else strDict alone.
struct PD_FIXTURE_OBJECT {
    uint32_t nNum;
    std::string strDict;
    std::string strData;
    bool bStream;
};

inline PD_FIXTURE_OBJECT stream(uint32_t nNum, const std::string& strDict, const std::string& strData)
{
    return {nNum, strDict, strData, true};
}

inline PD_FIXTURE_OBJECT object(uint32_t nNum, const std::string& strText)
{
    return {nNum, strText, "", false};
}

// A form XObject stream: entries besides Type and Subtype, and its content.
inline PD_FIXTURE_OBJECT form(uint32_t nNum, const std::string& strEntries, const std::string& strContent)
{
    return stream(nNum, "/Type /XObject /Subtype /Form " + strEntries, strContent);
}

// The resources that name the rectangle font F1.
const char* const FONT_F1 = "/Font << /F1 5 0 R >>";

// A US Letter page with these resource entries, content and more page
// entries (Annots...); objects from 20 on are the caller's.
inline std::string formPage(const std::string& strResources, const std::string& strContent,
                            const std::vector<PD_FIXTURE_OBJECT>& objects, const std::string& strPageExtra = "")
{
    static const std::string s_font = letterfix::rectangleFont();
    PD_PDF_WRITER w;
    w.addObject(1, "<< /Type /Catalog /Pages 2 0 R >>");
    w.addObject(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    w.addObject(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << " + strResources +
                       " >> /Contents 4 0 R " + strPageExtra + " >>");
    w.addStream(4, "", strContent);
    w.addObject(5, "<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+Rectangle /FirstChar 32 /LastChar 126 "
                   "/Widths " + letterfix::widthsArray() + " /Encoding /WinAnsiEncoding /FontDescriptor 7 0 R >>");
    w.addObject(7, "<< /Type /FontDescriptor /FontName /ABCDEF+Rectangle /Flags 32 /FontBBox [0 0 500 750] "
                   "/ItalicAngle 0 /Ascent 750 /Descent 0 /CapHeight 750 /StemV 80 /FontFile2 8 0 R >>");
    w.addStream(8, "/Length1 " + std::to_string(s_font.size()), s_font);
    for (const PD_FIXTURE_OBJECT& o : objects) {
        if (o.bStream)
            w.addStream(o.nNum, o.strDict, o.strData);
        else
            w.addObject(o.nNum, o.strDict);
    }
    w.setTrailer("/Root 1 0 R");
    return w.build();
}

// The page content that shows a string with F1 at a point.
inline std::string showAt(const std::string& strText, double x, double y, int nSize = 12)
{
    return "BT /F1 " + std::to_string(nSize) + " Tf " + std::to_string(x) + " " + std::to_string(y) + " Td (" +
           strText + ") Tj ET ";
}

// A form with its own resources paints "AB".
inline std::string formWithOwnResources()
{
    return formPage("/XObject << /Fm 20 0 R >>", "/Fm Do",
                    {form(20, "/BBox [0 0 612 792] /Resources << " + std::string(FONT_F1) + " >>",
                          showAt("AB", 72, 700))});
}

// A form without resources uses the page's: the font selected on the page
// carries into the form; what the form sets (render mode 3, invisible) does
// not come back out, so the C shown after it is visible.
inline std::string formWithPageResources()
{
    return formPage(std::string(FONT_F1) + " /XObject << /Fm 20 0 R >>",
                    "BT /F1 12 Tf ET /Fm Do BT 72 600 Td (C) Tj ET",
                    {form(20, "/BBox [0 0 612 792]", "BT 72 700 Td (AB) Tj 3 Tr ET")});
}

// A form scaled by its Matrix, painted at the page's CTM and once more moved
// by a cm: its A at (30, 40) size 6 lands at (70, 100) and (170, 100) size 12.
inline std::string scaledForm()
{
    return formPage("/XObject << /Fm 20 0 R >>", "/Fm Do q 1 0 0 1 100 0 cm /Fm Do Q",
                    {form(20, "/Matrix [2 0 0 2 10 20] /BBox [0 0 612 792] /Resources << " + std::string(FONT_F1) +
                                  " >>",
                          showAt("A", 30, 40, 6))});
}

// A form turned a quarter by its Matrix, painting a string and an image: both
// land turned, the text running upward on the page.
inline std::string rotatedForm()
{
    return formPage("/XObject << /Fm 20 0 R >>", "/Fm Do",
                    {form(20, "/Matrix [0 1 -1 0 300 100] /BBox [0 0 200 200] /Resources << " +
                                  std::string(FONT_F1) + " /XObject << /Im 21 0 R >> >>",
                          showAt("A", 10, 10) + "q 100 0 0 50 0 0 cm /Im Do Q"),
                     stream(21, "/Type /XObject /Subtype /Image /Width 10 /Height 5 /BitsPerComponent 8",
                            "0123456789")});
}

// Forms inside forms: Fm1 moves right by 100, Fm2 (without resources: it
// uses Fm1's) down by 100, so its A at (72, 700) lands at (172, 600).
inline std::string nestedForms()
{
    return formPage("/XObject << /Fm1 20 0 R >>", "/Fm1 Do",
                    {form(20, "/Matrix [1 0 0 1 100 0] /BBox [0 0 612 792] /Resources << " +
                                  std::string(FONT_F1) + " /XObject << /Fm2 21 0 R >> >>",
                          "/Fm2 Do"),
                     form(21, "/Matrix [1 0 0 1 0 -100] /BBox [-100 -100 612 792]", showAt("A", 72, 700))});
}

// A form that paints itself, then a cycle through two forms; the page goes
// on after both: A once, B and C once, then D.
inline std::string selfPaintingForms()
{
    std::string strResources = "/Resources << " + std::string(FONT_F1) +
                               " /XObject << /Fm1 20 0 R /Fm2 21 0 R /Fm3 22 0 R >> >> /BBox [0 0 612 792]";
    return formPage(std::string(FONT_F1) + " /XObject << /Fm1 20 0 R /Fm2 21 0 R >>",
                    "/Fm1 Do /Fm2 Do " + showAt("D", 72, 400),
                    {form(20, strResources, showAt("A", 72, 700) + "/Fm1 Do"),
                     form(21, strResources, showAt("B", 72, 600) + "/Fm3 Do"),
                     form(22, strResources, showAt("C", 72, 500) + "/Fm2 Do")});
}

// A form that restores more than it saves and saves without restoring:
// neither reaches the page's states. Its A lands at (172, 700), moved by the
// page's cm; the page's B after it at (172, 600); its C after the page's Q
// at (72, 500).
inline std::string unbalancedForm()
{
    return formPage(std::string(FONT_F1) + " /XObject << /Fm 20 0 R >>",
                    "q 1 0 0 1 100 0 cm /Fm Do " + showAt("B", 72, 600) + "Q " + showAt("C", 72, 500),
                    {form(20, "/BBox [-100 0 612 792]", "Q Q " + showAt("A", 72, 700) + "q 2 0 0 2 0 0 cm")});
}

// A chain of 40 forms, each showing an A one line lower and painting the
// next: only 32 levels are painted.
inline std::string deepForms()
{
    std::vector<PD_FIXTURE_OBJECT> forms;
    for (uint32_t k = 0; k < 40; ++k)
        forms.push_back(form(20 + k,
                             "/BBox [0 0 612 792] /Resources << " + std::string(FONT_F1) + " /XObject << /Fm " +
                                 std::to_string(21 + k) + " 0 R >> >>",
                             showAt("A", 72, 760 - 18.0 * k) + "/Fm Do"));
    return formPage("/XObject << /Fm 20 0 R >>", "/Fm Do", forms);
}

// A form whose BBox [0 0 100 100] (moved to (100, 100) by its Matrix) holds
// the A wholly, the C in part and the B not at all.
inline std::string clippedForm()
{
    return formPage("/XObject << /Fm 20 0 R >>", "/Fm Do",
                    {form(20, "/Matrix [1 0 0 1 100 100] /BBox [0 0 100 100] /Resources << " +
                                  std::string(FONT_F1) + " >>",
                          showAt("A", 10, 10, 10) + showAt("B", 200, 10, 10) + showAt("C", 97, 10, 10))});
}

// Annotations: a widget whose normal appearance is a dictionary of states
// (AS names Off), a free-text note with one appearance, a hidden one, a
// no-view one, a Popup and one without an appearance; the page's own text
// comes first.
inline std::string annotatedPage()
{
    return formPage(FONT_F1, showAt("P", 72, 700),
                    {object(20, "<< /Type /Annot /Subtype /Widget /Rect [100 100 200 120] /F 4 "
                                "/AP << /N << /On 30 0 R /Off 31 0 R >> >> /AS /Off >>"),
                     object(21, "<< /Type /Annot /Subtype /FreeText /Rect [300 300 400 320] /AP << /N 32 0 R >> >>"),
                     object(22, "<< /Type /Annot /Subtype /FreeText /F 2 /Rect [300 400 400 420] /AP << /N 33 0 R >> >>"),
                     object(23, "<< /Type /Annot /Subtype /FreeText /F 32 /Rect [300 400 400 420] /AP << /N 33 0 R >> >>"),
                     object(24, "<< /Type /Annot /Subtype /Popup /Rect [300 400 400 420] /AP << /N 33 0 R >> >>"),
                     object(25, "<< /Type /Annot /Subtype /Text /Rect [300 400 400 420] >>"),
                     stream(30, "/BBox [0 0 100 20]", showAt("X", 2, 5, 10)),
                     stream(31, "/BBox [0 0 100 20]", showAt("O", 2, 5, 10)),
                     // Half the size of its Rect: drawn twice as large.
                     form(32, "/BBox [0 0 50 10] /Resources << " + std::string(FONT_F1) + " >>",
                          showAt("N", 2, 3, 5)),
                     form(33, "/BBox [0 0 100 20]", showAt("H", 2, 5, 10))},
                    "/Annots [20 0 R 21 0 R 22 0 R 23 0 R 24 0 R 25 0 R]");
}

// A Type 3 font (F3) whose glyph A paints a form that draws a line from
// (0, 0) to (500, 700), moved right by 100 by the form's Matrix; its twin
// F4 draws the moved line itself. Both show an A at (72, 700).
inline std::string type3GlyphPaintingAForm()
{
    std::string strType3 = "/Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] "
                           "/FirstChar 65 /LastChar 65 /Widths [1000] /Encoding << /Differences [65 /A] >> ";
    return formPage("/Font << /F3 20 0 R /F4 21 0 R >>", "BT /F3 10 Tf 72 700 Td (A) Tj ET BT /F4 10 Tf 72 700 Td (A) Tj ET",
                    {object(20, "<< " + strType3 + "/CharProcs << /A 30 0 R >> /Resources << /XObject << /G 31 0 R >> >> >>"),
                     object(21, "<< " + strType3 + "/CharProcs << /A 32 0 R >> >>"),
                     stream(30, "", "1000 0 d0 /G Do"),
                     form(31, "/Matrix [1 0 0 1 100 0] /BBox [0 0 1000 1000]", "0 0 m 500 700 l S"),
                     stream(32, "", "1000 0 d0 100 0 m 600 700 l S")});
}

// Two Type 3 fonts as a TeX bitmap font converts them: FontMatrix the
// identity, text flipped by the text matrix. In F5 the glyph of code 0 is an
// image mask (CCITT coded, zero advance) and code 2 an inkless spacer that
// carries the advance; F6 draws the mask's rectangle as a path. Both show
// codes 0 and 2 at the same place.
inline std::string type3ImageMaskGlyphs()
{
    std::string strFont = "/Type /Font /Subtype /Type3 /FontBBox [0 -56 79 95] /FontMatrix [1 0 0 1 0 0] "
                          "/FirstChar 0 /LastChar 2 /Widths [0 0 74] /Encoding << /Differences [0 /g0 /g1 /g2] >> ";
    // 42 x 65 white rows in CCITT group 4 (a vertical-0 code each), then the
    // end of the block; no byte pair in it reads as a keyword.
    std::string strFax(8, '\xFF');
    strFax += std::string("\x80\x01\x00\x10", 4);
    std::string strMask = "0 0 0 2 42 67 d1 42 0 0 65 0 2 cm BI /IM true /W 42 /H 65 /BPC 1 /F /CCF "
                          "/DP << /K -1 /Columns 42 /BlackIs1 true >> ID " + strFax + " EI";
    std::string strShow = "BT /F5 1 Tf 0.12 0 0 -0.12 153.84 641.76 Tm <0002> Tj ET "
                          "BT /F6 1 Tf 0.12 0 0 -0.12 153.84 641.76 Tm <0002> Tj ET";
    return formPage("/Font << /F5 20 0 R /F6 21 0 R >>", "0.12 0 0 0.12 0 0 cm 8.33333 0 0 8.33333 0 0 cm " + strShow,
                    {object(20, "<< " + strFont + "/CharProcs << /g0 30 0 R /g2 32 0 R >> >>"),
                     object(21, "<< " + strFont + "/CharProcs << /g0 31 0 R /g2 32 0 R >> >>"),
                     stream(30, "", strMask),
                     stream(31, "", "0 0 0 2 42 67 d1 0 2 m 42 2 l 42 67 l 0 67 l h f"),
                     stream(32, "", "74 0 0 0 0 0 d1")});
}

// Every fixture by name, for the fuzz seeds.
inline std::vector<std::pair<std::string, std::string>> allFormFixtures()
{
    return {{"form-own-resources", formWithOwnResources()}, {"form-page-resources", formWithPageResources()},
            {"form-scaled", scaledForm()},                  {"form-rotated", rotatedForm()},
            {"form-nested", nestedForms()},                 {"form-unbalanced", unbalancedForm()},
            {"form-self-painting", selfPaintingForms()},
            {"form-deep", deepForms()},                     {"form-clipped", clippedForm()},
            {"type3-image-mask", type3ImageMaskGlyphs()},
            {"form-annotations", annotatedPage()},          {"form-type3-glyph", type3GlyphPaintingAForm()}};
}

} // namespace formfix
