// The module loader: name expansion ($libdir, dynamic_library_path, the
// ".so" suffix), loading once per file, the magic-block check and its
// details, _QX_init, restricted loads and rendezvous variables. The modules
// are the fixtures built next to this test.
#include "corvex.h"

#include "miscadmin.h"
#include "support/report_recorder.h"
#include "support/scratch_dir.h"
#include "test_support.h"
#include "utils/dfmgr.h"
#include "utils/log_params.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

const std::string libdir = DFMGR_TEST_LIBDIR;

// Points $libdir at the fixtures and dynamic_library_path at a value for one test.
struct LoaderSettings {
    char saved_pkglib[MAXQXPATH];
    char *saved_path = Dynamic_library_path;
    std::string path_value;
    explicit LoaderSettings(const std::string &path = "$libdir") : path_value(path)
    {
        memcpy(saved_pkglib, pkglib_path, MAXQXPATH);
        snprintf(pkglib_path, MAXQXPATH, "%s", libdir.c_str());
        Dynamic_library_path = path_value.data();
    }
    ~LoaderSettings()
    {
        memcpy(pkglib_path, saved_pkglib, MAXQXPATH);
        Dynamic_library_path = saved_path;
    }
};

int init_count(const char *module)
{
    void **slot = find_rendezvous_variable((std::string("init count ") + module).c_str());
    return *slot == nullptr ? 0 : *static_cast<int *>(*slot);
}

// The paths the loader tried, from its DEBUG3 path-search messages.
class TraceTries {
  public:
    std::vector<std::string> tried() const
    {
        const std::string prefix = "find_in_dynamic_libpath: trying \"";
        std::vector<std::string> paths;
        for (const RecordedReport &r : recorder_.reports())
            if (r.message.compare(0, prefix.size(), prefix) == 0)
                paths.push_back(r.message.substr(prefix.size(), r.message.size() - prefix.size() - 1));
        return paths;
    }

  private:
    ReportRecorder recorder_;
};

TEST(ModuleNames, LibdirMacroAndSuffix)
{
    LoaderSettings settings;
    ScratchContext scratch;
    void *handle = nullptr;
    auto answer = reinterpret_cast<int (*)()>(
        load_external_function("$libdir/fixture_good", "fixture_answer", true, &handle));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    EXPECT_NE(handle, nullptr);
    EXPECT_EQ(lookup_external_function(handle, "fixture_answer"), (void *) answer);
    EXPECT_EQ(lookup_external_function(handle, "no_such_symbol"), nullptr);

    // An absent symbol: null on request, else 42883 naming the expanded file.
    EXPECT_EQ(load_external_function("$libdir/fixture_good", "missing_fn", false, nullptr), nullptr);
    auto err = catch_error([] { load_external_function("$libdir/fixture_good", "missing_fn", true, nullptr); });
    ASSERT_TRUE(err);
    EXPECT_EQ(err->sqlstate_text(), "42883");
    EXPECT_EQ(err->message,
              "could not find function \"missing_fn\" in file \"" + libdir + "/fixture_good.so\"");

    err = catch_error([] { load_file("$pkglib/fixture_good", false); });
    ASSERT_TRUE(err);
    EXPECT_EQ(err->sqlstate_text(), "42602");
    EXPECT_EQ(err->message, "invalid macro name in dynamic library path: $pkglib/fixture_good");

    err = catch_error([] { load_file("$libdirx/fixture_good", false); });
    ASSERT_TRUE(err);
    EXPECT_EQ(err->sqlstate_text(), "42602");
}

TEST(ModuleNames, MissingFileIsReportedUnderItsOwnName)
{
    LoaderSettings settings;
    auto err = catch_error([] { load_file("/nonexistent/dir/mod", false); });
    ASSERT_TRUE(err);
    EXPECT_EQ(err->sqlstate_text(), "58P01");
    EXPECT_EQ(err->message, "could not access file \"/nonexistent/dir/mod\": No such file or directory");
}

// A bare name the library path does not have is missing, even when a file of
// that name is in the working directory and the system's loader knows the name.
TEST(ModuleNames, BareNameNeverLeavesTheLibraryPath)
{
    LoaderSettings settings;
    std::string dir_buf = scratch_template("dfmgr_cwd_XXXXXX");
    char *dir = dir_buf.data();
    ASSERT_NE(mkdtemp(dir), nullptr);
    char cwd[MAXQXPATH];
    ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
    ASSERT_EQ(chdir(dir), 0);
    FILE *f = fopen("libc.so.6", "w");
    ASSERT_NE(f, nullptr);
    fclose(f);

    auto err = catch_error([] { load_file("libc.so.6", false); });
    ASSERT_EQ(chdir(cwd), 0);
    std::string cleanup = std::string("rm -rf '") + dir + "'";
    ASSERT_EQ(system(cleanup.c_str()), 0);
    ASSERT_TRUE(err);
    EXPECT_EQ(err->sqlstate_text(), "58P01");
    EXPECT_EQ(err->message, "could not access file \"libc.so.6\": No such file or directory");
}

// An unfound "$libdir" name is missing, not a path below the working directory.
TEST(ModuleNames, UnfoundLibdirNameIsNotTakenLiterally)
{
    LoaderSettings settings;
    std::string dir_buf = scratch_template("dfmgr_cwd_XXXXXX");
    char *dir = dir_buf.data();
    ASSERT_NE(mkdtemp(dir), nullptr);
    char cwd[MAXQXPATH];
    ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
    ASSERT_EQ(chdir(dir), 0);
    std::string copy = "mkdir -p '$libdir/plugins' && cp '" + libdir +
                       "/fixture_good.so' '$libdir/plugins/fixture_copy'";
    ASSERT_EQ(system(copy.c_str()), 0);

    auto err = catch_error([] { load_file("$libdir/plugins/fixture_copy", true); });
    ASSERT_EQ(chdir(cwd), 0);
    std::string cleanup = std::string("rm -rf '") + dir + "'";
    ASSERT_EQ(system(cleanup.c_str()), 0);
    ASSERT_TRUE(err);
    EXPECT_EQ(err->message,
              "could not access file \"$libdir/plugins/fixture_copy\": No such file or directory");
}

TEST(ModuleNames, SearchOrderAlongTheLibraryPath)
{
    ScratchDir second_dir;
    ASSERT_FALSE(second_dir.path().empty());
    const std::string &second = second_dir.path();
    LoaderSettings settings("$libdir:" + second);
    ScratchContext scratch;
    {
        TraceTries trace;
        auto err = catch_error([] { load_file("no_such_module", false); });
        ASSERT_TRUE(err);
        EXPECT_EQ(err->message, "could not access file \"no_such_module\": No such file or directory");
        std::vector<std::string> expected = {
            libdir + "/no_such_module", second + "/no_such_module",
            libdir + "/no_such_module.so", second + "/no_such_module.so"};
        EXPECT_EQ(trace.tried(), expected);
    }
    {
        // A file in the second directory without the suffix wins over the first with it.
        std::string copy = second + "/fixture_good";
        ASSERT_EQ(symlink((libdir + "/fixture_good.so").c_str(), copy.c_str()), 0);
        TraceTries trace;
        EXPECT_NE(load_external_function("fixture_good", "fixture_answer", true, nullptr), nullptr);
        std::vector<std::string> expected = {libdir + "/fixture_good", copy};
        EXPECT_EQ(trace.tried(), expected);
    }
}

TEST(ModuleNames, BadPathComponentsOnlyWhenReached)
{
    ScratchContext scratch;
    {
        // Found in the first directory: the empty component after it is never
        // reached (a name without the suffix would be looked for everywhere first).
        LoaderSettings settings("$libdir::/usr/lib");
        EXPECT_FALSE(catch_error([] { load_file("fixture_good.so", false); }));
        auto err = catch_error([] { load_file("no_such_module", false); });
        ASSERT_TRUE(err);
        EXPECT_EQ(err->sqlstate_text(), "42602");
        EXPECT_EQ(err->message, "zero-length component in parameter \"dynamic_library_path\"");
    }
    {
        LoaderSettings settings("$libdir:relative/dir");
        EXPECT_FALSE(catch_error([] { load_file("fixture_good.so", false); }));
        auto err = catch_error([] { load_file("no_such_module", false); });
        ASSERT_TRUE(err);
        EXPECT_EQ(err->sqlstate_text(), "42602");
        EXPECT_EQ(err->message,
                  "component in parameter \"dynamic_library_path\" is not an absolute path");
    }
    {
        // An empty path finds nothing: the bare name is used as it is.
        LoaderSettings settings("");
        auto err = catch_error([] { load_file("fixture_good", false); });
        ASSERT_TRUE(err);
        EXPECT_EQ(err->message, "could not access file \"fixture_good\": No such file or directory");
    }
}

TEST(ModuleLoading, InitRunsOnceWhateverNameReachesTheFile)
{
    LoaderSettings settings;
    ScratchContext scratch;
    // Modules are never unloaded: a run before this one in the process may have loaded it already.
    EXPECT_LE(init_count("fixture_counted"), 1);
    void *h1 = nullptr, *h2 = nullptr, *h3 = nullptr, *h4 = nullptr;
    load_external_function("$libdir/fixture_counted", "fixture_answer", true, &h1);
    EXPECT_EQ(init_count("fixture_counted"), 1);
    load_external_function("$libdir/fixture_counted.so", "fixture_answer", true, &h2);
    load_external_function("fixture_counted", "fixture_answer", true, &h3);

    // A symbolic link in another directory: same device and inode.
    std::string dir_buf = scratch_template("dfmgr_link_XXXXXX");
    char *dir = dir_buf.data();
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string link = std::string(dir) + "/renamed.so";
    ASSERT_EQ(symlink((libdir + "/fixture_counted.so").c_str(), link.c_str()), 0);
    load_external_function(link.c_str(), "fixture_answer", true, &h4);
    load_file(link.c_str(), false);

    EXPECT_EQ(init_count("fixture_counted"), 1);
    EXPECT_EQ(h1, h2);
    EXPECT_EQ(h1, h3);
    EXPECT_EQ(h1, h4);
    unlink(link.c_str());
    rmdir(dir);
}

TEST(ModuleLoading, FailedInitLeavesTheModuleOutOfTheList)
{
    LoaderSettings settings;
    int before = init_count("fixture_failinit");
    auto err = catch_error([] { load_file("$libdir/fixture_failinit", false); });
    ASSERT_TRUE(err);
    EXPECT_EQ(err->message, "fixture initialisation failed");
    EXPECT_EQ(init_count("fixture_failinit"), before + 1);
    // Not counted as loaded: the next load initialises it again.
    err = catch_error([] { load_file("$libdir/fixture_failinit", false); });
    ASSERT_TRUE(err);
    EXPECT_EQ(init_count("fixture_failinit"), before + 2);
}

TEST(ModuleLoading, MagicBlockChecks)
{
    LoaderSettings settings;
    struct Case {
        const char *module;
        std::string message;
        std::string detail;
        std::string hint;
    } cases[] = {
        {"fixture_nomagic", "missing magic block", "",
         "Extension libraries are required to use the QX_MODULE_MAGIC macro."},
        {"fixture_namedatalen32", "magic block mismatch",
         "Server has NAMEDATALEN = 64, library has 32.", ""},
        {"fixture_v91", "version mismatch", "Server is version 9.2, library is version 9.1.", ""},
        {"fixture_many", "magic block mismatch",
         "Server has FUNC_MAX_ARGS = 100, library has 50.\n"
         "Server has INDEX_MAX_KEYS = 32, library has 16.\n"
         "Server has FLOAT4PASSBYVAL = true, library has false.\n"
         "Server has FLOAT8PASSBYVAL = true, library has false.",
         ""},
        // only the float8 passing convention differs
        {"fixture_float8byref", "magic block mismatch",
         "Server has FLOAT8PASSBYVAL = true, library has false.", ""},
        {"fixture_length", "magic block mismatch",
         "Magic block has unexpected length or padding difference.", ""},
    };
    for (const Case &c : cases) {
        std::string name = "$libdir/" + std::string(c.module);
        std::string file = libdir + "/" + c.module + ".so";
        for (int attempt = 0; attempt < 2; attempt++) {
            // Refused modules are not remembered: the second attempt is refused again.
            auto err = catch_error([&] { load_file(name.c_str(), false); });
            ASSERT_TRUE(err) << c.module;
            EXPECT_EQ(err->sqlstate_text(), "XX000");
            EXPECT_EQ(err->message, "incompatible library \"" + file + "\": " + c.message);
            EXPECT_EQ(err->detail, c.detail) << c.module;
            EXPECT_EQ(err->hint, c.hint) << c.module;
        }
        // Refused before initialisation.
        EXPECT_EQ(init_count(c.module), 0) << c.module;
    }
}

TEST(ModuleLoading, RestrictedLoadsOnlyFromPlugins)
{
    LoaderSettings settings;
    EXPECT_FALSE(catch_error([] { load_file("$libdir/plugins/fixture_plugin", true); }));
    EXPECT_EQ(init_count("fixture_plugin"), 1);

    for (const char *name : {"$libdir/plugins/sub/fixture_plugin", "fixture_good",
                             "$libdir/fixture_good", "/tmp/fixture_good.so"}) {
        auto err = catch_error([&] { load_file(name, true); });
        ASSERT_TRUE(err) << name;
        EXPECT_EQ(err->sqlstate_text(), "42501");
        EXPECT_EQ(err->message, std::string("access to library \"") + name + "\" is not allowed");
    }
}

struct PreloadSettings {
    char *saved_local = local_preload_libraries_string;
    char *saved_shared = shared_preload_libraries_string;
    std::string local, shared;
    ReportRecorder recorder;
    PreloadSettings(const char *local_value, const char *shared_value)
        : local(local_value), shared(shared_value)
    {
        local_preload_libraries_string = local.data();
        shared_preload_libraries_string = shared.data();
    }
    ~PreloadSettings()
    {
        local_preload_libraries_string = saved_local;
        shared_preload_libraries_string = saved_shared;
    }
    // The messages of the LOG reports.
    std::vector<std::string> logged() const
    {
        std::vector<std::string> messages;
        for (const RecordedReport &r : recorder.reports())
            if (r.level == LOG)
                messages.push_back(r.message);
        return messages;
    }
};

TEST(PreloadLibraries, LocalListLoadsPluginsOnly)
{
    LoaderSettings loader;
    ScratchContext scratch;
    {
        // A bare name (case folded, blanks trimmed) means a plugin.
        PreloadSettings settings(" Fixture_Plugin ", "");
        EXPECT_FALSE(catch_error([] { process_local_preload_libraries(); }));
        std::vector<std::string> expected = {"loaded library \"$libdir/plugins/fixture_plugin\""};
        EXPECT_EQ(settings.logged(), expected);
    }
    {
        PreloadSettings settings("\"$libdir/fixture_good\"", "");
        auto err = catch_error([] { process_local_preload_libraries(); });
        ASSERT_TRUE(err);
        EXPECT_EQ(err->sqlstate_text(), "42501");
        EXPECT_EQ(err->message, "access to library \"$libdir/fixture_good\" is not allowed");
    }
    {
        // A list that does not parse loads nothing.
        PreloadSettings settings("fixture_plugin,,other", "");
        EXPECT_FALSE(catch_error([] { process_local_preload_libraries(); }));
        std::vector<std::string> expected = {
            "invalid list syntax in parameter \"local_preload_libraries\""};
        EXPECT_EQ(settings.logged(), expected);
    }
}

TEST(PreloadLibraries, SharedListIsUnrestricted)
{
    LoaderSettings loader;
    ScratchContext scratch;
    PreloadSettings settings("", "fixture_good, \"$libdir/plugins/fixture_plugin\"");
    EXPECT_FALSE(catch_error([] { process_shared_preload_libraries(); }));
    std::vector<std::string> expected = {"loaded library \"fixture_good\"",
                                         "loaded library \"$libdir/plugins/fixture_plugin\""};
    EXPECT_EQ(settings.logged(), expected);
    EXPECT_FALSE(process_shared_preload_libraries_in_progress);
}

TEST(Rendezvous, SameNameSameSlot)
{
    // Slots live as long as the process: each run of this test takes names no earlier run took.
    static int run = 0;
    std::string hook = "plugin hook " + std::to_string(run++);
    void **a = find_rendezvous_variable(hook.c_str());
    EXPECT_EQ(*a, nullptr);
    static int value = 7;
    *a = &value;
    EXPECT_EQ(find_rendezvous_variable(hook.c_str()), a);
    EXPECT_NE(find_rendezvous_variable((hook + " 2").c_str()), a);

    // A slot stays where it is however many names follow.
    for (int i = 0; i < 2000; i++)
        find_rendezvous_variable(("filler " + std::to_string(i)).c_str());
    EXPECT_EQ(find_rendezvous_variable(hook.c_str()), a);
    EXPECT_EQ(*a, &value);

    // Only the first 63 bytes of a name count.
    std::string base(63, 'n');
    EXPECT_EQ(find_rendezvous_variable((base + "x").c_str()),
              find_rendezvous_variable((base + "y").c_str()));

    // A loaded module sees the slot the server filled.
    LoaderSettings settings;
    load_file("$libdir/fixture_linked", false);
    EXPECT_EQ(init_count("fixture_linked"), 1);
}

}  // namespace
