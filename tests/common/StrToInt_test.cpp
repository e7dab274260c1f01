/*
 * Checks three ways to read a decimal 32-bit integer from text: StrToInt throws on bad input,
 * TryStrToInt returns false and leaves its output alone, and StrToIntDef returns the given
 * default.
 */
#include "common/IdException.h"
#include "common/IdGlobal.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(StrToIntTest, ReadsDecimalIntegers)
{
    // The lowest value is written as a subtraction because 2147483648 does not fit a 32-bit int
    // before the minus applies.
    const struct {
        const char* text;
        int32_t value;
    } cases[] = {
        {"0", 0},
        {"220", 220},
        {"007", 7},
        {"-5", -5},
        {"+42", 42},
        {"  12", 12},  // leading blanks are skipped
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(StrToInt(c.text), c.value);
    }
}

TEST(StrToIntTest, RefusesEverythingElse)
{
    // Blanks may lead but not trail, as "12 " shows, and 2147483648 and -2147483649 lie one past
    // either end of the range.
    for (const char* text : {"", " ", "+", "-", "abc", "12a", "12 ", "1.5", "--1", "+-1", "2147483648",
                             "-2147483649", "99999999999999999999", "1\r"}) {
        SCOPED_TRACE(text);
        try {
            StrToInt(text);
            ADD_FAILURE() << "no exception";
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message(), "'" + std::string(text) + "' is not a valid integer value");
        }
        int32_t value = 77;
        EXPECT_FALSE(TryStrToInt(text, value));
        EXPECT_EQ(value, 77);
        EXPECT_EQ(StrToIntDef(text, -1), -1);
    }
}

TEST(StrToIntTest, TryAndDefaultFormsGiveTheValueWhenValid)
{
    int32_t value = 0;
    EXPECT_TRUE(TryStrToInt("331", value));
    EXPECT_EQ(value, 331);
    EXPECT_EQ(StrToIntDef("-12", 0), -12);
}

}  // namespace
