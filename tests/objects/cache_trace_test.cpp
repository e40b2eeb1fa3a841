/*
 * Checks the lines the cache writes to standard error when a lookup fails, and that a successful
 * lookup writes none about it. The fixture switches the trace on before a test and resets the
 * directory afterwards; traceOf runs one action and returns its output.
 */
#include <gtest/gtest.h>

#include <string>

#include "api/pd_trace.h"
#include "file_fixture.h"
#include "support/pd_temp_dir.h"

namespace {

// Turns the trace on (host marker in a private directory) and captures what
// the cache writes to the debugging output.
class CacheTrace : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.ok());
        m_dir.write("TALLUX.!", "");
        setTraceDirectoryForTesting((m_dir.path().string() + "/").c_str());
    }
    void TearDown() override { setTraceDirectoryForTesting(nullptr); }
    template <typename F>
    std::string traceOf(F f)
    {
        ::testing::internal::CaptureStderr();
        // The action must catch its own exceptions, or the capture would never be ended; the
        // callers therefore put EXPECT_THROW inside the lambda.
        f();
        return ::testing::internal::GetCapturedStderr();
    }
    PD_TEMP_DIR m_dir{"velmor-objtrace"};
};

TEST_F(CacheTrace, FreeAndMissingObjectsWriteTheirLines)
{
    PD_PDF_WRITER w;
    w.addObject(1, "(one)");
    // The entry is free at generation 3, so the lookup must use that generation to reach the 'f'
    // branch.
    w.addFreeEntry(2, 3);
    w.setTrailer("/Root 1 0 R");
    OPENED_FILE f(w.build());
    ASSERT_EQ(0, f.cache().readCrossReferences());
    std::string strFree = traceOf([&] { EXPECT_THROW(f.get(2, 3), int); });
    EXPECT_NE(std::string::npos, strFree.find(" --- Velmor look up throw in 'f' flag (2, 3)\n")) << strFree;
    std::string strMissing = traceOf([&] { EXPECT_THROW(f.get(40, 0), int); });
    EXPECT_NE(std::string::npos,
              strMissing.find(" --- Velmor look up last throw (couldn't find 40 objNum & 0 genNum)\n"))
        << strMissing;
    std::string strFound = traceOf([&] { f.get(1); });
    EXPECT_EQ(std::string::npos, strFound.find("look up")) << strFound;
}

} // namespace
