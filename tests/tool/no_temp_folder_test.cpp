// Without a writable temporary folder the embedded font programs are read
// from memory: every letter stays, as with the folder.
#include <gtest/gtest.h>

#include <string>

#include "fonts/composite_fixtures.h"
#include "fonts/font_fixtures.h"
#include "pd_pdf_writer.h"
#include "pd_temp_dir.h"
#include "tool_runner.h"

#ifdef VELMOR_TOOL

TEST(NoTemporaryFolder, EmbeddedProgramsAreReadFromMemory)
{
    std::string strSans = fontfix::liberation("LiberationSans-Regular.ttf");
    if (strSans.empty())
        GTEST_SKIP() << "no Liberation fonts";
    PD_TEMP_DIR dir("velmor-no-temp");
    ASSERT_TRUE(dir.ok());
    // An embedded simple TrueType font and an embedded CIDFontType2 font.
    PD_PDF_WRITER simple;
    fontfix::addShowingPage(simple, "/F1 10 0 R", "BT /F1 12 Tf 72 700 Td (Hello) Tj ET");
    simple.addObject(10, "<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+LiberationSans /FontDescriptor 11 0 R >>");
    simple.addObject(11, "<< /Type /FontDescriptor /FontName /ABCDEF+LiberationSans /Flags 32 /FontFile2 12 0 R >>");
    simple.addStream(12, "", strSans);
    PD_PDF_WRITER composite;
    fontfix::addShowingPage(composite, "/F1 10 0 R", "BT /F1 12 Tf 72 700 Td <002B00480044> Tj ET");
    compfix::CompositeSpec spec;
    spec.strProgram = strSans;
    compfix::addComposite(composite, spec);
    for (const std::string& strFile : {dir.write("simple.pdf", simple.build()), dir.write("composite.pdf", composite.build())}) {
        SCOPED_TRACE(strFile);
        toolrun::PD_TOOL_RUN withFolder = toolrun::runTool(dir.path(), "letters " + toolrun::shellQuoted(strFile));
        ASSERT_EQ(0, withFolder.nExit) << withFolder.strErr;
        ASSERT_GT(withFolder.strOut.size(), 200u);
        // /proc takes no folder, not even the superuser's.
        toolrun::PD_TOOL_RUN without =
            toolrun::runTool(dir.path(), "letters " + toolrun::shellQuoted(strFile), "/dev/null", "TMPDIR=/proc");
        EXPECT_EQ(0, without.nExit) << without.strErr;
        EXPECT_EQ(withFolder.strOut, without.strOut);
    }
}

#endif
