// Every client program's command line as a user types it: --help, --version
// and the invocations each program refuses, with what it prints on standard
// output and error and its exit status, compared byte for byte with the
// outcomes recorded under data/expected. The cases are the lines of
// data/cases: a case name, the program, then its arguments, parted by tabs.
//
// Each program runs under its own name (getopt's messages carry argv[0]),
// in an empty directory of its own, with an environment of only PATH (its own directory first, so
// that it finds the programs it runs beside it), the C locale and a sanitizer build's own settings,
// so that no setting of the caller shows.
// CLI_GOLDEN_RECORD=1 writes the outcomes instead of comparing them.
#include "endtoend/cluster_programs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Case {
    std::string name, program;
    std::vector<std::string> args;
};

std::map<std::string, std::string> program_paths()
{
    std::map<std::string, std::string> paths;
    std::stringstream all(CLI_GOLDEN_PROGRAMS);
    std::string entry;
    while (std::getline(all, entry, ','))
        if (size_t eq = entry.find('='); eq != std::string::npos)
            paths[entry.substr(0, eq)] = entry.substr(eq + 1);
    return paths;
}

std::vector<Case> read_cases()
{
    std::ifstream in(std::string(UNIT_TEST_DATA_DIR) + "/cases");
    std::vector<Case> cases;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::vector<std::string> fields;
        std::stringstream ss(line);
        std::string field;
        while (std::getline(ss, field, '\t'))
            fields.push_back(field);
        EXPECT_GE(fields.size(), 2u) << line;
        if (fields.size() < 2)
            continue;
        cases.push_back({fields[0], fields[1], {fields.begin() + 2, fields.end()}});
    }
    return cases;
}

// status, then each stream with its length, so that the bytes are exact.
std::string render(const endtoend::Outcome &o)
{
    return "status " + std::to_string(o.status) + "\nstdout " + std::to_string(o.out.size()) + "\n" + o.out +
           "\nstderr " + std::to_string(o.err.size()) + "\n" + o.err + "\n";
}

// The outcomes were recorded as the server account, "corvex"; run by another
// account, its name stands where the recording has that one.
std::string as_recorded(std::string text)
{
    const std::string user = "\"" + endtoend::server_user_name() + "\"", recorded = "\"corvex\"";
    if (user == recorded || user == "\"\"")
        return text;
    for (size_t at = text.find(user); at != std::string::npos; at = text.find(user, at + recorded.size()))
        text.replace(at, user.size(), recorded);
    return text;
}

endtoend::Outcome run_case(const std::string &path, const Case &c, const std::string &scratch, int number)
{
    const std::string cwd = scratch + "/case" + std::to_string(number);
    const std::string out_path = scratch + "/stdout.txt", err_path = scratch + "/stderr.txt";
    pid_t pid = fork();
    if (pid == 0) {
        int in = open("/dev/null", O_RDONLY);
        int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0)
            _exit(126);
        setsid();
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        endtoend::become_server_user();
        if (mkdir(cwd.c_str(), 0700) != 0 || chdir(cwd.c_str()) != 0)
            _exit(126);
        const std::string dir = std::filesystem::path(path).parent_path().string();
        std::vector<std::string> env{"PATH=" + dir + ":/usr/bin:/bin", "LC_ALL=C", "LANG=C"};
        // A sanitizer build's own settings (leak reports off, say) are the run's, not the program's output.
        for (const char *name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
            if (const char *value = getenv(name))
                env.push_back(std::string(name) + "=" + value);
        std::vector<char *> envp, argv;
        for (std::string &e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::vector<std::string> args{c.program};
        args.insert(args.end(), c.args.begin(), c.args.end());
        for (std::string &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        alarm(60); /* a case that waits for something is a fault: it ends by SIGALRM */
        execve(path.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    endtoend::Outcome o;
    o.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    o.out = as_recorded(endtoend::slurp_file(out_path));
    o.err = as_recorded(endtoend::slurp_file(err_path));
    return o;
}

TEST(CliGolden, EveryCaseAsRecorded)
{
    const std::map<std::string, std::string> paths = program_paths();
    const std::vector<Case> cases = read_cases();
    ASSERT_FALSE(cases.empty());
    ScratchDir scratch;
    ASSERT_FALSE(scratch.path().empty());
    chmod(scratch.path().c_str(), 0755);
    if (geteuid() == 0) {
        const passwd *pw = getpwnam("corvex");
        ASSERT_TRUE(pw != nullptr && chown(scratch.path().c_str(), pw->pw_uid, pw->pw_gid) == 0);
    }
    const bool record = getenv("CLI_GOLDEN_RECORD") != nullptr;
    const std::string expected_dir = std::string(UNIT_TEST_DATA_DIR) + "/expected/";
    std::set<std::string> seen;
    for (const Case &c : cases) {
        ASSERT_TRUE(seen.insert(c.name).second) << "two cases named " << c.name;
        auto path = paths.find(c.program);
        ASSERT_NE(path, paths.end()) << c.name << ": no program " << c.program;
        const std::string got = render(run_case(path->second, c, scratch.path(), int(seen.size())));
        if (record) {
            std::ofstream(expected_dir + c.name) << got;
            continue;
        }
        EXPECT_EQ(got, endtoend::slurp_file(expected_dir + c.name)) << c.name;
    }
}

} // namespace
