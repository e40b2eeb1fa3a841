/*
 * Checks where PdTrace sends its lines, depending on which marker files stand in the trace
 * directory. The fixture points the trace at a temporary folder; a test creates empty markers
 * there, traces, and compares the files and the captured stderr with the expected text. Markers,
 * and any name given to setTraceName, must be in place before the first PdTrace, because a marker
 * created after a fruitless search is ignored.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "api/pd_trace.h"
#include "support/pd_temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Expected once at the head of a marker file, before its first line, and not again for later
// lines.
const std::string BANNER = "\n********* Session starts: *********\n\n";

class TraceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.ok());
        std::string strDir = m_dir.path().string() + "/";
        setTraceDirectoryForTesting(strDir.c_str());
    }
    // Runs before m_dir is destroyed, so the trace stops pointing at the folder while it still
    // exists.
    void TearDown() override { setTraceDirectoryForTesting(nullptr); }
    // Markers start empty, so whatever is read back later was written by the trace.
    void touch(const char* szName) { m_dir.write(szName, ""); }
    // Runs the calls and returns what went to the debugging output.
    template <typename F> std::string debugOutputOf(F f)
    {
        ::testing::internal::CaptureStderr();
        f();
        return ::testing::internal::GetCapturedStderr();
    }

    PD_TEMP_DIR m_dir{"velmor-trace"};
};

} // namespace

TEST_F(TraceTest, NoMarkerWritesNothingAndLaterMarkersAreNotLookedAt)
{
    std::string strOut = debugOutputOf([] { PdTrace(PD_TRACE_LEVEL, "first %d\n", 1); });
    EXPECT_EQ(strOut, "");
    // Once both markers were found absent, the trace stays off for the process.
    touch("TALLUX.!");
    strOut = debugOutputOf([] { PdTrace(PD_TRACE_LEVEL, "second\n"); });
    EXPECT_EQ(strOut, "");
    EXPECT_EQ(m_dir.read("TALLUX.!"), "");
    EXPECT_FALSE(fs::exists(m_dir.path() / "TALLUX2.!"));
    EXPECT_FALSE(fs::exists(m_dir.path() / "VELMOR.!"));
}

TEST_F(TraceTest, HostMarkerAloneGetsBannerAndEveryLineOnce)
{
    touch("TALLUX.!");
    std::string strOut = debugOutputOf([] {
        PdTrace(PD_TRACE_LEVEL, " --- VELMOR --- GetLetters in\n");
        PdTrace(PD_TRACE_LEVEL, "value %d %s\n", 42, "x");
    });
    EXPECT_EQ(m_dir.read("TALLUX.!"), BANNER + " --- VELMOR --- GetLetters in\nvalue 42 x\n");
    // The banner goes to the debugging output only with the library marker.
    EXPECT_EQ(strOut, " --- VELMOR --- GetLetters in\nvalue 42 x\n");
}

TEST_F(TraceTest, ProgramMarkerAfterNamingGetsEveryLineBesideTheHostMarker)
{
    touch("TALLUX.!");
    touch("VELMOR.!");
    touch("TALLUX2.!");
    setTraceName("VELMOR.!");
    std::string strOut = debugOutputOf([] { PdTrace(PD_TRACE_LEVEL, "line\n"); });
    EXPECT_EQ(m_dir.read("TALLUX.!"), BANNER + "line\n");
    EXPECT_EQ(m_dir.read("VELMOR.!"), BANNER + "line\n");
    EXPECT_EQ(m_dir.read("TALLUX2.!"), "");
    // The line appears once for each of the two active markers, but the banner only once, for the
    // library marker.
    EXPECT_EQ(strOut, BANNER + "line\nline\n");
}

TEST_F(TraceTest, WithoutNamingTheDefaultLibraryMarkerIsUsed)
{
    touch("VELMOR.!");
    touch("TALLUX2.!");
    std::string strOut = debugOutputOf([] { PdTrace(PD_TRACE_LEVEL, "line\n"); });
    EXPECT_EQ(m_dir.read("TALLUX2.!"), BANNER + "line\n");
    // VELMOR.! counts only after setTraceName; here it is just a file that stays empty.
    EXPECT_EQ(m_dir.read("VELMOR.!"), "");
    EXPECT_EQ(strOut, BANNER + "line\n");
}

TEST_F(TraceTest, NamedMarkerMissingFallsBackToDefault)
{
    touch("TALLUX2.!");
    setTraceName("VELMOR.!");
    PdTrace(PD_TRACE_LEVEL, "line\n");
    EXPECT_EQ(m_dir.read("TALLUX2.!"), BANNER + "line\n");
}

TEST_F(TraceTest, LongLinesAreCutAt511Characters)
{
    touch("TALLUX.!");
    std::string strLong(700, 'a');
    PdTrace(PD_TRACE_LEVEL, "%s\n", strLong.c_str());
    // The formatted text has 701 characters, 700 letters and the newline. The cut keeps 511
    // letters and so loses the newline too.
    EXPECT_EQ(m_dir.read("TALLUX.!"), BANNER + std::string(511, 'a'));
}

TEST_F(TraceTest, DeletingAMarkerStopsItsLines)
{
    touch("TALLUX.!");
    touch("TALLUX2.!");
    PdTrace(PD_TRACE_LEVEL, "one\n");
    fs::remove(m_dir.path() / "TALLUX.!");
    std::string strOut = debugOutputOf([] { PdTrace(PD_TRACE_LEVEL, "two\n"); });
    // Writing must not create a deleted marker anew. The other marker goes on without a second
    // banner, and stderr gets "two" once, for the one marker left.
    EXPECT_FALSE(fs::exists(m_dir.path() / "TALLUX.!"));
    EXPECT_EQ(m_dir.read("TALLUX2.!"), BANNER + "one\ntwo\n");
    EXPECT_EQ(strOut, "two\n");
    fs::remove(m_dir.path() / "TALLUX2.!");
    strOut = debugOutputOf([] { PdTrace(PD_TRACE_LEVEL, "three\n"); });
    EXPECT_EQ(strOut, "");
    // Both gone: the markers are not looked for again.
    touch("TALLUX2.!");
    PdTrace(PD_TRACE_LEVEL, "four\n");
    EXPECT_EQ(m_dir.read("TALLUX2.!"), "");
}
