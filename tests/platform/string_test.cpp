#include "platform/string.h"

#include <gtest/gtest.h>

TEST(CStringTest, FormatsTheWaysTheEngineUses)
{
    CString text;
    text.Format("Index[%u] %s %d", 4294967295u, "x", -3);
    EXPECT_EQ(text, "Index[4294967295] x -3");
    CString big;
    big.Format("%s", std::string(5000, 'a').c_str());
    EXPECT_EQ(big.GetLength(), 5000);
}

TEST(CStringTest, KeepsBytesAfterANulWhenGivenALength)
{
    const CString text("a\0b", 3);
    EXPECT_EQ(text.GetLength(), 3);
    EXPECT_EQ(text.Left(1), "a");
    EXPECT_EQ(text.Mid(2), "b");
    EXPECT_EQ(text.Mid(9), "");
}
