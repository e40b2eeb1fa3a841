#pragma once
// The trace written while part of a test runs: the host's marker file in a
// private folder of its own, the debugging output swallowed.

#include <gtest/gtest.h>

#include <string>

#include "api/pd_trace.h"
#include "pd_temp_dir.h"

template <typename F> std::string traceOf(F f)
{
    PD_TEMP_DIR dir("velmor-trace");
    if (!dir.ok())
        return "no folder";
    dir.write("TALLUX.!", "");
    setTraceDirectoryForTesting((dir.path().string() + "/").c_str());
    ::testing::internal::CaptureStderr();
    f();
    ::testing::internal::GetCapturedStderr();
    setTraceDirectoryForTesting(nullptr);
    return dir.read("TALLUX.!");
}
