// The preprocessor against the server's raw parser on the same statements:
// 5,000 statements drawn in turn from the regression files (those the raw
// parser accepts and that read the same embedded), written after EXEC SQL
// into one program for ecqx, and given to the raw parser as one text. ecqx is
// a whole program run (start, read, write); the raw parser runs in this
// process. Goal: ratio <= 3.
#include "corvex.h"

#include "mb/qx_wchar.h"
#include "miscadmin.h"
#include "parser/parser.h"
#include "parser/scanner.h"
#include "support/sql_script.h"
#include "test_support.h"
#include "utils/memutils.h"

#include <benchmark/benchmark.h>

#include <dirent.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// Builds one set of SQL statements on first use, then times two consumers of it side by side. The
// workspace filters the statements through the raw parser and stores the chosen ones twice, as a
// program file on disk and as a text in memory. An iteration of the benchmark runs the external
// program on the file, then parses the text in process, with a separate time total for the two
// halves. Parse trees go into a memory context that is reset after use, and the scratch directory
// lives until the static workspace is destroyed.
extern char **environ;

namespace {

constexpr size_t kStatements = 5000;

struct Workspace {
    std::string dir, input, output, text;
    size_t count = 0;
    Workspace()
    {
        // Comes first because the context creation and the trial parses below allocate under
        // TopMemoryContext.
        MemoryContextInit();
        set_stack_base();
        MyProcPid = getpid();
        SetDatabaseEncoding(QX_UTF8);
        standard_conforming_strings = true;

        std::vector<std::string> files;
        if (DIR *d = opendir(CORVEX_REGRESS_SQL_DIR)) {
            while (struct dirent *e = readdir(d)) {
                std::string name = e->d_name;
                if (name.size() > 4 && name.compare(name.size() - 4, 4, ".sql") == 0)
                    files.push_back(name);
            }
            closedir(d);
        }
        // readdir returns names in no defined order; sorting keeps the choice of statements the
        // same from run to run.
        std::sort(files.begin(), files.end());
        std::vector<std::string> accepted;
        MemoryContext cxt = AllocSetContextCreate(TopMemoryContext, "bench parse", ALLOCSET_DEFAULT_SIZES);
        for (const std::string &file : files) {
            std::ifstream f(std::string(CORVEX_REGRESS_SQL_DIR) + "/" + file);
            std::stringstream ss;
            ss << f.rdbuf();
            for (const std::string &sql : split_statements(ss.str())) {
                if (embedded_differently(sql))
                    continue;
                MemoryContext old = MemoryContextSwitchTo(cxt);
                int n = -1;
                // n stays -1 if the parser raises an error. Requiring exactly one tree lets the
                // benchmark later compare the number of trees with the number of statements.
                if (!catch_error([&] { n = list_length(raw_parser(sql.c_str())); }) && n == 1)
                    accepted.push_back(sql);
                MemoryContextSwitchTo(old);
                MemoryContextReset(cxt);
            }
        }
        MemoryContextDelete(cxt);

        char tmpl[] = "/tmp/preproc_bench.XXXXXX";
        // mkdtemp writes the final name over the X's, so the template has to be a writable array.
        dir = mkdtemp(tmpl);
        input = dir + "/prog.qxc";
        output = dir + "/prog.c";
        std::ofstream prog(input);
        // Wraps around when fewer statements were accepted: with 2,000 of them, i = 2000 and i =
        // 4000 both take statement 0. An empty list skips the loop, which avoids a modulo by zero
        // and leaves count at 0.
        for (size_t i = 0; !accepted.empty() && i < kStatements; i++) {
            const std::string &sql = accepted[i % accepted.size()];
            prog << "EXEC SQL " << sql << ";\n";
            text += sql + ";\n";
            count++;
        }
    }
    ~Workspace()
    {
        // rmdir removes only an empty directory, so both files go first.
        unlink(input.c_str());
        unlink(output.c_str());
        rmdir(dir.c_str());
    }
};

Workspace &workspace()
{
    static Workspace w;
    return w;
}

bool run(const char *const argv[])
{
    pid_t pid;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, const_cast<char *const *>(argv), environ) != 0)
        return false;
    int status;
    waitpid(pid, &status, 0);
    // A child killed by a signal counts as a failure, as does a nonzero exit code.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

using clock_type = std::chrono::steady_clock;

void BM_EcqxAgainstRawParser(benchmark::State &state)
{
    Workspace &w = workspace();
    if (w.count != kStatements) {
        state.SkipWithError("no regression statements found");
        return;
    }
    const char *argv[] = {ECQX_PATH, "-o", w.output.c_str(), w.input.c_str(), nullptr};
    MemoryContext cxt = AllocSetContextCreate(TopMemoryContext, "bench parse", ALLOCSET_DEFAULT_SIZES);
    std::chrono::duration<double, std::milli> ecqx{0}, parser{0};
    for (auto _ : state) {
        auto t0 = clock_type::now();
        if (!run(argv)) {
            state.SkipWithError("ecqx failed");
            break;
        }
        auto t1 = clock_type::now();
        MemoryContext old = MemoryContextSwitchTo(cxt);
        // Parses all the statements in one call, with the trees allocated in cxt.
        List *trees = raw_parser(w.text.c_str());
        if (size_t(list_length(trees)) != kStatements)
            state.SkipWithError("wrong statement count");
        MemoryContextSwitchTo(old);
        MemoryContextReset(cxt);
        // Taken after the reset, so the parser's share includes freeing its trees.
        parser += clock_type::now() - t1;
        ecqx += t1 - t0;
    }
    MemoryContextDelete(cxt);
    double n = double(state.iterations());
    state.counters["ecqx_ms"] = ecqx.count() / n;
    state.counters["raw_parser_ms"] = parser.count() / n;
    state.counters["ratio"] = ecqx.count() / parser.count();
}
BENCHMARK(BM_EcqxAgainstRawParser)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

BENCHMARK_MAIN();
