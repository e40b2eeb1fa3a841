#pragma once
// PDF files the document tests open, built with the test PDF writer. The fuzz
// target's seed corpus is made from the same list.

#include <string>
#include <utility>
#include <vector>

#include "support/pd_pdf_writer.h"

namespace pd_fixtures {

// Catalog 1, root node 2, pages 3.. each with a marker in its MediaBox width.
inline std::string flatDocument(int nPages)
{
    PD_PDF_WRITER w;
    w.addObject(1, "<< /Type /Catalog /Pages 2 0 R >>");
    std::string strKids;
    for (int i = 0; i < nPages; ++i)
        strKids += std::to_string(3 + i) + " 0 R ";
    w.addObject(2, "<< /Type /Pages /Kids [" + strKids + "] /Count " + std::to_string(nPages) + " >>");
    for (int i = 0; i < nPages; ++i)
        w.addObject(3 + i, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(100 + i) +
                               " 792] /Contents " + std::to_string(100 + i) + " 0 R >>");
    for (int i = 0; i < nPages; ++i)
        w.addStream(100 + i, "", "BT /F1 12 Tf 72 720 Td (Page) Tj ET\n");
    w.setTrailer("/Root 1 0 R");
    return w.build();
}

// Root [node(2 pages), page, node(page, node(2 pages))]: 6 pages, marked
// 100..105 in document order, with Resources and Rotate on inner nodes only.
inline std::string nestedDocument()
{
    PD_PDF_WRITER w;
    w.addObject(1, "<< /Type /Catalog /Pages 2 0 R >>");
    w.addObject(2, "<< /Type /Pages /Kids [10 0 R 22 0 R 11 0 R] /Count 6 "
                   "/Resources << /Font << /F1 30 0 R >> >> /Rotate 90 >>");
    w.addObject(10, "<< /Type /Pages /Parent 2 0 R /Kids [20 0 R 21 0 R] /Count 2 /Rotate 180 >>");
    w.addObject(11, "<< /Type /Pages /Parent 2 0 R /Kids [23 0 R 12 0 R] /Count 3 >>");
    w.addObject(12, "<< /Type /Pages /Parent 11 0 R /Kids [24 0 R 25 0 R] /Count 2 "
                    "/Resources << >> >>");
    const int aParents[6] = {10, 10, 2, 11, 12, 12};
    for (int i = 0; i < 6; ++i)
        w.addObject(20 + i, "<< /Type /Page /Parent " + std::to_string(aParents[i]) +
                                " 0 R /MediaBox [0 0 " + std::to_string(100 + i) + " 792] >>");
    w.addObject(30, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    w.setTrailer("/Root 1 0 R");
    return w.build();
}

// A page whose Parent chain comes back to itself, inside a valid tree.
inline std::string parentLoopDocument()
{
    PD_PDF_WRITER w;
    w.addObject(1, "<< /Type /Catalog /Pages 2 0 R >>");
    w.addObject(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /Parent 3 0 R >>");
    w.addObject(3, "<< /Type /Page /Parent 2 0 R >>");
    w.setTrailer("/Root 1 0 R");
    return w.build();
}

// Two nodes, each the other's only kid.
inline std::string kidsLoopDocument()
{
    PD_PDF_WRITER w;
    w.addObject(1, "<< /Type /Catalog /Pages 2 0 R >>");
    w.addObject(2, "<< /Type /Pages /Kids [3 0 R] /Count 5 >>");
    w.addObject(3, "<< /Type /Pages /Kids [2 0 R] /Count 5 >>");
    w.setTrailer("/Root 1 0 R");
    return w.build();
}

// A root that is its own only kid: a tree without pages, whatever "Count" says.
inline std::string selfKidDocument()
{
    PD_PDF_WRITER w;
    w.addObject(1, "<< /Type /Catalog /Pages 2 0 R >>");
    w.addObject(2, "<< /Type /Pages /Kids [2 0 R] /Count 5 >>");
    w.setTrailer("/Root 1 0 R");
    return w.build();
}

// A chain of nDepth nodes of one page each, the page at the bottom.
inline std::string deepDocument(int nDepth)
{
    PD_PDF_WRITER w;
    w.addObject(1, "<< /Type /Catalog /Pages 2 0 R >>");
    for (int i = 0; i < nDepth; ++i)
        w.addObject(2 + i, "<< /Type /Pages /Kids [" + std::to_string(3 + i) + " 0 R] /Count 1 >>");
    w.addObject(2 + nDepth, "<< /Type /Page >>");
    w.setTrailer("/Root 1 0 R");
    return w.build();
}

// A tree claiming nCount pages through kids shared between nodes: every level
// lists the next one twice, so a few objects "hold" 2^levels pages.
inline std::string sharedKidsDocument(int nLevels)
{
    PD_PDF_WRITER w;
    w.addObject(1, "<< /Type /Catalog /Pages 2 0 R >>");
    long long nCount = 1LL << nLevels;
    for (int i = 0; i < nLevels; ++i) {
        std::string strNext = std::to_string(3 + i) + " 0 R";
        w.addObject(2 + i, "<< /Type /Pages /Kids [" + strNext + " " + strNext + "] /Count " +
                               std::to_string(nCount >> i) + " >>");
    }
    w.addObject(2 + nLevels, "<< /Type /Page /Resources << /Font << /F1 99 0 R >> >> >>");
    w.addObject(99, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    w.setTrailer("/Root 1 0 R");
    return w.build();
}

inline std::string hugeCountDocument(const std::string& strCount)
{
    PD_PDF_WRITER w;
    w.addObject(1, "<< /Type /Catalog /Pages 2 0 R >>");
    w.addObject(2, "<< /Type /Pages /Kids [3 0 R] /Count " + strCount + " >>");
    w.addObject(3, "<< /Type /Page /Parent 2 0 R >>");
    w.setTrailer("/Root 1 0 R");
    return w.build();
}

// Objects and trailer intact, the tail ("startxref", its number, "%%EOF") cut.
inline std::string truncatedTailDocument()
{
    std::string strFile = flatDocument(2);
    return strFile.substr(0, strFile.rfind("startxref"));
}

// An Encrypt dictionary of a handler this library does not open (V 2).
inline std::string unsupportedEncryptionDocument()
{
    PD_PDF_WRITER w;
    w.addObject(1, "<< /Type /Catalog /Pages 2 0 R >>");
    w.addObject(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>");
    w.addObject(3, "<< /Type /Page /Parent 2 0 R >>");
    w.addObject(4, "<< /Type /Page /Parent 2 0 R >>");
    w.addObject(5, "<< /Filter /Standard /V 2 /R 3 /Length 128 /P -4 "
                   "/O <00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff> "
                   "/U <00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff> >>");
    w.setTrailer("/Root 1 0 R /Encrypt 5 0 R /ID [<0123456789abcdef> <0123456789abcdef>]");
    return w.build();
}

// Two pages of text in one non-embedded TrueType font, inherited from the root.
inline std::string textDocument()
{
    PD_PDF_WRITER w;
    w.addObject(1, "<< /Type /Catalog /Pages 2 0 R >>");
    w.addObject(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 612 792] "
                   "/Resources << /Font << /F1 5 0 R >> >> >>");
    w.addObject(3, "<< /Type /Page /Parent 2 0 R /Contents 6 0 R >>");
    w.addObject(4, "<< /Type /Page /Parent 2 0 R /Contents [7 0 R 8 0 R] >>");
    std::string strWidths;
    for (int c = 32; c <= 126; ++c)
        strWidths += "500 ";
    w.addObject(5, "<< /Type /Font /Subtype /TrueType /BaseFont /Arial /FirstChar 32 /LastChar 126 "
                   "/Widths [" + strWidths + "] /Encoding /WinAnsiEncoding >>");
    w.addStream(6, "", "BT /F1 12 Tf 72 720 Td (Hello world) Tj ET\n");
    w.addStream(7, "", "BT /F1 10 Tf 72 700 Td (abc) Tj\n");
    w.addStream(8, "", "0 -12 Td [(de) -300 (f)] TJ ET\n");
    w.setTrailer("/Root 1 0 R");
    return w.build();
}

// Every fixture under a short name (the fuzz seeds).
inline std::vector<std::pair<std::string, std::string>> allFixtures()
{
    std::vector<std::pair<std::string, std::string>> fixtures = {
        {"flat1", flatDocument(1)},
        {"flat3", flatDocument(3)},
        {"nested", nestedDocument()},
        {"parent-loop", parentLoopDocument()},
        {"kids-loop", kidsLoopDocument()},
        {"self-kid", selfKidDocument()},
        {"deep", deepDocument(20)},
        {"shared-kids", sharedKidsDocument(6)},
        {"huge-count", hugeCountDocument("2147483647")},
        {"truncated-tail", truncatedTailDocument()},
        {"encrypt-v2", unsupportedEncryptionDocument()},
        {"text", textDocument()},
    };
    return fixtures;
}

} // namespace pd_fixtures
