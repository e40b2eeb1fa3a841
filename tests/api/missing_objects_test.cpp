// A large file whose pages refer thousands of times to objects that are not in
// it: every lookup of a missing object may search the rest of the file, so the
// repeated ones must not each cost the size of the file again.
#include <gtest/gtest.h>

#include <string>

#include "support/pd_pdf_writer.h"
#include "velmor/kelvane.h"
#include "velmor/velmor.h"

namespace {

// nPages pages, each with its own font dictionary (loaded when the page's
// fonts are walked, so the file position goes back before the filler each
// time) naming nMissing fonts that do not exist and Helvetica as F0, and a
// content stream showing "Hi". The filler of nFiller bytes stands after them.
std::string fileWithMissingFonts(uint32_t nPages, uint32_t nMissing, size_t nFiller)
{
    PD_PDF_WRITER w;
    w.addObject(1, "<< /Type /Catalog /Pages 2 0 R >>");
    std::string strKids;
    for (uint32_t i = 0; i < nPages; ++i)
        strKids += std::to_string(100 + i) + " 0 R ";
    w.addObject(2, "<< /Type /Pages /Kids [" + strKids + "] /Count " + std::to_string(nPages) + " >>");
    w.addObject(3, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    w.addStream(4, "", "BT /F0 12 Tf 72 720 Td (Hi) Tj ET\n");
    std::string strMissing;
    for (uint32_t k = 0; k < nMissing; ++k)
        strMissing += "/F" + std::to_string(k + 1) + " " + std::to_string(900000 + k) + " 0 R ";
    for (uint32_t i = 0; i < nPages; ++i) {
        w.addObject(100 + i, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font " +
                                 std::to_string(20000 + i) + " 0 R >> /Contents 4 0 R >>");
        w.addObject(20000 + i, "<< /F0 3 0 R " + strMissing + ">>");
    }
    w.addRaw("%" + std::string(nFiller, 'x') + "\n");
    w.setTrailer("/Root 1 0 R");
    return w.build();
}

} // namespace

TEST(HostileInput, TwentyMegabytesWithFiveThousandReferencesToMissingObjects)
{
    PD_TEMP_PDF file(fileWithMissingFonts(500, 10, size_t(20) << 20));
    PdHandle hDoc = 0;
    ASSERT_EQ(PD_STATUS_OK, PdOpen(file.path(), &hDoc));
    uint32_t dwPages = 0;
    for (uint32_t i = 0; i < 500; i += 99) {
        PD_LETTER* pLetters = nullptr;
        uint32_t dwCount = 0;
        ASSERT_EQ(PD_STATUS_OK, PdGetLetters(hDoc, i, &pLetters, &dwCount)) << i;
        std::string strText;
        for (uint32_t k = 0; k < dwCount; ++k)
            strText += char(pLetters[k].wUnicode);
        EXPECT_EQ("Hi", strText) << i;
        ++dwPages;
    }
    EXPECT_EQ(6u, dwPages);
    EXPECT_EQ(PD_STATUS_OK, PdClose(hDoc));
}
