/*
 * Checks that a block keeps its bytes as it grows and shrinks, and that reallocation and free both
 * take null.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "velmor/kelvane.h"

TEST(Kelvane, ReallocateKeepsContentsUpToTheSmallerSize)
{
    char* p = static_cast<char*>(KlvAllocate(0, 4));
    ASSERT_NE(p, nullptr);
    std::memcpy(p, "abcd", 4);
    p = static_cast<char*>(KlvReallocate(p, 4096, 0));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(0, std::memcmp(p, "abcd", 4));
    // Only two bytes remain in bounds now, so the comparison stops at "ab".
    p = static_cast<char*>(KlvReallocate(p, 2, 0));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(0, std::memcmp(p, "ab", 2));
    KlvFree(p);
    KlvFree(nullptr);
}

TEST(Kelvane, ReallocateOfNullAllocates)
{
    // With no old block there are no contents to compare.
    void* p = KlvReallocate(nullptr, 16, 0);
    ASSERT_NE(p, nullptr);
    KlvFree(p);
}
