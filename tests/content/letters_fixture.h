#pragma once
// The letter fixtures (letters_pdf.h) and what the test programs that use
// them need of the test framework.

#include <gtest/gtest.h>

#include "content/letters_pdf.h"

namespace letterfix {

// Every test program that opens documents needs the installed-font table.
class LettersEnvironment : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_EQ(PdInit(), PD_STATUS_OK); }
    void TearDown() override { PdQuit(); }
};

} // namespace letterfix
