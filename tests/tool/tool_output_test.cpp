// The letters, text, fonts, match and svg commands of the velmor tool.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "content/letters_fixture.h"
#include "tool_runner.h"

#ifdef VELMOR_TOOL

namespace fs = std::filesystem;
using namespace letterfix;

namespace {

using toolrun::PD_TOOL_RUN;

// Built on getline, so a trailing separator adds no empty last part: "a\nb\n" gives two lines, not
// three. Empty fields in the middle are kept, but an empty last field is dropped, so the checks
// for 16 columns also need the last column to be filled. An empty input gives an empty vector.
std::vector<std::string> split(const std::string& s, char sep)
{
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(s);
    while (std::getline(in, part, sep))
        parts.push_back(part);
    return parts;
}

// Each test gets its own folder holding doc.pdf, runs the tool on it as a separate process and
// compares exit code, stdout and stderr. The expected counts in the tests all follow from the one
// page written in SetUp: A, B, C and a ligature that comes out as two letters, so changing that
// page changes them.
class ToolOutput : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test processes running side by side apart. Tests within one process
        // share the path, so each relies on TearDown having emptied it.
        m_dir = fs::temp_directory_path() / ("velmor-letters-" + std::to_string(::getpid()));
        fs::create_directories(m_dir);
        // Two lines, a word gap, a ligature split from a ToUnicode entry.
        PageSpec spec("BT /F1 12 Tf 73 700 Td (AB) Tj ( ) Tj (C) Tj 0 -20 Td (D) Tj ET");
        // Code 44 is the D of the second line. It maps to U+FB01, the fi ligature, which the tool
        // reports as the two letters f and i.
        spec.strToUnicode = toUnicodeCMap("1 beginbfchar <44> <FB01> endbfchar");
        // The unnamed stream is closed at the end of this statement, so the file is complete
        // before the tool opens it. Binary mode keeps the bytes, and with them the offsets stored
        // in a PDF, unchanged.
        std::ofstream(m_dir / "doc.pdf", std::ios::binary) << onePage(spec);
    }
    void TearDown() override
    {
        // With an error code remove_all reports a failed removal instead of throwing, so a
        // leftover folder does not fail the test.
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }
    PD_TOOL_RUN run(const std::string& strArgs) { return toolrun::runTool(m_dir, strArgs); }
    // The quotes keep a folder name with spaces as one argument.
    std::string doc() { return "'" + (m_dir / "doc.pdf").string() + "'"; }
    fs::path m_dir;
};

TEST_F(ToolOutput, LettersAsTsv)
{
    PD_TOOL_RUN r = run("letters " + doc());
    ASSERT_EQ(r.nExit, 0) << r.strErr;
    std::vector<std::string> lines = split(r.strOut, '\n');
    ASSERT_EQ(lines.size(), 6u); // header, A B C, two pieces of the ligature
    EXPECT_EQ(lines[0], "page\tleft\ttop\twidth\theight\tbaseline\tspaces\tcode\tunicode\tchar\tfont\tligature\t"
                        "slanted\tsize\tline_end\tspace_after");
    // B is followed by a space; C ends the first line.
    std::vector<std::string> b = split(lines[2], '\t');
    ASSERT_EQ(b.size(), 16u);
    EXPECT_EQ(b[0], "1");
    // Page points to pixels at 300 dpi, cut to a whole number: B starts at 73 plus the 7.2 points
    // that A advances, and 80.2 * 300 / 72 = 334.17 gives 334.
    EXPECT_EQ(b[1], std::to_string(int((73 + 7.2) * 300 / 72)));
    EXPECT_EQ(b[7], "2042");
    EXPECT_EQ(b[8], "0042");
    EXPECT_EQ(b[9], "B");
    EXPECT_EQ(b[13], "12");
    EXPECT_EQ(b[15], "1");
    std::vector<std::string> c = split(lines[3], '\t');
    EXPECT_EQ(c[9], "C");
    EXPECT_EQ(c[14], "1");
    // The ligature's pieces: f (carrying U+FB01) and i.
    std::vector<std::string> f = split(lines[4], '\t'), i = split(lines[5], '\t');
    // The code column names the piece itself (66 is f), while the unicode column holds the whole
    // ligature. The second piece has 0000 and no ligature flag, so U+FB01 appears once for the
    // pair.
    EXPECT_EQ(f[7], "2066");
    EXPECT_EQ(f[8], "FB01");
    EXPECT_EQ(f[9], "f");
    EXPECT_EQ(f[11], "1");
    EXPECT_EQ(i[8], "0000");
    EXPECT_EQ(i[9], "i");
    EXPECT_EQ(i[11], "0");
}

// The TSV rows are written without printf; the JSON rows with it. Over values
// of one to five digits (a page of 3000 points is 12,500 pixels wide) both
// must say the same.
TEST_F(ToolOutput, TsvAndJsonRowsAgreeForEveryNumberWidth)
{
    std::string strContent = "BT ";
    const int anX[] = {0, 1, 2, 10, 24, 100, 239, 1000, 2399, 2500, 2990};
    const int anSize[] = {1, 9, 10, 99, 100, 150};
    // Tm sets an absolute position, so no row depends on the one before. The baselines fall from
    // 2900 to 400 in steps of 250 and the six sizes repeat. The x values sit around changes of
    // digit count: 239 points is pixel 995, 1000 is 4166, 2399 is 9995 and 2500 is 10416.
    for (size_t k = 0; k < sizeof anX / sizeof anX[0]; ++k)
        strContent += "/F1 " + std::to_string(anSize[k % 6]) + " Tf 1 0 0 1 " + std::to_string(anX[k]) + " " +
                      std::to_string(2900 - 250 * int(k)) + " Tm (AB) Tj ";
    PageSpec spec(strContent + "ET");
    spec.strMediaBox = "[0 0 3000 3000]";
    std::ofstream(m_dir / "wide.pdf", std::ios::binary) << onePage(spec);
    std::string strDoc = "'" + (m_dir / "wide.pdf").string() + "'";
    PD_TOOL_RUN tsv = run("letters " + strDoc);
    PD_TOOL_RUN json = run("letters " + strDoc + " --format json");
    ASSERT_EQ(tsv.nExit, 0) << tsv.strErr;
    ASSERT_EQ(json.nExit, 0) << json.strErr;
    std::vector<std::string> rows = split(tsv.strOut, '\n');
    ASSERT_GT(rows.size(), 10u);
    const char* const aszKeys[] = {"page", "left", "top", "width", "height", "baseline", "spaces", "code",
                                   "unicode", "char", "font", "ligature", "slanted", "size", "line_end",
                                   "space_after"};
    // One page: its number is the page object's, the other fields each letter's.
    ASSERT_EQ(json.strOut.find("\"page\": 1,"), json.strOut.find("\"page\""));
    // Starting at the letters array skips the fields of the page object.
    size_t nAt = json.strOut.find("\"letters\"");
    ASSERT_NE(nAt, std::string::npos);
    bool bWide = false;
    for (size_t r = 1; r < rows.size(); ++r) {
        std::vector<std::string> fields = split(rows[r], '\t');
        ASSERT_EQ(fields.size(), 16u) << rows[r];
        EXPECT_EQ(fields[0], "1");
        bWide = bWide || fields[1].size() == 5;
        // The search position only moves forward, through all letters, so this also requires the
        // JSON keys to come in the order of the TSV columns. Column 0, the page, is left out
        // because the letters do not repeat it.
        for (size_t k = 1; k < 16; ++k) {
            std::string strKey = std::string("\"") + aszKeys[k] + "\": ";
            nAt = json.strOut.find(strKey, nAt);
            ASSERT_NE(nAt, std::string::npos) << aszKeys[k];
            nAt += strKey.size();
            // A value ends at the next comma or brace. That is enough here because the page shows
            // only A and B; a letter that is itself a comma or brace would be cut short.
            size_t nEnd = json.strOut.find_first_of(",}", nAt);
            std::string strValue = json.strOut.substr(nAt, nEnd - nAt);
            // Strings lose their quotes, so "0042" in the JSON compares equal to 0042 in the TSV.
            if (!strValue.empty() && strValue.front() == '"')
                strValue = strValue.substr(1, strValue.size() - 2);
            EXPECT_EQ(fields[k], strValue) << "row " << r << " " << aszKeys[k];
        }
    }
    EXPECT_TRUE(bWide); // some left edge has five digits
}

TEST_F(ToolOutput, LettersAsJson)
{
    PD_TOOL_RUN r = run("letters " + doc() + " --format json");
    ASSERT_EQ(r.nExit, 0) << r.strErr;
    // One object: the file, its pages with their size and rotation, each
    // page's letters.
    EXPECT_EQ(r.strOut.rfind("{\"file\": \"" + (m_dir / "doc.pdf").string() + "\", \"pages\": [\n  {\"page\": 1, "
                             "\"width_pt\": 612, \"height_pt\": 792, \"width_px\": 2550, \"height_px\": 3300, "
                             "\"rotation\": 0, \"letters\": [\n    {\"left\": ",
                             0),
              0u)
        << r.strOut;
    // The last ten characters close the last letter, the letters array with its page, and the
    // pages array with the whole object.
    EXPECT_EQ(r.strOut.substr(r.strOut.size() - 10), "}\n  ]}\n]}\n");
    EXPECT_NE(r.strOut.find("\"char\": \"A\""), std::string::npos);
    EXPECT_NE(r.strOut.find("\"unicode\": \"FB01\""), std::string::npos);
    size_t nObjects = 0;
    for (size_t p = r.strOut.find("\"left\""); p != std::string::npos; p = r.strOut.find("\"left\"", p + 1))
        ++nObjects;
    // A, B, C, f and i; the space is no letter of its own.
    EXPECT_EQ(nObjects, 5u);
}

TEST_F(ToolOutput, Text)
{
    PD_TOOL_RUN r = run("text " + doc());
    ASSERT_EQ(r.nExit, 0) << r.strErr;
    // The space after B is written out, the ligature is spelled as its two letters, each line ends
    // with a newline and the page with a form feed.
    EXPECT_EQ(r.strOut, "AB C\nfi\n\f");
}

TEST_F(ToolOutput, FontsAfterThePages)
{
    PD_TOOL_RUN r = run("fonts " + doc());
    ASSERT_EQ(r.nExit, 0) << r.strErr;
    std::vector<std::string> lines = split(r.strOut, '\n');
    ASSERT_EQ(lines.size(), 3u);
    // The columns of before, then the PDF font's own name and kind.
    EXPECT_EQ(lines[0], "index\tname\tscale_x\tscale_y\tbold\titalic\tserif\tpdf_name\tkind");
    std::vector<std::string> font = split(lines[1], '\t');
    ASSERT_EQ(font.size(), 9u);
    EXPECT_EQ(font[0], "0");
    // The matched family depends on the fonts installed on the machine, so only its presence is
    // checked.
    EXPECT_FALSE(font[1].empty());
    EXPECT_EQ(font[7], "ABCDEF+Rectangle");
    EXPECT_EQ(font[8], "TrueType");
    EXPECT_EQ(lines[2], "undecodable: no");

    PD_TOOL_RUN json = run("fonts " + doc() + " --format json");
    ASSERT_EQ(json.nExit, 0);
    // The values come from the TSV row above, so the two formats must agree whatever family was
    // matched. The JSON puts pdf_name and kind right after the name, where the TSV has them last.
    EXPECT_EQ(json.strOut.rfind("{\"file\": \"" + (m_dir / "doc.pdf").string() + "\", \"fonts\": [\n  {\"index\": 0, "
                                "\"name\": \"" + font[1] + "\", \"pdf_name\": \"ABCDEF+Rectangle\", \"kind\": \"TrueType\", "
                                "\"scale_x\": " + font[2] + ", \"scale_y\": " + font[3] + ", \"bold\": " + font[4] +
                                ", \"italic\": " + font[5] + ", \"serif\": " + font[6] + "}\n], \"undecodable\": false}\n",
                                0),
              0u)
        << json.strOut;
}

TEST_F(ToolOutput, Match)
{
    PD_TOOL_RUN r = run("match " + doc() + " ABCDEF+Rectangle");
    ASSERT_EQ(r.nExit, 0) << r.strErr;
    std::vector<std::string> lines = split(r.strOut, '\n');
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].rfind("path: /", 0), 0u) << lines[0];
    // Six characters, "path: ", are dropped. The tool has already exited, so the file it names
    // must outlive the run.
    EXPECT_TRUE(fs::exists(lines[0].substr(6)));
    EXPECT_EQ(lines[1], "scale_x: 1");
    EXPECT_EQ(lines[2], "scale_y: 1");
    EXPECT_EQ(lines[3], "program: 1"); // embedded

    // The installed family the font was matched to names it too.
    std::vector<std::string> font = split(split(run("fonts " + doc()).strOut, '\n')[1], '\t');
    PD_TOOL_RUN family = run("match " + doc() + " '" + font[1] + "'");
    EXPECT_EQ(family.nExit, 0) << family.strErr;
    EXPECT_EQ(family.strOut, r.strOut);

    PD_TOOL_RUN unknown = run("match " + doc() + " Rectangle"); // the prefix is part of the name
    EXPECT_EQ(unknown.nExit, 1);
    // A failed match leaves stdout empty; the reason goes to stderr alone.
    EXPECT_EQ(unknown.strOut, "");
    EXPECT_EQ(unknown.strErr, "velmor: " + (m_dir / "doc.pdf").string() +
                                  ": no font of the document is named Rectangle (status 524)\n");
}

TEST_F(ToolOutput, SvgDrawsTheLettersOverThePage)
{
    fs::path out = m_dir / "page.svg";
    PD_TOOL_RUN r = run("svg " + doc() + " --page 1 -o '" + out.string() + "'");
    ASSERT_EQ(r.nExit, 0) << r.strErr;
    std::string svg = toolrun::slurp(out);
    EXPECT_NE(svg.find("width=\"2550\" height=\"3300\""), std::string::npos);
    EXPECT_NE(svg.find("fill=\"white\""), std::string::npos);
    size_t nBoxes = 0, nLines = 0;
    // One red box and one line for each of the five letters, so both pieces of the ligature get
    // their own.
    for (size_t p = svg.find("stroke=\"red\""); p != std::string::npos; p = svg.find("stroke=\"red\"", p + 1))
        ++nBoxes;
    for (size_t p = svg.find("<line"); p != std::string::npos; p = svg.find("<line", p + 1))
        ++nLines;
    EXPECT_EQ(nBoxes, 5u);
    EXPECT_EQ(nLines, 5u);
    EXPECT_NE(svg.find(">A</text>"), std::string::npos);
}

TEST_F(ToolOutput, UsageAndFileErrors)
{
    // Exit code 2 is for a command line that is wrong in itself: a missing argument, a format the
    // command does not take, or page 0, as pages count from 1. Exit code 1 is for a well-formed
    // command that fails on the file, such as a page or a file that does not exist.
    struct Case {
        const char* szArgs;
        int nExit;
    } cases[] = {
        {"letters", 2},
        {"letters DOC --format xml", 2},
        {"letters DOC --pages 2", 1}, // no such page: not a usage error
        {"letters DOC --pages 0-1", 2},
        {"text DOC --format tsv", 2},
        {"svg DOC", 2},
        {"match DOC", 2},
        {"letters /nonexistent/file.pdf", 1},
    };
    for (const Case& c : cases) {
        std::string strArgs = c.szArgs;
        // DOC stands for the quoted path, which is known only at run time.
        size_t p = strArgs.find("DOC");
        if (p != std::string::npos)
            strArgs.replace(p, 3, doc());
        PD_TOOL_RUN r = run(strArgs);
        EXPECT_EQ(r.nExit, c.nExit) << c.szArgs;
        // Every case here expects a failure, so stdout must be empty each time.
        EXPECT_TRUE(r.strOut.empty() || c.nExit == 0) << c.szArgs;
        EXPECT_EQ(r.strErr.rfind("velmor: ", 0), 0u) << c.szArgs;
    }
}

} // namespace

#endif
