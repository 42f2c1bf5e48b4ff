// The build links the three programs and the core library.
#include <gtest/gtest.h>

#include "platform/text/short_string.hpp"

TEST(ShortString, KeepsTheFirstBytesOfALongerValue) {
    platform::ShortString<3> s("abcdef");
    EXPECT_EQ(s.View(), "abc");
    s = "x";
    EXPECT_EQ(s.View(), "x");
}
