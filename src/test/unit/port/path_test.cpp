// Path text: tidying, joining, trimming, parent references, the program
// name and the installation directories relative to the executable.
#include "corvex.h"

#include "port/path.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <string>
#include <unistd.h>

namespace {
// The path is tidied in place, so the input is first copied into a writable buffer of MAXQXPATH
// bytes; snprintf would cut a longer one.
std::string canon(const std::string &in)
{
    char buf[MAXQXPATH];
    snprintf(buf, sizeof buf, "%s", in.c_str());
    canonicalize_path(buf);
    return buf;
}
} // namespace

TEST(Path, Canonicalize)
{
    // Only ".." components at the end are resolved. "/a/b/../c/." loses its final "." but keeps
    // the inner "..", while "a/b/c/../../." drops the "." and then c and b, leaving "a". What
    // cannot be resolved stays, as in "a/../.." giving "..", except at the root, where it
    // vanishes.
    const struct {
        const char *in, *out;
    } cases[] = {
        {"/a/b/../c/.", "/a/b/../c"}, {"a/..", "."},      {"/../..", "/"},
        {"a//b/", "a/b"},             {"/a/b/..", "/a"},  {"../..", "../.."},
        {"/", "/"},                   {"./", "."},        {"a/./b", "a/./b"},
        {"//x///y//", "/x/y"},        {"/.", "/"},        {".", "."},
        {"a/b/../..", "."},           {"a/../..", ".."},  {"./..", ".."},
        {"../../..", "../../.."},     {"a/b/c/../../.", "a"}, {"", ""},
        {"/a/./../b", "/a/./../b"},   {"x/..//.", "."},
    };
    for (const auto &c : cases)
        EXPECT_EQ(canon(c.in), c.out) << "'" << c.in << "'";
}

TEST(Path, JoinComponents)
{
    // Leading "./" parts of the tail are skipped, and a separator is added only if both sides have
    // text. The head's own ending is not looked at, so "/" and "y" give "//y".
    const struct {
        const char *head, *tail, *out;
    } cases[] = {
        {"/x", "././y", "/x/y"}, {"", "y", "y"}, {"/x", "", "/x"}, {"/x", "./", "/x"},
        {"/", "y", "//y"},       {"a", "b/c", "a/b/c"},
    };
    for (const auto &c : cases) {
        char buf[MAXQXPATH];
        join_path_components(buf, c.head, c.tail);
        EXPECT_STREQ(buf, c.out) << c.head << " + " << c.tail;
    }

    // In place, and truncated at the buffer size.
    char buf[MAXQXPATH];
    strcpy(buf, "/head");
    // The destination may be the same buffer as the head, which lets callers append components
    // step by step.
    join_path_components(buf, buf, "tail");
    EXPECT_STREQ(buf, "/head/tail");
    std::string long_tail(2000, 'x');
    join_path_components(buf, buf, long_tail.c_str());
    EXPECT_EQ(strlen(buf), (size_t) MAXQXPATH - 1);
    // "/head/tail" is 10 characters and the separator the 11th; the x's then fill the buffer up to
    // its terminator.
    EXPECT_EQ(std::string(buf, 11), "/head/tail/");
}

TEST(Path, TrimAndSeparators)
{
    // For "a/b//" the directory trim removes the trailing separators, then "b", then the separator
    // before it, leaving "a". A leading separator survives both trims, so "/a" gives "/" and "///"
    // gives "/".
    const struct {
        const char *in, *trimmed_dir, *trimmed_sep;
    } cases[] = {
        {"/a", "/", "/a"},   {"a", "", "a"},          {"a/b//", "a", "a/b"},
        {"/", "/", "/"},     {"//a//b", "//a", "//a//b"}, {"", "", ""},
        {"///", "/", "/"},
    };
    for (const auto &c : cases) {
        char a[MAXQXPATH], b[MAXQXPATH];
        strcpy(a, c.in);
        strcpy(b, c.in);
        trim_directory(a);
        trim_trailing_separator(b);
        EXPECT_STREQ(a, c.trimmed_dir) << c.in;
        EXPECT_STREQ(b, c.trimmed_sep) << c.in;
        strcpy(a, c.in);
        // No row has a "." or ".." component, so the parent directory is expected to equal the
        // plain trim.
        get_parent_directory(a);
        EXPECT_STREQ(a, c.trimmed_dir) << c.in;
    }

    // The search functions return a pointer to the separator itself, not to the text after it, and
    // null if there is none.
    EXPECT_STREQ(first_dir_separator("a/b/c"), "/b/c");
    EXPECT_STREQ(last_dir_separator("a/b/c"), "/c");
    EXPECT_EQ(first_dir_separator(""), nullptr);
    EXPECT_EQ(last_dir_separator("abc"), nullptr);
    EXPECT_STREQ(first_path_var_separator("/bin:/usr/bin"), ":/usr/bin");
    EXPECT_EQ(first_path_var_separator("/bin"), nullptr);
    EXPECT_FALSE(has_drive_prefix("c:/x"));
}

TEST(Path, ParentReferencesAndPrefixes)
{
    // A ".." counts only as a whole component, so "a..b" and "..a/b" are ordinary names. "/abs"
    // has no parent reference but is still not below the working directory, because it is
    // absolute.
    const struct {
        const char *path;
        bool parent_ref, below_cwd;
    } cases[] = {
        {"..", true, false},     {"../x", true, false}, {"a/../b", true, false},
        {"a/..", true, false},   {"a..b", false, true}, {"..a/b", false, true},
        {"a/b..", false, true},  {"/abs", false, false}, {"x/y", false, true},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(path_contains_parent_reference(c.path), c.parent_ref) << c.path;
        EXPECT_EQ(path_is_relative_and_below_cwd(c.path), c.below_cwd) << c.path;
    }

    EXPECT_TRUE(path_is_prefix_of_path("/a/b", "/a/b"));
    EXPECT_TRUE(path_is_prefix_of_path("/a/b", "/a/b/c"));
    // Equal leading characters are not enough: after "/a/b" the longer path must end or continue
    // with a separator.
    EXPECT_FALSE(path_is_prefix_of_path("/a/b", "/a/bc"));
    EXPECT_FALSE(path_is_prefix_of_path("/a/b/c", "/a/b"));
}

TEST(Path, ProgramName)
{
    const char *name = get_progname("/usr/local/bin/corvex");
    EXPECT_STREQ(name, "corvex");
    // The name is an allocated copy that the caller must free, even when the input had no
    // directory part. The cast is needed because free() takes a non-const pointer.
    free((void *) name);
    name = get_progname("qxdump");
    EXPECT_STREQ(name, "qxdump");
    free((void *) name);
}

// The first call shares "/usr/local" between target and program directory. What remains of the
// latter, "bin", matches the end of the executable's directory, so "/opt/x" replaces the shared
// part and "share/corvex" is appended.
TEST(Path, InstallationDirectoriesFollowTheExecutable)
{
    char buf[MAXQXPATH];
    // A relocated installation keeps the configured layout below its own root.
    make_relative_path(buf, "/usr/local/share/corvex", "/usr/local/bin", "/opt/x/bin/corvex");
    EXPECT_STREQ(buf, "/opt/x/share/corvex");
    make_relative_path(buf, "/usr/local/share/doc//corvex", "/usr/local/bin", "/opt/x/bin/corvex");
    EXPECT_STREQ(buf, "/opt/x/share/doc/corvex");
    make_relative_path(buf, "/usr/local/lib", "/usr/local/bin", "/opt/x/bin//corvex");
    EXPECT_STREQ(buf, "/opt/x/lib");
    // Not below a directory named like the program directory: the configured path.
    make_relative_path(buf, "/usr/local/share/corvex", "/usr/local/bin", "/opt/x/sbin/corvex");
    EXPECT_STREQ(buf, "/usr/local/share/corvex");
    // No common leading directory at all.
    make_relative_path(buf, "share/corvex//", "/usr/local/bin", "/opt/x/bin/corvex");
    EXPECT_STREQ(buf, "share/corvex");

    const std::string prefix = "/opt/qx";
    const std::string exec = prefix + "/bin/corvex";
    const struct {
        void (*fn)(const char *, char *);
        std::string configured;
    } routines[] = {
        {get_share_path, QXSHAREDIR},     {get_etc_path, SYSCONFDIR},
        {get_include_path, INCLUDEDIR},   {get_pkginclude_path, PKGINCLUDEDIR},
        {get_includeserver_path, INCLUDEDIRSERVER}, {get_lib_path, LIBDIR},
        {get_pkglib_path, PKGLIBDIR},     {get_locale_path, LOCALEDIR},
        {get_doc_path, DOCDIR},           {get_html_path, HTMLDIR},
        {get_man_path, MANDIR},
    };
    // Cuts the last four characters, "/bin", so the test needs a QXBINDIR with that ending:
    // "/usr/local/bin" would give "/usr/local".
    const std::string install_prefix = std::string(QXBINDIR).substr(0, strlen(QXBINDIR) - 4);
    for (const auto &r : routines) {
        r.fn(exec.c_str(), buf);
        // Every configured directory must lie below the installation prefix; otherwise the
        // substr() below would cut at the wrong place, or throw for a shorter path.
        ASSERT_EQ(r.configured.compare(0, install_prefix.size(), install_prefix), 0);
        std::string expected = prefix + r.configured.substr(install_prefix.size());
        char canonical[MAXQXPATH];
        strcpy(canonical, expected.c_str());
        // The routines return tidied paths, so the expected text is tidied too before the
        // comparison.
        canonicalize_path(canonical);
        EXPECT_STREQ(buf, canonical) << r.configured;
    }
}

TEST(Path, HomeDirectory)
{
    char buf[MAXQXPATH];
    ASSERT_TRUE(get_home_path(buf));
    struct passwd *pw = getpwuid(geteuid());
    ASSERT_NE(pw, nullptr);
    EXPECT_STREQ(buf, pw->pw_dir);
}
