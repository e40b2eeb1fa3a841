#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "api/pd_trace.h"
#include "platform/pd_platform.h"

namespace fs = std::filesystem;

namespace {

const std::string BANNER = "\n********* Session starts: *********\n\n";

class TraceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string strTemplate = (fs::temp_directory_path() / "velmor-trace-XXXXXX").string();
        ASSERT_TRUE(makePrivateDirectory(&strTemplate[0]));
        m_dir = strTemplate;
        std::string strDir = m_dir.string() + "/";
        setTraceDirectoryForTesting(strDir.c_str());
    }
    void TearDown() override
    {
        setTraceDirectoryForTesting(nullptr);
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }
    void touch(const char* szName) { std::ofstream(m_dir / szName).flush(); }
    std::string contents(const char* szName)
    {
        std::ifstream in(m_dir / szName, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // Runs the calls and returns what went to the debugging output.
    template <typename F> std::string debugOutputOf(F f)
    {
        ::testing::internal::CaptureStderr();
        f();
        return ::testing::internal::GetCapturedStderr();
    }

    fs::path m_dir;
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
    EXPECT_EQ(contents("TALLUX.!"), "");
    EXPECT_FALSE(fs::exists(m_dir / "TALLUX2.!"));
    EXPECT_FALSE(fs::exists(m_dir / "VELMOR.!"));
}

TEST_F(TraceTest, HostMarkerAloneGetsBannerAndEveryLineOnce)
{
    touch("TALLUX.!");
    std::string strOut = debugOutputOf([] {
        PdTrace(PD_TRACE_LEVEL, " --- VELMOR --- GetLetters in\n");
        PdTrace(PD_TRACE_LEVEL, "value %d %s\n", 42, "x");
    });
    EXPECT_EQ(contents("TALLUX.!"), BANNER + " --- VELMOR --- GetLetters in\nvalue 42 x\n");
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
    EXPECT_EQ(contents("TALLUX.!"), BANNER + "line\n");
    EXPECT_EQ(contents("VELMOR.!"), BANNER + "line\n");
    EXPECT_EQ(contents("TALLUX2.!"), "");
    EXPECT_EQ(strOut, BANNER + "line\nline\n");
}

TEST_F(TraceTest, WithoutNamingTheDefaultLibraryMarkerIsUsed)
{
    touch("VELMOR.!");
    touch("TALLUX2.!");
    std::string strOut = debugOutputOf([] { PdTrace(PD_TRACE_LEVEL, "line\n"); });
    EXPECT_EQ(contents("TALLUX2.!"), BANNER + "line\n");
    EXPECT_EQ(contents("VELMOR.!"), "");
    EXPECT_EQ(strOut, BANNER + "line\n");
}

TEST_F(TraceTest, NamedMarkerMissingFallsBackToDefault)
{
    touch("TALLUX2.!");
    setTraceName("VELMOR.!");
    PdTrace(PD_TRACE_LEVEL, "line\n");
    EXPECT_EQ(contents("TALLUX2.!"), BANNER + "line\n");
}

TEST_F(TraceTest, LongLinesAreCutAt511Characters)
{
    touch("TALLUX.!");
    std::string strLong(700, 'a');
    PdTrace(PD_TRACE_LEVEL, "%s\n", strLong.c_str());
    EXPECT_EQ(contents("TALLUX.!"), BANNER + std::string(511, 'a'));
}

TEST_F(TraceTest, DeletingAMarkerStopsItsLines)
{
    touch("TALLUX.!");
    touch("TALLUX2.!");
    PdTrace(PD_TRACE_LEVEL, "one\n");
    fs::remove(m_dir / "TALLUX.!");
    std::string strOut = debugOutputOf([] { PdTrace(PD_TRACE_LEVEL, "two\n"); });
    EXPECT_FALSE(fs::exists(m_dir / "TALLUX.!"));
    EXPECT_EQ(contents("TALLUX2.!"), BANNER + "one\ntwo\n");
    EXPECT_EQ(strOut, "two\n");
    fs::remove(m_dir / "TALLUX2.!");
    strOut = debugOutputOf([] { PdTrace(PD_TRACE_LEVEL, "three\n"); });
    EXPECT_EQ(strOut, "");
    // Both gone: the markers are not looked for again.
    touch("TALLUX2.!");
    PdTrace(PD_TRACE_LEVEL, "four\n");
    EXPECT_EQ(contents("TALLUX2.!"), "");
}
