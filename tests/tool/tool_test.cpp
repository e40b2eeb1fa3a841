#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/pd_platform.h"
#include "support/pd_pdf_writer.h"
#include "tool_runner.h"

namespace fs = std::filesystem;

namespace {

using toolrun::PD_TOOL_RUN;
using toolrun::shellQuoted;

class ToolTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string strTemplate = (fs::temp_directory_path() / "velmor-tool-XXXXXX").string();
        ASSERT_TRUE(makePrivateDirectory(&strTemplate[0]));
        m_dir = strTemplate;
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }
    // Runs the tool with arguments (already quoted for the shell).
    PD_TOOL_RUN run(const std::string& strArgs) { return toolrun::runTool(m_dir, strArgs); }
    fs::path m_dir;
};

std::string onePagePdf()
{
    PD_PDF_WRITER w;
    w.addObject(1, "<< /Type /Catalog /Pages 2 0 R >>");
    w.addObject(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    w.addObject(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>");
    w.setTrailer("/Root 1 0 R");
    return w.build();
}

} // namespace

TEST_F(ToolTest, UsageErrorsExitTwo)
{
    for (const char* szArgs : {"", "frobnicate", "--fonts-dir", "--bogus info x", "info", "info a b",
                               "installed-fonts extra"}) {
        PD_TOOL_RUN r = run(szArgs);
        EXPECT_EQ(r.nExit, 2) << szArgs;
        EXPECT_EQ(r.strErr.rfind("velmor: ", 0), 0u) << szArgs;
        EXPECT_NE(r.strErr.find("usage: velmor"), std::string::npos) << szArgs;
    }
    PD_TOOL_RUN help = run("--help");
    EXPECT_EQ(help.nExit, 0);
    EXPECT_NE(help.strOut.find("installed-fonts"), std::string::npos);
}

TEST_F(ToolTest, InfoOnAPdfAndOnOtherFiles)
{
    fs::path pdf = m_dir / "one.pdf";
    std::ofstream(pdf, std::ios::binary) << onePagePdf();
    PD_TOOL_RUN r = run("info " + shellQuoted(pdf));
    EXPECT_EQ(r.nExit, 0) << r.strErr;
    EXPECT_EQ(r.strOut.rfind("pdf: yes\n", 0), 0u) << r.strOut;

    fs::path text = m_dir / "note.txt";
    std::ofstream(text) << "hello\n";
    r = run("info " + shellQuoted(text));
    EXPECT_EQ(r.strOut.rfind("pdf: no\n", 0), 0u) << r.strOut;

    fs::path missing = m_dir / "missing.pdf";
    r = run("info " + shellQuoted(missing));
    EXPECT_EQ(r.nExit, 1);
    EXPECT_EQ(r.strOut, "");
    EXPECT_EQ(r.strErr,
              "velmor: " + missing.string() + ": no such file (No such file or directory) (status 524)\n");
}

TEST_F(ToolTest, InstalledFontsFromTheGivenDirectory)
{
    const char* szSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    if (!fs::exists(szSans))
        GTEST_SKIP() << "DejaVu fonts are not installed";
    fs::path fonts = m_dir / "fonts";
    fs::create_directories(fonts / "sub");
    fs::copy_file(szSans, fonts / "sub" / "Sans.ttf");
    std::ofstream(fonts / "broken.ttf") << "not a font";
    PD_TOOL_RUN r = run("--fonts-dir " + shellQuoted(fonts) + " installed-fonts");
    EXPECT_EQ(r.nExit, 0) << r.strErr;
    EXPECT_EQ(r.strOut, "index\tusable\tfamily\tpostscript_name\tbold\titalic\tserif\tfile\n"
                        "0\tno\t\t\t0\t0\t0\tbroken.ttf\n"
                        "1\tyes\tDejaVu Sans\tDejaVuSans\t0\t0\t0\tsub/Sans.ttf\n");

    fs::path empty = m_dir / "empty";
    fs::create_directories(empty);
    r = run("--fonts-dir " + shellQuoted(empty) + " installed-fonts");
    EXPECT_EQ(r.nExit, 1);
    EXPECT_EQ(r.strErr, "velmor: " + empty.string() + "/: no usable TrueType font (status 514)\n");
}
