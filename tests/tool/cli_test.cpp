// The velmor tool as a command of a Linux system: its options, page lists,
// messages and exit statuses, the output file, standard input, write errors
// and signals.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "content/letters_fixture.h"
#include "doc/pd_doc_fixtures.h"
#include "pd_temp_dir.h"
#include "support/pd_pdf_writer.h"
#include "tool_runner.h"

#ifdef VELMOR_TOOL

namespace fs = std::filesystem;
using toolrun::PD_TOOL_RUN;
using toolrun::shellQuoted;

namespace {

// A document of three empty pages 100, 200 and 300 points wide, the second
// turned a quarter.
std::string threePages()
{
    // The PDF_WRITER objects are joined by number: the trailer's /Root names the catalog, which
    // names the page tree in object 2, which names the pages. Renumbering an object means changing
    // each reference to it.
    PD_PDF_WRITER w;
    w.addObject(1, "<< /Type /Catalog /Pages 2 0 R >>");
    // The order of /Kids sets the page numbers: object 3 is page 1, object 4 is page 2 and object
    // 5 is page 3. /Count has to agree with the list, and the error messages in PageLists repeat
    // that 3.
    w.addObject(2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>");
    w.addObject(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>");
    // /Rotate 90 swaps the displayed sides: the box is 200 wide and 100 high, and the tests expect
    // info to give 100 x 200 pt with rotation 90. A width and a height mixed up would pass unseen
    // on an unturned square page.
    w.addObject(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Rotate 90 >>");
    w.addObject(5, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 100] >>");
    w.setTrailer("/Root 1 0 R");
    return w.build();
}

// szContent is the raw content stream of the page, so a caller escapes parentheses and backslashes
// as a PDF string needs them, on top of the escapes of the C++ literal.
std::string textPage(const char* szContent)
{
    return letterfix::onePage(letterfix::PageSpec(szContent));
}

// Splits at newlines without keeping them. A newline at the very end adds no empty line, an empty
// line in the middle is kept, and an empty string gives an empty vector: "a\n\nb\n" gives "a", "",
// "b". Callers check the size before they index the result.
std::vector<std::string> linesOf(const std::string& s)
{
    std::vector<std::string> lines;
    size_t nAt = 0;
    while (nAt < s.size()) {
        size_t nEnd = s.find('\n', nAt);
        // A last line without a newline ends at the end of the string; nAt then becomes size + 1,
        // which ends the loop.
        if (nEnd == std::string::npos)
            nEnd = s.size();
        lines.push_back(s.substr(nAt, nEnd - nAt));
        nAt = nEnd + 1;
    }
    return lines;
}

// Gives each test two fresh folders and two documents. The documents and the outputs asked for lie
// in m_dir, while the tool's own temporary files go to m_tmp, so that a test can tell what the
// tool left behind from what it was told to write.
class Cli : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps GoogleTest from running the test body, so no test works
        // on a folder that could not be made.
        ASSERT_TRUE(m_dir.ok());
        ASSERT_TRUE(m_tmp.ok());
        m_strDoc = m_dir.write("doc.pdf", textPage("BT /F1 12 Tf 72 700 Td (AB) Tj ET"));
        m_strThree = m_dir.write("three.pdf", threePages());
    }
    // Runs the tool with its private folder in m_tmp.
    PD_TOOL_RUN run(const std::string& strArgs, const std::string& strInput = "/dev/null",
                    const std::string& strOutput = "")
    {
        // The fourth argument is shell text that stands before the tool's command. Tests that need
        // another prefix, such as a cd or setpriv, call runTool themselves and then have to set
        // TMPDIR in that prefix if they want m_tmp used.
        return toolrun::runTool(m_dir.path(), strArgs, strInput, "TMPDIR=" + shellQuoted(m_tmp.path()), strOutput);
    }
    // The arguments with DOC and THREE replaced by those documents.
    std::string args(std::string s) const
    {
        // The names are replaced wherever they stand in the text, even inside a longer word, so a
        // command line can't use DOC or THREE in another sense. The paths go in quoted for the
        // shell, while expected messages use the plain members.
        for (const auto& name : {std::make_pair(std::string("THREE"), m_strThree),
                                 std::make_pair(std::string("DOC"), m_strDoc)}) {
            // The search goes on one character into the path just put in. It ends because the
            // match is case-sensitive: "doc.pdf" and "three.pdf" don't contain the capital words,
            // and the folder's path must not either.
            for (size_t p = s.find(name.first); p != std::string::npos; p = s.find(name.first, p + 1))
                s.replace(p, name.first.size(), shellQuoted(name.second));
        }
        return s;
    }

    PD_TEMP_DIR m_dir{"velmor-cli"};
    // Kept apart from m_dir so that an empty listing after a run proves that the tool removed its
    // private folder; in m_dir the documents would be in the way.
    PD_TEMP_DIR m_tmp{"velmor-cli-tmp"}; // the tool's TMPDIR
    // Paths of the two documents, unquoted, in the form in which the tool repeats them in its
    // messages and its JSON.
    std::string m_strDoc, m_strThree;
};

// The commands that the general help must list. A new command added here also needs a row in the
// table of option names below, which is written out separately.
const char* const kCommands[] = {"info", "letters", "text", "fonts", "match", "svg", "installed-fonts"};

} // namespace

TEST_F(Cli, HelpForTheToolAndForEachCommand)
{
    for (const char* szHelp : {"--help", "-h"}) {
        PD_TOOL_RUN r = run(szHelp);
        EXPECT_EQ(r.nExit, 0);
        EXPECT_EQ(r.strErr, "");
        // rfind with position 0 can match only at the start, so the result is 0 when the output
        // begins with this text and npos otherwise. The same idiom serves as a "starts with" test
        // throughout these tests.
        EXPECT_EQ(r.strOut.rfind("usage: velmor [--fonts-dir DIR] [--password PW] [--ignore-permissions] COMMAND [OPTIONS] ARGS\n", 0), 0u) << r.strOut;
        // The newline, the two spaces and the space after the name tie the match to an entry of
        // the command list; a bare "text" or "info" could also turn up inside a description.
        for (const char* szCommand : kCommands)
            EXPECT_NE(r.strOut.find(std::string("\n  ") + szCommand + " "), std::string::npos) << szCommand;
        for (const char* szOption : {"--fonts-dir DIR", "--version", "-h, --help"})
            EXPECT_NE(r.strOut.find(szOption), std::string::npos) << szOption;
    }
    // Each command's help names its options; it wins over the other arguments.
    struct Case
    {
        const char* szCommand;
        std::vector<const char*> options;
    } cases[] = {
        {"info", {"--pages P", "--format F", "text (default) or json", "-o, --output OUT"}},
        {"letters", {"--pages P", "--format F", "tsv (default) or json", "-q, --quiet", "-o, --output OUT"}},
        {"text", {"--pages P", "-q, --quiet", "-o, --output OUT"}},
        {"fonts", {"--pages P", "--format F", "-o, --output OUT"}},
        {"match", {"-o, --output OUT"}},
        {"svg", {"--page N", "-q, --quiet", "-o, --output OUT"}},
        {"installed-fonts", {"-o, --output OUT"}},
    };
    for (const Case& c : cases) {
        for (const char* szHelp : {"--help", "-h"}) {
            SCOPED_TRACE(std::string(c.szCommand) + " " + szHelp);
            // The file does not exist, so status 0 with nothing on standard error shows that the
            // help is answered before the file is opened.
            PD_TOOL_RUN r = run(std::string(c.szCommand) + " /nonexistent.pdf " + szHelp);
            EXPECT_EQ(r.nExit, 0);
            EXPECT_EQ(r.strErr, "");
            EXPECT_EQ(r.strOut.rfind(std::string("usage: velmor ") + c.szCommand, 0), 0u) << r.strOut;
            for (const char* szOption : c.options)
                EXPECT_NE(r.strOut.find(szOption), std::string::npos) << szOption;
            EXPECT_NE(r.strOut.find("-h, --help"), std::string::npos);
            // Compares two truth values, so it checks both ways: --quiet must be in the help of
            // letters, text and svg, and must be absent from that of info, fonts, match and
            // installed-fonts.
            EXPECT_EQ(r.strOut.find("--quiet") != std::string::npos,
                      std::string(c.szCommand) == "letters" || std::string(c.szCommand) == "text" ||
                          std::string(c.szCommand) == "svg");
        }
    }
}

TEST_F(Cli, Version)
{
    PD_TOOL_RUN r = run("--version");
    EXPECT_EQ(r.nExit, 0);
    // The first number comes from the build, so a new project version needs no change here. The
    // library number and the interface version are written out, and a change of either has to be
    // made here too.
    EXPECT_EQ(r.strOut, std::string("velmor ") + VELMOR_PROJECT_VERSION +
                            "\nlibrary: 900 (PdGetVer)\nextended interface: 1.1.0\n");
}

TEST_F(Cli, UsageErrorsAreOneMessageAndTheUsage)
{
    // Rows that look alike test different rules. "--format=" has a value, an empty one, so the
    // message is about the format and not about a missing value; "--page-size" must not be taken
    // for --page or --pages; and an error before the command is known carries no command name.
    struct Case
    {
        const char* szArgs;
        const char* szMessage;
    } cases[] = {
        {"", "velmor: no command given"},
        {"frobnicate", "velmor: unknown command frobnicate"},
        {"--bogus info DOC", "velmor: unknown option --bogus"},
        {"--fonts-dir", "velmor: --fonts-dir needs a value"},
        {"letters", "velmor: letters: expected FILE, got 0 arguments"},
        {"letters DOC DOC", "velmor: letters: expected FILE, got 2 arguments"},
        {"match DOC", "velmor: match: expected FILE FONTNAME, got 1 argument"},
        {"installed-fonts x", "velmor: installed-fonts takes no arguments"},
        {"letters DOC --bogus", "velmor: letters: unknown option --bogus"},
        {"letters DOC -x", "velmor: letters: unknown option -x"},
        {"letters DOC --pages", "velmor: letters: --pages needs a value"},
        {"letters DOC -o", "velmor: letters: -o needs a value"},
        {"letters DOC --format xml", "velmor: letters: --format is tsv or json"},
        {"letters DOC --format=", "velmor: letters: --format is tsv or json"},
        {"info DOC --format tsv", "velmor: info: --format is text or json"},
        {"text DOC --format tsv", "velmor: text: unknown option --format"},
        {"fonts DOC -q", "velmor: fonts: unknown option -q"},
        {"letters DOC --page-size 1", "velmor: letters: unknown option --page-size"},
        {"svg DOC", "velmor: svg needs --page N"},
        {"info DOC --pages=", "velmor: info: --pages is empty: give N, N-M, N- or -M (pages from 1), joined by commas"},
        {"svg DOC --page 1-2", "velmor: svg: --page '1-2' is no page number (pages from 1)"},
        {"svg DOC --page 0", "velmor: svg: --page '0' is no page number (pages from 1)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szArgs);
        PD_TOOL_RUN r = run(args(c.szArgs));
        EXPECT_EQ(r.nExit, 2);
        EXPECT_EQ(r.strOut, "");
        // Only the first line is compared, since the usage text follows it. The check for an empty
        // list has to stop the test, because lines[0] would otherwise read past the end of the
        // vector.
        std::vector<std::string> lines = linesOf(r.strErr);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0], c.szMessage);
    }
}

// --opt value, --opt=value, short options, options anywhere among the
// arguments and "--": the same run.
TEST_F(Cli, OptionsTakeTheirValueEitherWay)
{
    // The first entry of a group is the reference for the others. Some are equal only because of
    // the documents: THREE has three pages, so "2-" is "2,3" and "2-3", and "-1" means up to page
    // 1, which is "1". That row also shows that a value may begin with a dash.
    std::vector<std::vector<const char*>> groups = {
        {"letters DOC --format json", "letters DOC --format=json", "letters --format json DOC",
         "letters --format=json -- DOC"},
        {"info THREE --pages 2-", "info THREE --pages=2-", "info --pages 2,3 THREE", "info THREE --pages 2-3"},
        {"letters DOC --pages -1", "letters DOC --pages=-1", "letters DOC --pages 1"},
        {"svg DOC --page 1", "svg DOC --page=1", "svg --page 1 DOC"},
        {"fonts DOC --format json --pages 1", "fonts --pages=1 DOC --format=json"},
        {"letters -q DOC", "letters DOC --quiet", "letters DOC"},
        {"letters DOC -o -", "letters DOC --output=-", "letters DOC"},
    };
    for (const auto& group : groups) {
        PD_TOOL_RUN first = run(args(group[0]));
        ASSERT_EQ(first.nExit, 0) << group[0] << ": " << first.strErr;
        // Without this check a group whose runs all print nothing would compare equal and pass.
        EXPECT_FALSE(first.strOut.empty());
        for (size_t i = 1; i < group.size(); ++i) {
            PD_TOOL_RUN r = run(args(group[i]));
            EXPECT_EQ(r.nExit, 0) << group[i];
            EXPECT_EQ(r.strOut, first.strOut) << group[i];
        }
    }
    // A file whose name starts with '-' after "--".
    fs::copy_file(m_strDoc, m_dir.path() / "-doc.pdf");
    // The name must reach the tool beginning with '-', which an absolute path can't do, so the
    // shell first changes into m_dir. The assignment has to come after the &&, directly before the
    // command, to reach the tool's environment.
    std::string strCd = "cd " + shellQuoted(m_dir.path()) + " && TMPDIR=" + shellQuoted(m_tmp.path());
    PD_TOOL_RUN dashed = toolrun::runTool(m_dir.path(), "text -- -doc.pdf", "/dev/null", strCd);
    EXPECT_EQ(dashed.nExit, 0) << dashed.strErr;
    EXPECT_EQ(dashed.strOut, "AB\n\f");
    // The same name without "--" is read as options, and that is a usage error: status 2, where a
    // file that fails to open gives 1.
    EXPECT_EQ(toolrun::runTool(m_dir.path(), "text -doc.pdf", "/dev/null", strCd).nExit, 2);
    // --fonts-dir before the command, either way.
    const char* szSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    // This part runs only where the font is installed at this path; elsewhere the test passes
    // without it.
    if (fs::exists(szSans)) {
        fs::create_directory(m_dir.path() / "fonts");
        fs::copy_file(szSans, m_dir.path() / "fonts" / "Sans.ttf");
        std::string strFonts = shellQuoted(m_dir.path() / "fonts");
        PD_TOOL_RUN spaced = run("--fonts-dir " + strFonts + " installed-fonts");
        PD_TOOL_RUN joined = run("--fonts-dir=" + strFonts + " installed-fonts");
        EXPECT_EQ(spaced.nExit, 0);
        // The folder holds one font and two lines are expected. The exact count would catch fonts
        // of the system being listed beside those of the folder.
        EXPECT_EQ(linesOf(spaced.strOut).size(), 2u);
        EXPECT_EQ(joined.strOut, spaced.strOut);
    }
}

TEST_F(Cli, PageLists)
{
    // Lists are taken as written: "3,1" keeps its order, "1,1" prints the page twice, and "3-,-1"
    // on three pages is 3 and then 1. A range that runs past the end is not cut short: "2-5" fails
    // on 4, the first page that is missing. Malformed lists give status 2, pages the document
    // lacks give 1.
    struct Case
    {
        // Pasted into a shell command line as it is, so a value with a space, or an empty one,
        // brings its own single quotes.
        const char* szPages;
        std::vector<int> pages; // as info lists them; empty: an error
        int nExit;
        const char* szError;    // the message after "velmor: "
    } cases[] = {
        {"1", {1}, 0, ""},
        {"2-", {2, 3}, 0, ""},
        {"-2", {1, 2}, 0, ""},
        {"1-3", {1, 2, 3}, 0, ""},
        {"3,1", {3, 1}, 0, ""},
        {"2-2", {2}, 0, ""},
        {"1,3-", {1, 3}, 0, ""},
        {"3-,-1", {3, 1}, 0, ""},
        {"1,1", {1, 1}, 0, ""},
        {"4", {}, 1, "THREE: no page 4: the document has 3 pages (status 524)"},
        {"2-5", {}, 1, "THREE: no page 4: the document has 3 pages (status 524)"},
        {"4-", {}, 1, "THREE: no page 4: the document has 3 pages (status 524)"},
        {"-9", {}, 1, "THREE: no page 4: the document has 3 pages (status 524)"},
        {"1,999", {}, 1, "THREE: no page 999: the document has 3 pages (status 524)"},
        {"0", {}, 2, "--pages '0' is no page list"},
        {"0-2", {}, 2, "--pages '0-2' is no page list"},
        {"a", {}, 2, "--pages 'a' is no page list"},
        {"-", {}, 2, "--pages '-' is no page list"},
        {"3-1", {}, 2, "--pages '3-1' is no page list"},
        {"1,,2", {}, 2, "--pages '1,,2' is no page list"},
        {"1,", {}, 2, "--pages '1,' is no page list"},
        {"1-2-3", {}, 2, "--pages '1-2-3' is no page list"},
        {"' 1'", {}, 2, "--pages ' 1' is no page list"},
        {"+1", {}, 2, "--pages '+1' is no page list"},
        {"''", {}, 2, "--pages is empty"},
    };
    // Indexed by page number, with an empty entry 0 to make it count from 1. Pixels are points
    // times 300/72: 100 pt gives 416.667 px and 300 pt gives 1250 px. Page 2 has the sides of its
    // turned box, 100 x 200.
    const char* const aszLines[] = {"", "page 1: 100 x 100 pt, 416.667 x 416.667 px, rotation 0",
                                    "page 2: 100 x 200 pt, 416.667 x 833.333 px, rotation 90",
                                    "page 3: 300 x 100 pt, 1250 x 416.667 px, rotation 0"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szPages);
        PD_TOOL_RUN r = run(args(std::string("info THREE --pages ") + c.szPages));
        EXPECT_EQ(r.nExit, c.nExit) << r.strErr;
        if (c.nExit == 0) {
            std::string strWant = "pdf: yes\npages: 3\n";
            // The expected lines follow the order and the repeats of c.pages, so a tool that
            // sorted the list or dropped duplicates would fail here.
            for (int p : c.pages)
                strWant += std::string(aszLines[p]) + "\n";
            EXPECT_EQ(r.strOut, strWant);
            EXPECT_EQ(r.strErr, "");
            continue;
        }
        // letters stops before writing anything, as info does with a usage
        // error; a page the document lacks is one line, with no usage text.
        PD_TOOL_RUN letters = run(args(std::string("letters THREE --pages ") + c.szPages));
        EXPECT_EQ(letters.nExit, c.nExit);
        EXPECT_EQ(letters.strOut, "");
        if (c.nExit == 1) {
            // The messages for status 1 begin with the word THREE, and its five characters give
            // way to the document's path. These rows must keep that word in front.
            std::string strError = std::string(c.szError).replace(0, 5, m_strThree);
            EXPECT_EQ(r.strErr, "velmor: " + strError + "\n");
            EXPECT_EQ(letters.strErr, r.strErr);
            // info has already said that the file is a PDF when it finds the page missing. A
            // malformed list is found before that, hence the empty output in the other branch.
            EXPECT_EQ(r.strOut, "pdf: yes\n");
        } else {
            // Only the beginning is compared, as the usage text follows a usage error. In the
            // branch above the whole of standard error is compared, so usage text there would fail
            // the test.
            EXPECT_EQ(r.strErr.rfind(std::string("velmor: info: ") + c.szError, 0), 0u) << r.strErr;
            EXPECT_EQ(letters.strErr.rfind(std::string("velmor: letters: ") + c.szError, 0), 0u) << letters.strErr;
            EXPECT_EQ(r.strOut, "");
        }
    }
}

// Every command says why a file does not open, and info fails where letters
// fails, after saying whether the file is a PDF.
TEST_F(Cli, MessagesSayWhy)
{
    // file() gives a path without making anything there, which is what this case needs; the folder
    // below is then created at such a path.
    const std::string strMissing = m_dir.file("missing.pdf");
    const std::string strFolder = m_dir.file("folder.pdf");
    fs::create_directory(strFolder);
    const std::string strText = m_dir.write("notes.txt", "hello, world\n");
    const std::string strEmpty = m_dir.write("empty.pdf", "");
    const std::string strDamaged = m_dir.write("damaged.pdf", "%PDF-1.4\nnothing here\n");
    struct Case
    {
        std::string strFile;
        const char* szMessage;
        const char* szInfo; // what info prints first
    } cases[] = {
        {strMissing, "no such file (No such file or directory)", ""},
        {strFolder, "is a folder", ""},
        {strText, "not a PDF file", "pdf: no\n"},
        {strEmpty, "not a PDF file", "pdf: no\n"},
        {strDamaged, "damaged beyond repair", "pdf: yes\n"},
    };
    // FILE marks where the path goes. The entries without it get it at the end, so that match and
    // svg can have arguments after the file.
    const char* const aszCommands[] = {"info", "letters", "text", "fonts", "match FILE Helvetica", "svg FILE --page 1",
                                       "info FILE --format json"};
    for (const Case& c : cases) {
        for (std::string strCommand : aszCommands) {
            SCOPED_TRACE(strCommand + " " + c.strFile);
            // After this step FILE is sure to be in the command, so the second search can't fail.
            // strCommand is a copy made by the loop, which leaves the table unchanged for the next
            // file.
            size_t nAt = strCommand.find("FILE");
            if (nAt == std::string::npos)
                strCommand += " FILE";
            nAt = strCommand.find("FILE");
            strCommand.replace(nAt, 4, shellQuoted(c.strFile));
            PD_TOOL_RUN r = run(strCommand);
            EXPECT_EQ(r.nExit, 1);
            EXPECT_EQ(r.strErr, "velmor: " + c.strFile + ": " + c.szMessage + " (status 524)\n");
            // The expected output is built from the text form. Commands other than info print
            // nothing; info as JSON turns "pdf: yes" into "pdf": true and any other answer into
            // false. Where the file could not be read at all, szInfo is empty and the JSON form
            // prints nothing either.
            std::string strInfo = c.szInfo;
            if (strCommand.rfind("info", 0) != 0)
                strInfo = "";
            else if (strCommand.find("json") != std::string::npos && !strInfo.empty())
                strInfo = "{\"file\": \"" + c.strFile + "\", \"pdf\": " + (strInfo == "pdf: yes\n" ? "true" : "false") +
                          "}\n";
            EXPECT_EQ(r.strOut, strInfo);
        }
    }
}

TEST_F(Cli, EncryptedDocumentsAndTheirOptions)
{
    if (std::system("command -v qpdf >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "qpdf is not installed";
    const std::string strNoExtract = m_dir.file("no-extract.pdf");
    const std::string strUser = m_dir.file("user.pdf");
    // The user password is empty, so the document opens without one and only the ban on extraction
    // stands in the way. The owner password lifts that ban, which is why --password owner works in
    // the loop below as well as --ignore-permissions.
    ASSERT_EQ(0, std::system(("qpdf --encrypt '' owner 256 --extract=n -- " + shellQuoted(m_strDoc) + " " +
                              shellQuoted(strNoExtract))
                                 .c_str()));
    // The user password has a space in it, so the run that opens this document also shows that the
    // value arrives as one argument.
    ASSERT_EQ(0, std::system(("qpdf --encrypt 'pass word' owner 128 --use-aes=y -- " + shellQuoted(m_strDoc) +
                              " " + shellQuoted(strUser))
                                 .c_str()));
    const std::string strPlain = run("text " + shellQuoted(m_strDoc)).strOut;
    ASSERT_EQ("AB\n\f", strPlain);

    PD_TOOL_RUN r = run("text " + shellQuoted(strNoExtract));
    EXPECT_EQ(1, r.nExit);
    EXPECT_EQ("velmor: " + strNoExtract +
                  ": encrypted: the document's permissions do not allow text extraction (status 524)\n",
              r.strErr);
    // info agrees with text on what opens.
    EXPECT_EQ(1, run("info " + shellQuoted(strNoExtract)).nExit);
    for (const char* szOptions : {"--ignore-permissions", "--password owner", "--password=owner"}) {
        SCOPED_TRACE(szOptions);
        r = run(std::string(szOptions) + " text " + shellQuoted(strNoExtract));
        EXPECT_EQ(0, r.nExit) << r.strErr;
        EXPECT_EQ(strPlain, r.strOut);
    }

    r = run("text " + shellQuoted(strUser));
    EXPECT_EQ(1, r.nExit);
    EXPECT_EQ("velmor: " + strUser + ": encrypted: a password is needed (status 524)\n", r.strErr);
    // The password is itself the word that is searched for, so the message for this case can't
    // contain "wrong" in any sense, not even in a phrase such as "wrong password".
    r = run("--password wrong text " + shellQuoted(strUser));
    EXPECT_EQ(1, r.nExit);
    // The password is never shown.
    EXPECT_EQ(std::string::npos, r.strErr.find("wrong"));
    r = run("--password 'pass word' letters " + shellQuoted(strUser));
    EXPECT_EQ(0, r.nExit) << r.strErr;
    EXPECT_EQ(run("letters " + shellQuoted(m_strDoc)).strOut, r.strOut);
}

TEST_F(Cli, PermissionDeniedWithTheSystemsWords)
{
    const std::string strLocked = m_dir.write("locked.pdf", textPage("BT /F1 12 Tf 72 700 Td (AB) Tj ET"));
    ASSERT_EQ(0, ::chmod(strLocked.c_str(), 0));
    std::string strPrefix;
    if (::geteuid() == 0) {
        // Root reads any file: the tool runs as nobody, for whom the
        // folder is open and the file is not.
        if (std::system("command -v setpriv >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "running as root without setpriv";
        // Nobody needs search permission on the folder to reach the file at all. Without it the
        // refusal would come from the folder, and the test would say nothing about the file's own
        // mode.
        ASSERT_EQ(0, ::chmod(m_dir.path().c_str(), 0755));
        strPrefix = "setpriv --reuid=65534 --regid=65534 --clear-groups";
        // Tries the tool with a command that opens no document. If it can't even start as nobody,
        // for instance because that user can't reach the program, the test is skipped instead of
        // failing for a reason of the machine.
        PD_TOOL_RUN probe = toolrun::runTool(m_dir.path(), "--version", "/dev/null", strPrefix, "/dev/null");
        if (probe.nExit != 0)
            GTEST_SKIP() << "the tool cannot run as nobody: " << probe.strErr;
    }
    for (const char* szCommand : {"info", "letters", "text"}) {
        SCOPED_TRACE(szCommand);
        // As nobody the streams go where nobody may write: through the shell's
        // own descriptors, opened before the user changes.
        PD_TOOL_RUN r = toolrun::runTool(m_dir.path(), std::string(szCommand) + " " + shellQuoted(strLocked),
                                         "/dev/null", strPrefix);
        EXPECT_EQ(r.nExit, 1);
        // info prints no "pdf: no" here: a file that can't be read is neither confirmed nor denied
        // to be a PDF.
        EXPECT_EQ(r.strOut, "");
        EXPECT_EQ(r.strErr, "velmor: " + strLocked + ": permission denied (Permission denied) (status 524)\n");
    }
}

TEST_F(Cli, WriteErrorsAreFailures)
{
    if (!fs::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    // /dev/full refuses each write with ENOSPC. The short outputs, such as --version and the help,
    // matter as much as the long ones: output that fits in a buffer may fail only when it is
    // flushed at the end, and the status must still be 1.
    const char* const aszArgs[] = {"letters DOC", "letters DOC --format json", "text DOC", "fonts DOC", "info DOC",
                                   "info DOC --format json", "match DOC ABCDEF+Rectangle", "svg DOC --page 1",
                                   "installed-fonts", "--help", "--version", "letters --help"};
    for (const char* szArgs : aszArgs) {
        SCOPED_TRACE(szArgs);
        PD_TOOL_RUN r = run(args(szArgs), "/dev/null", "/dev/full");
        EXPECT_EQ(r.nExit, 1);
        EXPECT_EQ(r.strErr, "velmor: standard output: cannot write: No space left on device (status 524)\n");
    }
    // A closed standard output.
    PD_TOOL_RUN closed = run(args("letters DOC"), "/dev/null", "&-");
    // The output name "&-" makes the shell's redirection close the descriptor, so the tool starts
    // without a standard output and its write fails with EBADF.
    EXPECT_EQ(closed.nExit, 1);
    EXPECT_EQ(closed.strErr, "velmor: standard output: cannot write: Bad file descriptor (status 524)\n");
}

TEST_F(Cli, OutputFileIsCompleteOrAbsent)
{
    const fs::path out = m_dir.path() / "out.txt";
    // Listed before the first run and before OUT exists, so that the comparison further down shows
    // any file that the runs of this test left behind.
    const std::vector<std::string> before = m_dir.entries();
    // Each command writes to OUT what it writes to standard output.
    // (match names a file of the private folder, which differs from run to run.)
    const char* const aszArgs[] = {"info THREE", "letters DOC", "letters DOC --format json", "text DOC", "fonts DOC",
                                   "svg DOC --page 1", "installed-fonts"};
    for (const char* szArgs : aszArgs) {
        SCOPED_TRACE(szArgs);
        PD_TOOL_RUN plain = run(args(szArgs));
        ASSERT_EQ(plain.nExit, 0) << plain.strErr;
        for (const char* szOption : {"-o ", "--output ", "--output="}) {
            // OUT is removed before each run; otherwise a run that wrote nothing would pass on the
            // content left by the run before it.
            fs::remove(out);
            PD_TOOL_RUN r = run(args(szArgs) + " " + szOption + shellQuoted(out));
            EXPECT_EQ(r.nExit, 0) << r.strErr;
            EXPECT_EQ(r.strOut, "");
            EXPECT_EQ(toolrun::slurp(out), plain.strOut);
        }
    }
    // Made as any new file of the user is.
    mode_t nMask = ::umask(0);
    ::umask(nMask);
    struct stat st;
    ASSERT_EQ(0, ::stat(out.c_str(), &st));
    // With a umask of 022 this is 0666 & ~022 = 0644. An output first written to a private file of
    // mode 0600 and then renamed would fail here unless its mode was set. The mask can be read
    // only by setting it, so it is set to 0 and put back at once.
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~nMask);

    // A failure leaves OUT as it was, and no file of its own.
    std::ofstream(out) << "before";
    // The four fail at different points: a file that does not open, a page that is missing, a bad
    // value and an unknown option. The statuses differ, 1 for the first two and 2 for the others,
    // so the check asks only for one that isn't 0.
    for (const char* szArgs : {"letters /nonexistent.pdf", "letters THREE --pages 9", "letters DOC --format xml",
                               "info DOC --bogus"}) {
        SCOPED_TRACE(szArgs);
        PD_TOOL_RUN r = run(args(szArgs) + " -o " + shellQuoted(out));
        EXPECT_NE(r.nExit, 0);
        EXPECT_EQ(toolrun::slurp(out), "before");
    }
    std::vector<std::string> now = m_dir.entries();
    // OUT itself is expected, so it is taken out of the list; a temporary file left beside it
    // would remain and make the lists differ.
    now.erase(std::remove(now.begin(), now.end(), "out.txt"), now.end());
    EXPECT_EQ(now, before);
    fs::remove(out);
    // The same failure with no OUT beforehand: the run must not leave an empty file in its place.
    EXPECT_EQ(run("letters /nonexistent.pdf -o " + shellQuoted(out)).nExit, 1);
    EXPECT_FALSE(fs::exists(out));

    // OUT that cannot be made.
    const fs::path unreachable = m_dir.path() / "no" / "out.txt";
    // The folder "no" does not exist, and the tool is expected to report that and not to create
    // it.
    PD_TOOL_RUN r = run(args("letters DOC -o ") + shellQuoted(unreachable));
    EXPECT_EQ(r.nExit, 1);
    EXPECT_EQ(r.strErr, "velmor: " + unreachable.string() + ": cannot write: No such file or directory (status 524)\n");
    r = run(args("letters DOC -o ") + shellQuoted(m_dir.path()));
    EXPECT_EQ(r.nExit, 1);
    EXPECT_EQ(r.strErr, "velmor: " + m_dir.path().string() + ": cannot write: is a folder (status 524)\n");
    EXPECT_TRUE(m_tmp.entries().empty());
}

TEST_F(Cli, StandardInput)
{
    for (const char* szCommand : {"letters", "text", "fonts --format json", "info"}) {
        SCOPED_TRACE(szCommand);
        PD_TOOL_RUN file = run(std::string(szCommand) + " " + shellQuoted(m_strDoc));
        // The second argument names the file that becomes standard input, so both runs read the
        // same bytes and must give the same output.
        PD_TOOL_RUN piped = run(std::string(szCommand) + " -", m_strDoc);
        EXPECT_EQ(piped.nExit, 0) << piped.strErr;
        // The JSON of fonts begins with the file's name, "-" in one run and the path in the other.
        // Both outputs are compared from the first comma on, which relies on the path having no
        // comma. The other three outputs don't name the file and are compared whole.
        if (std::string(szCommand) == "fonts --format json")
            EXPECT_EQ(piped.strOut.substr(piped.strOut.find(',')), file.strOut.substr(file.strOut.find(',')));
        else
            EXPECT_EQ(piped.strOut, file.strOut);
        // The copy went with the run.
        EXPECT_TRUE(m_tmp.entries().empty());
    }
    PD_TOOL_RUN text = run("info -", m_dir.write("notes.txt", "hello\n"));
    EXPECT_EQ(text.nExit, 1);
    EXPECT_EQ(text.strOut, "pdf: no\n");
    EXPECT_EQ(text.strErr, "velmor: -: not a PDF file (status 524)\n");
    // Empty input is reported as an empty file is: not a PDF.
    PD_TOOL_RUN empty = run("letters -", "/dev/null");
    EXPECT_EQ(empty.strErr, "velmor: -: not a PDF file (status 524)\n");
    PD_TOOL_RUN json = run("letters - --format json", m_strDoc);
    EXPECT_EQ(json.strOut.rfind("{\"file\": \"-\", ", 0), 0u);
}

TEST_F(Cli, WarningsForGlyphsThatMadeNoLetters)
{
    // In these streams "3 Tr" makes the text after it invisible and "0 1 -1 0 300 300 Tm" turns it
    // a quarter. When both reasons occur, the message gives the total and then the parts: AB
    // turned and C invisible make 3 glyphs, 2 and 1. The last row is the control, with nothing to
    // warn about.
    struct Case
    {
        const char* szContent;
        const char* szWarning; // after "page 1: "
    } cases[] = {
        {"BT /F1 12 Tf 72 700 Td (AB) Tj 3 Tr (CD) Tj ET", "2 glyphs made no letters: the text is invisible (render mode 3)"},
        {"BT /F1 12 Tf 0 1 -1 0 300 300 Tm (A) Tj ET", "1 glyph made no letter: the text is not upright on the displayed page"},
        {"BT /F1 12 Tf 0 1 -1 0 300 300 Tm (AB) Tj 3 Tr (C) Tj ET",
         "3 glyphs made no letters: 2 not upright on the displayed page, 1 invisible (render mode 3)"},
        {"BT /F1 12 Tf 72 700 Td (AB) Tj ET", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szContent);
        const std::string strFile = m_dir.write("warn.pdf", textPage(c.szContent));
        // A null szWarning gives an empty string, so the one comparison with the whole of standard
        // error also checks that nothing else is printed.
        std::string strWant = c.szWarning ? "velmor: " + strFile + ": warning: page 1: " + c.szWarning + "\n" : "";
        for (const char* szCommand : {"letters", "text", "svg --page 1"}) {
            PD_TOOL_RUN r = run(std::string(szCommand) + " " + shellQuoted(strFile));
            EXPECT_EQ(r.nExit, 0) << szCommand;
            EXPECT_EQ(r.strErr, strWant) << szCommand;
            for (const char* szQuiet : {" -q", " --quiet"}) {
                PD_TOOL_RUN quiet = run(std::string(szCommand) + " " + shellQuoted(strFile) + szQuiet);
                EXPECT_EQ(quiet.strErr, "") << szCommand;
                // Quiet must silence the warning and leave the output as it is.
                EXPECT_EQ(quiet.strOut, r.strOut) << szCommand;
            }
        }
        // fonts makes no letters, so it has nothing to warn about, even for the documents that
        // make the other commands warn.
        EXPECT_EQ(run("fonts " + shellQuoted(strFile)).strErr, "");
    }
}

TEST_F(Cli, InfoAsJson)
{
    PD_TOOL_RUN r = run(args("info THREE --format json --pages 2,3"));
    EXPECT_EQ(r.nExit, 0);
    // The JSON carries 15 significant digits where the text form has 6: 100 x 300/72 is
    // 416.666666666667 here and 416.667 there, and 1250 has no decimals in either. page_count is
    // the size of the document, 3, although two pages are listed.
    EXPECT_EQ(r.strOut, "{\"file\": \"" + m_strThree + "\", \"pdf\": true, \"page_count\": 3, \"pages\": [\n"
                        "  {\"page\": 2, \"width_pt\": 100, \"height_pt\": 200, \"width_px\": 416.666666666667, "
                        "\"height_px\": 833.333333333333, \"rotation\": 90},\n"
                        "  {\"page\": 3, \"width_pt\": 300, \"height_pt\": 100, \"width_px\": 1250, "
                        "\"height_px\": 416.666666666667, \"rotation\": 0}\n]}\n");
}

// info reads no font: it answers where no TrueType font is installed, and
// where the page tree defeats the walk of the pages' fonts, which the
// commands that need fonts report.
TEST_F(Cli, InfoNeedsNoFont)
{
    // An empty folder given as --fonts-dir stands for a system without fonts, whatever is
    // installed on the machine that runs the test.
    fs::create_directory(m_dir.path() / "no-fonts");
    std::string strNoFonts = "--fonts-dir " + shellQuoted(m_dir.path() / "no-fonts") + " ";
    PD_TOOL_RUN info = run(strNoFonts + args("info THREE --pages 3"));
    EXPECT_EQ(info.nExit, 0) << info.strErr;
    EXPECT_EQ(info.strOut, "pdf: yes\npages: 3\npage 3: 300 x 100 pt, 1250 x 416.667 px, rotation 0\n");
    EXPECT_EQ(info.strErr, "");
    PD_TOOL_RUN letters = run(strNoFonts + args("letters THREE"));
    EXPECT_EQ(letters.nExit, 1);
    EXPECT_NE(letters.strErr.find("no usable installed TrueType font"), std::string::npos) << letters.strErr;

    std::string strLoop = shellQuoted(m_dir.write("loop.pdf", pd_fixtures::kidsLoopDocument()));
    // A page without a usable box gets a line saying so and doesn't make info fail, so the first
    // and the last of the five pages are both answered with status 0.
    PD_TOOL_RUN loopInfo = run("info " + strLoop + " --pages 1,5");
    EXPECT_EQ(loopInfo.nExit, 0) << loopInfo.strErr;
    EXPECT_EQ(loopInfo.strOut, "pdf: yes\npages: 5\npage 1: no usable page box\npage 5: no usable page box\n");
    PD_TOOL_RUN loopLetters = run("letters " + strLoop);
    EXPECT_EQ(loopLetters.nExit, 1);
    EXPECT_NE(loopLetters.strErr, "");
}

// Only what the dialect must quote is quoted; a backslash is itself.
TEST_F(Cli, TsvQuotesOnlyWhatNeedsIt)
{
    const std::string strFile = m_dir.write("quotes.pdf", textPage("BT /F1 12 Tf 72 700 Td (A\"\\\\B) Tj ET"));
    PD_TOOL_RUN r = run("letters " + shellQuoted(strFile));
    ASSERT_EQ(r.nExit, 0) << r.strErr;
    std::vector<std::string> rows = linesOf(r.strOut);
    ASSERT_EQ(rows.size(), 5u);
    std::vector<std::string> chars;
    for (size_t i = 1; i < rows.size(); ++i) {
        // The char column lies between the unicode and the font columns.
        size_t nStart = 0;
        // Skips nine tabs to reach the tenth column. With too few tabs find gives npos, and adding
        // 1 wraps it to 0, so the search would start again at the front of the row and the
        // comparison would fail on a wrong field.
        for (int k = 0; k < 9; ++k)
            nStart = rows[i].find('\t', nStart) + 1;
        chars.push_back(rows[i].substr(nStart, rows[i].find('\t', nStart) - nStart));
    }
    // The quote becomes four characters: it is doubled, and the field is enclosed in quotes. The
    // backslash stays single and unquoted.
    EXPECT_EQ(chars, (std::vector<std::string>{"A", "\"\"\"\"", "\\", "B"}));
}

// A PDF font name with a double quote, a tab and a space at its end: the
// fonts TSV quotes that field, and only that one.
TEST_F(Cli, FontNamesAreQuotedWhenTheyMustBe)
{
    PD_PDF_WRITER w;
    w.addObject(1, "<< /Type /Catalog /Pages 2 0 R >>");
    w.addObject(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    w.addObject(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> "
                   "/Contents 4 0 R >>");
    w.addStream(4, "", "BT /F1 12 Tf 72 700 Td (A) Tj ET");
    // In a PDF name #22, #09 and #20 are the codes of a double quote, a tab and a space, so the
    // font is called Odd"Na, a tab, me and a space at the end.
    w.addObject(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Odd#22Na#09me#20 /Encoding /WinAnsiEncoding >>");
    w.setTrailer("/Root 1 0 R");
    const std::string strFile = m_dir.write("odd.pdf", w.build());
    PD_TOOL_RUN r = run("fonts " + shellQuoted(strFile));
    ASSERT_EQ(r.nExit, 0) << r.strErr;
    std::vector<std::string> lines = linesOf(r.strOut);
    ASSERT_EQ(lines.size(), 3u);
    const std::string strRow = lines[1];
    // Compares the end of the row, so the columns before the name don't matter. The row must be at
    // least as long as the expected text; otherwise the subtraction wraps and substr throws.
    EXPECT_EQ(strRow.substr(strRow.size() - std::string("\t\"Odd\"\"Na\tme \"\tType1").size()),
              "\t\"Odd\"\"Na\tme \"\tType1");
    // The first quote of the whole row must be the one right after the tab that begins the name.
    EXPECT_EQ(strRow.find('"'), strRow.find("\t\"Odd") + 1); // nothing before it is quoted
    PD_TOOL_RUN json = run("fonts --format json " + shellQuoted(strFile));
    EXPECT_NE(json.strOut.find("\"pdf_name\": \"Odd\\\"Na\\u0009me \""), std::string::npos) << json.strOut;
}

namespace {

using toolrun::PD_CHILD;
using toolrun::spawnTool;

// Waits until the tool's private folder holds a file; false after 20 s.
bool waitForFolderWithFiles(const fs::path& tmp, pid_t pid)
{
    // The dash after the number keeps process 12 from matching a folder of process 123.
    const std::string strStart = "velmor-" + std::to_string(pid) + "-";
    for (int i = 0; i < 2000; ++i) {
        // With the error code a folder that can't be listed counts as having no entries and is
        // tried again in the next round, 10 ms later.
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(tmp, ec))
            if (entry.path().filename().string().rfind(strStart, 0) == 0 && !fs::is_empty(entry.path(), ec))
                return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

} // namespace

// A run held up reading standard input, with -o: each signal ends it and
// leaves neither the private folder nor the output file.
TEST_F(Cli, SignalsLeaveNoFolderAndNoPartialOutput)
{
    for (int nSignal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(nSignal);
        int afdIn[2];
        // Close-on-exec keeps the tool from inheriting the test's own ends of the pipe. It
        // receives only the ends that are handed to spawnTool as its streams.
        ASSERT_EQ(0, ::pipe2(afdIn, O_CLOEXEC));
        int fdNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        const fs::path out = m_dir.path() / "out.tsv";
        PD_CHILD child(spawnTool({"letters", "-", "-o", out.string()}, m_tmp.path().string(), afdIn[0], fdNull, fdNull));
        ::close(afdIn[0]);
        // Nine bytes are written and the pipe stays open, so the tool has something to copy but no
        // end of input, and it waits in its read until the signal comes.
        ASSERT_EQ(::write(afdIn[1], "%PDF-1.4\n", 9), 9);
        ASSERT_TRUE(waitForFolderWithFiles(m_tmp.path(), child.pid())); // the copy of standard input has begun
        // Until it is complete, the output has a name that begins with ".out.tsv." beside OUT.
        // Seeing it before the signal is what gives the check after the run its meaning: the file
        // was there and has been removed.
        bool bPartial = false;
        for (const std::string& strName : m_dir.entries())
            bPartial = bPartial || strName.rfind(".out.tsv.", 0) == 0;
        EXPECT_TRUE(bPartial);
        ::kill(child.pid(), nSignal);
        // The write end is closed only after this wait. Closed earlier, it would give the tool an
        // end of input, and the run might end by itself instead of by the signal.
        int nStatus = child.wait();
        ::close(afdIn[1]);
        ::close(fdNull);
        // The tool must die of the signal itself and not exit with a status, so that a shell or a
        // parent process sees that it was interrupted.
        EXPECT_TRUE(WIFSIGNALED(nStatus) && WTERMSIG(nStatus) == nSignal) << nStatus;
        EXPECT_TRUE(m_tmp.entries().empty());
        // Only the documents made by SetUp may remain. A document added there has to be added here
        // as well.
        for (const std::string& strName : m_dir.entries())
            EXPECT_TRUE(strName == "doc.pdf" || strName == "three.pdf") << strName;
    }
}

namespace {

// A corpus file whose pages write font programs to the private folder and
// whose rows fill a pipe many times over.
std::string bigCorpusFile()
{
    // An empty string tells the callers that the corpus isn't there, and they skip their test.
    std::string strPath = std::string(VELMOR_CORPUS_DIR) + "/texlive-chinese-latex-notes-zh-cn.pdf";
    return fs::exists(strPath) ? strPath : "";
}

} // namespace

// SIGTERM while the letters of a long document are being written (into a
// pipe nobody reads, so the run waits there with its font programs made).
TEST_F(Cli, SigtermMidRunRemovesTheFolder)
{
    const std::string strBig = bigCorpusFile();
    if (strBig.empty())
        GTEST_SKIP() << "no corpus";
    int afdOut[2];
    ASSERT_EQ(0, ::pipe2(afdOut, O_CLOEXEC));
    int fdNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    PD_CHILD child(spawnTool({"letters", strBig}, m_tmp.path().string(), fdNull, afdOut[1], fdNull));
    ::close(afdOut[1]);
    // The folder must have a file in it before the signal is sent; a tool stopped earlier would
    // have nothing to remove, and the test would prove nothing.
    ASSERT_TRUE(waitForFolderWithFiles(m_tmp.path(), child.pid()));
    ::kill(child.pid(), SIGTERM);
    // The read end stays open until the tool has ended. Closing it first could end the run with
    // SIGPIPE in place of SIGTERM.
    int nStatus = child.wait();
    ::close(afdOut[0]);
    ::close(fdNull);
    EXPECT_TRUE(WIFSIGNALED(nStatus) && WTERMSIG(nStatus) == SIGTERM) << nStatus;
    EXPECT_TRUE(m_tmp.entries().empty());
}

// The reader goes away ("| head -1"): SIGPIPE ends the run, the folder goes;
// with SIGPIPE ignored, the failed write is an error of its own.
TEST_F(Cli, AClosedPipeEndsTheRun)
{
    const std::string strBig = bigCorpusFile();
    if (strBig.empty())
        GTEST_SKIP() << "no corpus";
    for (bool bIgnore : {false, true}) {
        SCOPED_TRACE(bIgnore);
        int afdOut[2];
        ASSERT_EQ(0, ::pipe2(afdOut, O_CLOEXEC));
        int fdNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        const fs::path err = m_dir.path() / "err.txt";
        int fdErr = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        // The last argument starts the tool with SIGPIPE ignored. Standard error goes to a file in
        // this test because the second round compares the message.
        PD_CHILD child(spawnTool({"letters", strBig}, m_tmp.path().string(), fdNull, afdOut[1], fdErr, bIgnore));
        ::close(afdOut[1]);
        char acLine[64];
        // Blocks until the first output arrives, so the reader goes away in the middle of the
        // writing and not before it has begun.
        ASSERT_GT(::read(afdOut[0], acLine, sizeof(acLine)), 0);
        ASSERT_TRUE(waitForFolderWithFiles(m_tmp.path(), child.pid()));
        ::close(afdOut[0]);
        // The test held the only read end, and it is now closed. The tool's next write, or the one
        // it is waiting in, gets SIGPIPE, or the error EPIPE where the signal is ignored. The
        // output has to be larger than the pipe holds, or the run could finish before the close.
        int nStatus = child.wait();
        ::close(fdNull);
        ::close(fdErr);
        if (bIgnore) {
            EXPECT_TRUE(WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 1) << nStatus;
            EXPECT_EQ(toolrun::slurp(err), "velmor: standard output: cannot write: Broken pipe (status 524)\n");
        } else {
            EXPECT_TRUE(WIFSIGNALED(nStatus) && WTERMSIG(nStatus) == SIGPIPE) << nStatus;
        }
        // Both ways of ending must clean up: the death by a signal and the ordinary exit after a
        // failed write.
        EXPECT_TRUE(m_tmp.entries().empty());
        fs::remove(err);
    }
}

#endif
