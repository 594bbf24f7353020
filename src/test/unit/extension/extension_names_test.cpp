// Extension and version names, and the limit of the paths built from them:
// a path that fits its 1024-byte buffer is built whole, one that does not
// is refused, never cut short.
#include "corvex.h"

#include "commands/extension.h"
#include "test_support.h"
#include "utils/sharedir.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// One row drives both validators; detail holds the extension wording, from which the version
// wording is derived.
struct NameCase {
    const char *name;
    const char *detail; // null: accepted
};

TEST(ExtensionNames, EachRuleHasItsDetailAndSingleDashesPass)
{
    const NameCase cases[] = {
        {"", "Extension names must not be empty."},
        {"a--b", "Extension names must not contain \"--\"."},
        {"-a", "Extension names must not begin or end with \"-\"."},
        {"a-", "Extension names must not begin or end with \"-\"."},
        {"-", "Extension names must not begin or end with \"-\"."},
        {"a/b", "Extension names must not contain directory separator characters."},
        {"a-b", nullptr},
        {"a", nullptr},
        {"a-b-c.1", nullptr},
    };
    for (const NameCase &c : cases) {
        auto ext = catch_error([&] { check_valid_extension_name(c.name); });
        auto ver = catch_error([&] { check_valid_version_name(c.name); });
        // An accepted name must leave here, because the checks below build a string from detail,
        // which may not be null.
        if (c.detail == nullptr) {
            EXPECT_FALSE(ext.has_value()) << c.name;
            EXPECT_FALSE(ver.has_value()) << c.name;
            continue;
        }
        // ASSERT rather than EXPECT, as the lines after it dereference the result and must not run
        // on an empty one.
        ASSERT_TRUE(ext.has_value()) << c.name;
        EXPECT_EQ(ext->sqlstate_text(), "22023");
        EXPECT_EQ(ext->message, std::string("invalid extension name: \"") + c.name + "\"");
        EXPECT_EQ(ext->detail, c.detail);
        ASSERT_TRUE(ver.has_value()) << c.name;
        EXPECT_EQ(ver->sqlstate_text(), "22023");
        EXPECT_EQ(ver->message, std::string("invalid extension version name: \"") + c.name + "\"");
        std::string version_detail = c.detail;
        // Swaps the 15 leading characters only, so "Extension names must not be empty." becomes
        // "Version names must not be empty."; each non-null detail in the table has to start with
        // "Extension names".
        version_detail.replace(0, strlen("Extension names"), "Version names");
        EXPECT_EQ(ver->detail, version_detail);
    }
}

TEST(ExtensionPaths, ExactlyFittingPathIsBuiltOneMoreByteIsRefused)
{
    const std::string share = "/share-dir-for-the-test";
    qx_set_share_path(share.c_str());
    // "<share>/extension/<name>.control" with its NUL must fit 1024 bytes.
    const size_t fixed = share.size() + strlen("/extension/") + strlen(".control");
    // The fixed parts take 23 + 11 + 8 = 42 bytes, so 981 letters give a path of 1023 bytes plus
    // the NUL, exactly 1024. One letter more, 982, needs 1025.
    const std::string fits(1023 - fixed, 'n');
    const std::string too_long(1024 - fixed, 'n');

    std::string built;
    auto ok = catch_error([&] { built = get_extension_control_filename(fits.c_str()); });
    EXPECT_FALSE(ok.has_value());
    // The length is checked apart from the text, to prove that the case really sits on the limit.
    EXPECT_EQ(built.size(), 1023u);
    EXPECT_EQ(built, share + "/extension/" + fits + ".control");

    auto err = catch_error([&] { (void) get_extension_control_filename(too_long.c_str()); });
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->sqlstate_text(), "54000");
    EXPECT_EQ(err->message, "extension file path is too long");
    // The share path outlives a single call, so it is reset for whatever test runs next.
    qx_set_share_path(nullptr);
}

} // namespace
