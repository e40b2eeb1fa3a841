// velmor batch: the outputs of a folder of good and bad files, the limits
// that fail one file alone (time, memory, a crash), the summary and
// failures.tsv, a run stopped by SIGINT and resumed, --force, the usage.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "content/letters_fixture.h"
#include "pd_temp_dir.h"
#include "support/pd_pdf_writer.h"
#include "tool_runner.h"

#ifdef VELMOR_TOOL

namespace fs = std::filesystem;
using toolrun::PD_CHILD;
using toolrun::PD_TOOL_RUN;
using toolrun::shellQuoted;

namespace {

std::string textPdf(const std::string& strText)
{
    return letterfix::onePage(letterfix::PageSpec("BT /F1 12 Tf 72 700 Td (" + strText + ") Tj ET"));
}

std::string deflated(const std::string& strData)
{
    uLongf nSize = compressBound(uLong(strData.size()));
    std::string strOut(nSize, '\0');
    compress2(reinterpret_cast<Bytef*>(&strOut[0]), &nSize, reinterpret_cast<const Bytef*>(strData.data()),
              uLong(strData.size()), Z_BEST_COMPRESSION);
    strOut.resize(nSize);
    return strOut;
}

// dwPages pages sharing one compressed content stream of strUnit written
// dwRepeat times, with Helvetica as /F1.
std::string repeatedContentPdf(const std::string& strUnit, uint32_t dwRepeat, uint32_t dwPages)
{
    std::string strContent;
    strContent.reserve(strUnit.size() * dwRepeat);
    for (uint32_t i = 0; i < dwRepeat; ++i)
        strContent += strUnit;
    PD_PDF_WRITER w;
    w.addObject(1, "<< /Type /Catalog /Pages 2 0 R >>");
    std::string strKids;
    for (uint32_t i = 0; i < dwPages; ++i)
        strKids += std::to_string(10 + i) + " 0 R ";
    w.addObject(2, "<< /Type /Pages /Kids [" + strKids + "] /Count " + std::to_string(dwPages) + " >>");
    w.addObject(3, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    w.addStream(4, "/Filter /FlateDecode", deflated("BT /F1 12 Tf 72 700 Td\n" + strContent + "ET\n"));
    for (uint32_t i = 0; i < dwPages; ++i)
        w.addObject(10 + i, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R "
                            ">> >> /Contents 4 0 R >>");
    w.setTrailer("/Root 1 0 R");
    return w.build();
}

// Far more than kSlowTimeout seconds of work on any machine (2,000 pages of
// 200,000 operators each, about half a minute here), a small file.
// The --timeout the slow file runs into. The good files of the same batch
// must finish within it, in a sanitizer build on a loaded machine too: one
// second was too tight there for the encrypted one.
const int kSlowTimeout = 5;
const std::string kSlowTimeoutArg = " --timeout " + std::to_string(kSlowTimeout);
const std::string kTimedOut = "timeout after " + std::to_string(kSlowTimeout) + " s";

std::string slowPdf()
{
    return repeatedContentPdf("1 0 0 1 0 0 cm\n", 200000, 2000);
}

// One page of ten million letters: about 850 MB of memory.
std::string hugePagePdf()
{
    return repeatedContentPdf("(AAAAAAAAAA) Tj 0 0 Td\n", 1000000, 1);
}

std::vector<std::string> linesOf(const std::string& s)
{
    std::vector<std::string> lines;
    for (size_t nAt = 0; nAt < s.size();) {
        size_t nEnd = std::min(s.find('\n', nAt), s.size());
        lines.push_back(s.substr(nAt, nEnd - nAt));
        nAt = nEnd + 1;
    }
    return lines;
}

// The summary line, the last one of standard error.
std::string summaryOf(const std::string& strErr)
{
    std::vector<std::string> lines = linesOf(strErr);
    return lines.empty() ? "" : lines.back();
}

// Its counts: "N files ok, N failed, N skipped" and the end after the rate.
std::string countsOf(const std::string& strSummary)
{
    std::smatch m;
    static const std::regex s_summary("^velmor: batch: (\\d+ files? ok, \\d+ failed, \\d+ skipped), \\d+ pages?, "
                                      "[0-9.]+ s, [0-9.]+ pages/s(.*)$");
    if (!std::regex_match(strSummary, m, s_summary))
        return "no summary: " + strSummary;
    return m[1].str() + m[2].str();
}

// Every file under a folder, as paths relative to it, sorted.
std::vector<std::string> filesUnder(const fs::path& dir)
{
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        if (!entry.is_directory())
            files.push_back(fs::relative(entry.path(), dir).string());
    std::sort(files.begin(), files.end());
    return files;
}

// The children of a process (the batch's file processes).
std::vector<pid_t> childrenOf(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    std::vector<pid_t> children;
    for (long n; in >> n;)
        children.push_back(pid_t(n));
    return children;
}

// Whether the temporary file of OUTDIR/strName is there: its child is at work.
bool hasPartial(const fs::path& dir, const std::string& strName)
{
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec))
        if (entry.path().filename().string().rfind("." + strName + ".", 0) == 0)
            return true;
    return false;
}

// Waits for a condition for up to 60 s.
template <class F> bool waitFor(F condition)
{
    for (int i = 0; i < 6000; ++i) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

class Batch : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.ok());
        ASSERT_TRUE(m_tmp.ok());
    }
    PD_TOOL_RUN run(const std::string& strArgs)
    {
        return toolrun::runTool(m_dir.path(), strArgs, "/dev/null", "TMPDIR=" + shellQuoted(m_tmp.path()));
    }
    // What `velmor letters FILE` writes.
    std::string letters(const std::string& strFile, const std::string& strFormat = "tsv")
    {
        PD_TOOL_RUN r = run("letters " + shellQuoted(strFile) + " --format " + strFormat);
        EXPECT_EQ(r.nExit, 0) << r.strErr;
        return r.strOut;
    }
    fs::path path(const std::string& strName) const { return m_dir.path() / strName; }
    // Starts the batch on its own (streams into files of m_dir).
    pid_t spawn(const std::vector<std::string>& args)
    {
        int fdNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        int fdErr = ::open(path("batch.err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        pid_t pid = toolrun::spawnTool(args, m_tmp.path().string(), fdNull, fdNull, fdErr);
        ::close(fdNull);
        ::close(fdErr);
        return pid;
    }

    PD_TEMP_DIR m_dir{"velmor-batch"};
    PD_TEMP_DIR m_tmp{"velmor-batch-tmp"}; // the tool's TMPDIR
};

} // namespace

// A folder of every kind of file: each good one gives what letters gives,
// at the mirrored path; each bad one is a row of failures.tsv with its reason;
// the slow one fails alone after --timeout.
TEST_F(Batch, AFolderOfGoodAndBadFiles)
{
    const bool bQpdf = std::system("command -v qpdf >/dev/null 2>&1") == 0;
    const std::string strIn = path("in").string();
    m_dir.write("in/a.pdf", textPdf("Alpha"));
    m_dir.write("in/sub/deeper/B.PDF", textPdf("Beta"));
    m_dir.write("in/c-damaged.pdf", "%PDF-1.4\nnothing of a PDF here\n");
    m_dir.write("in/e-empty.pdf", "");
    m_dir.write("in/f-text.pdf", "plain text, no PDF\n");
    m_dir.write("in/notes.txt", "not read: no .pdf\n");
    m_dir.write("in/z-slow.pdf", slowPdf());
    fs::create_directories(path("in/folder.pdf")); // a folder is walked, not read
    m_dir.write("in/folder.pdf/g.pdf", textPdf("Gamma"));
    std::string strDirect = m_dir.write("direct.pdf", textPdf("Direct"));
    if (bQpdf) {
        ASSERT_EQ(0, std::system(("qpdf --encrypt secret owner 256 -- " + shellQuoted(path("in/a.pdf")) + " " +
                                  shellQuoted(path("in/d-encrypted.pdf")))
                                     .c_str()));
    }

    PD_TOOL_RUN r = run("batch " + shellQuoted(strIn) + " " + shellQuoted(strDirect) + " -o " +
                        shellQuoted(path("out")) + kSlowTimeoutArg + " --jobs 3");
    EXPECT_EQ(r.nExit, 1) << r.strErr;
    EXPECT_EQ(countsOf(summaryOf(r.strErr)),
              std::string("4 files ok, ") + (bQpdf ? "5" : "4") + " failed, 0 skipped");

    std::vector<std::string> want = {"a.pdf.tsv", "direct.pdf.tsv", "failures.tsv", "folder.pdf/g.pdf.tsv",
                                     "sub/deeper/B.PDF.tsv"};
    EXPECT_EQ(filesUnder(path("out")), want); // nothing partial left either
    EXPECT_EQ(m_dir.read("out/a.pdf.tsv"), letters(path("in/a.pdf")));
    EXPECT_EQ(m_dir.read("out/sub/deeper/B.PDF.tsv"), letters(path("in/sub/deeper/B.PDF")));
    EXPECT_EQ(m_dir.read("out/direct.pdf.tsv"), letters(strDirect));
    EXPECT_NE(m_dir.read("out/a.pdf.tsv").find("\tA\t"), std::string::npos);

    std::string strFailures = "file\treason\tdetail\n" + strIn +
                              "/c-damaged.pdf\terror\tdamaged beyond repair (status 524)\n";
    if (bQpdf)
        strFailures += strIn + "/d-encrypted.pdf\terror\tencrypted: a password is needed (status 524)\n";
    strFailures += strIn + "/e-empty.pdf\terror\tnot a PDF file (status 524)\n" + strIn +
                   "/f-text.pdf\terror\tnot a PDF file (status 524)\n" + strIn +
                   "/z-slow.pdf\ttimeout\t" + kTimedOut + "\n";
    EXPECT_EQ(m_dir.read("out/failures.tsv"), strFailures);
    // Not on a terminal: a line per file, then the summary.
    std::vector<std::string> lines = linesOf(r.strErr);
    EXPECT_EQ(lines.size(), size_t(bQpdf ? 10 : 9)) << r.strErr;
    EXPECT_NE(r.strErr.find("velmor: batch: [1/"), std::string::npos) << r.strErr;
    EXPECT_NE(r.strErr.find(strIn + "/z-slow.pdf: failed: " + kTimedOut + "\n"), std::string::npos) << r.strErr;
    EXPECT_TRUE(m_tmp.entries().empty());

    // The JSON of the same files is what letters --format json writes.
    r = run("batch " + shellQuoted(strIn) + " -o " + shellQuoted(path("json")) +
            kSlowTimeoutArg + " --format json -q");
    EXPECT_EQ(r.nExit, 1);
    EXPECT_EQ(linesOf(r.strErr).size(), 1u) << r.strErr; // -q: the summary alone
    EXPECT_EQ(m_dir.read("json/sub/deeper/B.PDF.json"), letters(path("in/sub/deeper/B.PDF"), "json"));
    EXPECT_EQ(m_dir.read("json/failures.tsv"), strFailures);
}

// A folder of good files only: exit status 0, and the per-file report.
TEST_F(Batch, AllGoodAndTheReport)
{
    m_dir.write("in/one.pdf", textPdf("One"));
    m_dir.write("in/two.pdf", textPdf("Two"));
    PD_TOOL_RUN r = run("batch " + shellQuoted(path("in")) + " -o " + shellQuoted(path("out")) + " --report -");
    EXPECT_EQ(r.nExit, 0) << r.strErr;
    std::vector<std::string> rows = linesOf(r.strOut);
    ASSERT_EQ(rows.size(), 3u) << r.strOut;
    EXPECT_EQ(rows[0], "file\tstatus\treason\tdetail\tpages\tseconds\toutput");
    std::regex row("^" + path("in/one.pdf").string() + "\tok\t\t\t1\t[0-9]+\\.[0-9]{3}\t" +
                   path("out/one.pdf.tsv").string() + "$");
    EXPECT_TRUE(std::regex_match(rows[1], row)) << rows[1];
    // The report stands in for failures.tsv.
    EXPECT_FALSE(fs::exists(path("out/failures.tsv")));
    EXPECT_EQ(countsOf(summaryOf(r.strErr)), "2 files ok, 0 failed, 0 skipped");
}

// A page whose letters outgrow --max-rss, and a child that dies of a signal
// nobody asked for: each fails its file alone, leaving no partial output.
TEST_F(Batch, MemoryLimitAndCrash)
{
    m_dir.write("in/huge.pdf", hugePagePdf());
    m_dir.write("in/good.pdf", textPdf("Good"));
    PD_TOOL_RUN r = run("batch " + shellQuoted(path("in")) + " -o " + shellQuoted(path("out")) + " --max-rss 200");
    EXPECT_EQ(r.nExit, 1) << r.strErr;
    EXPECT_EQ(m_dir.read("out/failures.tsv"),
              "file\treason\tdetail\n" + path("in/huge.pdf").string() + "\tmemory\tmemory above 200 MB\n");
    EXPECT_EQ(filesUnder(path("out")), (std::vector<std::string>{"failures.tsv", "good.pdf.tsv"}));
    EXPECT_TRUE(m_tmp.entries().empty());

    m_dir.write("slow/slow.pdf", slowPdf());
    PD_CHILD batch(spawn({"batch", path("slow").string(), "-o", path("out2").string()}));
    std::vector<pid_t> children;
    ASSERT_TRUE(waitFor([&] { return !(children = childrenOf(batch.pid())).empty(); }));
    ASSERT_TRUE(waitFor([&] { return hasPartial(path("out2"), "slow.pdf.tsv"); }));
    // SIGABRT: the sanitizers turn SIGSEGV into a report and an exit status.
    ::kill(children[0], SIGABRT);
    int nStatus = batch.wait();
    EXPECT_TRUE(WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 1) << nStatus;
    EXPECT_EQ(m_dir.read("out2/failures.tsv"),
              "file\treason\tdetail\n" + path("slow/slow.pdf").string() + "\tcrashed\tcrashed (signal 6)\n");
    EXPECT_EQ(filesUnder(path("out2")), std::vector<std::string>{"failures.tsv"});
    EXPECT_TRUE(m_tmp.entries().empty());
}

// SIGINT after the first files: the run ends its child, keeps what was
// complete, says so and exits 1; the next run skips what is done, --force
// redoes it, and an input newer than its output is redone.
TEST_F(Batch, InterruptedThenResumed)
{
    m_dir.write("in/1.pdf", textPdf("One"));
    m_dir.write("in/2.pdf", textPdf("Two"));
    m_dir.write("in/3-slow.pdf", slowPdf());
    m_dir.write("in/4.pdf", textPdf("Four"));
    const std::string strIn = path("in").string(), strOut = path("out").string();
    {
        PD_CHILD batch(spawn({"batch", strIn, "-o", strOut, "--jobs", "1"}));
        ASSERT_TRUE(waitFor([&] { return fs::exists(path("out/2.pdf.tsv")); }));
        ASSERT_TRUE(waitFor([&] { return hasPartial(path("out"), "3-slow.pdf.tsv"); }));
        ::kill(batch.pid(), SIGINT);
        int nStatus = batch.wait();
        EXPECT_TRUE(WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 1) << nStatus;
    }
    std::string strErr = m_dir.read("batch.err");
    EXPECT_EQ(countsOf(summaryOf(strErr)), "2 files ok, 0 failed, 0 skipped, stopped: 2 not done") << strErr;
    EXPECT_EQ(filesUnder(path("out")), (std::vector<std::string>{"1.pdf.tsv", "2.pdf.tsv", "failures.tsv"}));
    EXPECT_EQ(m_dir.read("out/failures.tsv"), "file\treason\tdetail\n");
    EXPECT_TRUE(m_tmp.entries().empty());
    struct stat first;
    ASSERT_EQ(0, ::stat(path("out/1.pdf.tsv").c_str(), &first));

    PD_TOOL_RUN r = run("batch " + shellQuoted(strIn) + " -o " + shellQuoted(strOut) + kSlowTimeoutArg);
    EXPECT_EQ(r.nExit, 1);
    EXPECT_EQ(countsOf(summaryOf(r.strErr)), "1 file ok, 1 failed, 2 skipped");
    EXPECT_NE(r.strErr.find("1.pdf: skipped (up to date)\n"), std::string::npos) << r.strErr;
    EXPECT_EQ(m_dir.read("out/4.pdf.tsv"), letters(path("in/4.pdf")));
    struct stat again;
    ASSERT_EQ(0, ::stat(path("out/1.pdf.tsv").c_str(), &again));
    EXPECT_EQ(again.st_mtim.tv_sec, first.st_mtim.tv_sec);
    EXPECT_EQ(again.st_mtim.tv_nsec, first.st_mtim.tv_nsec);

    fs::remove(path("in/3-slow.pdf"));
    r = run("batch " + shellQuoted(strIn) + " -o " + shellQuoted(strOut));
    EXPECT_EQ(r.nExit, 0) << r.strErr;
    EXPECT_EQ(countsOf(summaryOf(r.strErr)), "0 files ok, 0 failed, 3 skipped");
    r = run("batch " + shellQuoted(strIn) + " -o " + shellQuoted(strOut) + " --force");
    EXPECT_EQ(r.nExit, 0) << r.strErr;
    EXPECT_EQ(countsOf(summaryOf(r.strErr)), "3 files ok, 0 failed, 0 skipped");
    EXPECT_EQ(m_dir.read("out/1.pdf.tsv"), letters(path("in/1.pdf")));
    // An input changed after its output.
    fs::last_write_time(path("in/2.pdf"), fs::last_write_time(path("out/2.pdf.tsv")) + std::chrono::seconds(5));
    r = run("batch " + shellQuoted(strIn) + " -o " + shellQuoted(strOut));
    EXPECT_EQ(countsOf(summaryOf(r.strErr)), "1 file ok, 0 failed, 2 skipped");
}

// OUTDIR inside a folder given is not read as input; a folder that cannot
// be read is a failure of its own.
TEST_F(Batch, TheOutputFolderIsNotInput)
{
    m_dir.write("in/a.pdf", textPdf("Alpha"));
    m_dir.write("in/out/old.pdf", textPdf("Old"));
    PD_TOOL_RUN r = run("batch " + shellQuoted(path("in")) + " -o " + shellQuoted(path("in/out")));
    EXPECT_EQ(r.nExit, 0) << r.strErr;
    EXPECT_EQ(filesUnder(path("in/out")), (std::vector<std::string>{"a.pdf.tsv", "failures.tsv", "old.pdf"}));

    if (::geteuid() != 0) {
        fs::create_directories(path("in/locked"));
        ::chmod(path("in/locked").c_str(), 0);
        r = run("batch " + shellQuoted(path("in")) + " -o " + shellQuoted(path("in/out")) + " -q");
        ::chmod(path("in/locked").c_str(), 0700);
        EXPECT_EQ(r.nExit, 1);
        EXPECT_EQ(m_dir.read("in/out/failures.tsv"), "file\treason\tdetail\n" + path("in/locked").string() +
                                                         "\terror\tcannot read the folder: Permission denied\n");
    }
}

TEST_F(Batch, UsageErrors)
{
    const std::string strIn = shellQuoted(m_dir.write("in/a.pdf", textPdf("A")));
    m_dir.write("other/a.pdf", textPdf("A"));
    const std::string strOut = " -o " + shellQuoted(path("out"));
    struct Case
    {
        std::string strArgs;
        std::string strMessage;
    } cases[] = {
        {"batch", "velmor: batch: expected IN..., got 0 arguments"},
        {"batch " + strIn, "velmor: batch needs -o OUTDIR"},
        {"batch " + strIn + strOut + " --jobs 0", "velmor: batch: --jobs '0' is no number of jobs (1 to 9999)"},
        {"batch " + strIn + strOut + " --jobs x", "velmor: batch: --jobs 'x' is no number of jobs (1 to 9999)"},
        {"batch " + strIn + strOut + " --timeout -1", "velmor: batch: --timeout '-1' is no number of seconds (0: no limit)"},
        {"batch " + strIn + strOut + " --max-rss 1.5",
         "velmor: batch: --max-rss '1.5' is no number of megabytes (0: no limit)"},
        {"batch " + strIn + strOut + " --format xml", "velmor: batch: --format is tsv or json"},
        {"batch " + strIn + strOut + " --pages 1", "velmor: batch: unknown option --pages"},
        {"batch -" + strOut, "velmor: batch: reads files and folders, not standard input"},
        {"batch " + shellQuoted(path("in")) + " " + shellQuoted(path("other")) + strOut,
         "velmor: batch: " + path("in/a.pdf").string() + " and " + path("other/a.pdf").string() +
             " would both write " + path("out/a.pdf.tsv").string()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.strArgs);
        PD_TOOL_RUN r = run(c.strArgs);
        EXPECT_EQ(r.nExit, 2);
        std::vector<std::string> lines = linesOf(r.strErr);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0], c.strMessage);
    }
    EXPECT_FALSE(fs::exists(path("out/a.pdf.tsv")));
    PD_TOOL_RUN help = run("batch --help");
    EXPECT_EQ(help.nExit, 0);
    EXPECT_EQ(linesOf(help.strOut)[0], "usage: velmor batch IN... -o OUTDIR [--jobs N] [--format tsv|json] "
                                       "[--timeout S] [--max-rss MB] [--force] [--report FILE] [-q]");
}

#endif
