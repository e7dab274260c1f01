#include "common/SecretMask.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(SecretMaskTest, EveryOccurrenceBecomesFourStarsUnlessTheSecretIsTooShortToHunt)
{
    const struct {
        std::string text;
        std::string secret;
        std::string shown;
    } cases[] = {
        {"530 Login incorrect with password s3nh@.", "s3nh@", "530 Login incorrect with password ****."},
        // Inside longer words, side by side, at both ends.
        {"s3nh@:xs3nh@x/s3nh@s3nh@", "s3nh@", "****:x****x/********"},
        {"Pass word pass word", "pass word", "Pass word ****"},
        // Overlapping occurrences: what is left after the first is no whole secret.
        {"aaaaa", "aaaa", "****a"},
        // Characters that patterns would treat specially are plain characters here.
        {"550 .*[x]+ denied", ".*[x]+", "550 **** denied"},
        {"no secret here", "s3nh@", "no secret here"},
        {"", "s3nh@", ""},
        // Shorter than four: any word may hold it, and masking it would show it by its context.
        {"230 Logged in", "in", "230 Logged in"},
        {"abc abc", "abc", "abc abc"},
        {"anything", "", "anything"},
        {"1234", "1234", "****"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text + " / " + c.secret);
        EXPECT_EQ(MaskSecret(c.text, c.secret), c.shown);
    }
}

}  // namespace
