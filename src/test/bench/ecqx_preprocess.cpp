// The preprocessor on a generated 20,000-line program (small C functions,
// one embedded statement every 5 lines), against "cc -fsyntax-only" of its
// output measured in the same run: both are whole program runs over the
// same text.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

constexpr int FUNCTIONS = 4000; /* five lines each */

struct Workspace {
    std::string dir, input, output;
    Workspace()
    {
        char tmpl[] = "/tmp/ecqx_bench.XXXXXX";
        dir = mkdtemp(tmpl);
        input = dir + "/prog.qxc";
        output = dir + "/prog.c";
        FILE *f = fopen(input.c_str(), "w");
        fprintf(f, "EXEC SQL BEGIN DECLARE SECTION;\nint hv;\nEXEC SQL END DECLARE SECTION;\n");
        for (int i = 0; i < FUNCTIONS; i++)
            fprintf(f,
                    "int f%d(int a) {\n"
                    "    int b = a + %d;\n"
                    "    EXEC SQL UPDATE t SET x = :hv WHERE id = %d;\n"
                    "    return b;\n"
                    "}\n",
                    i, i, i);
        fclose(f);
    }
    ~Workspace()
    {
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
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BM_Ecqx20kLines(benchmark::State &state)
{
    const char *argv[] = {ECQX_PATH, "-o", workspace().output.c_str(), workspace().input.c_str(), nullptr};
    for (auto _ : state)
        if (!run(argv))
            state.SkipWithError("ecqx failed");
}
BENCHMARK(BM_Ecqx20kLines)->Unit(benchmark::kMillisecond);

/* The reference: the C compiler only parsing what ecqx wrote. */
void BM_CcSyntaxOnlyOfOutput(benchmark::State &state)
{
    const char *make[] = {ECQX_PATH, "-o", workspace().output.c_str(), workspace().input.c_str(), nullptr};
    if (!run(make)) {
        state.SkipWithError("ecqx failed");
        return;
    }
    const char *argv[] = {"cc", "-fsyntax-only", "-I", ECQX_HEADERS, workspace().output.c_str(), nullptr};
    for (auto _ : state)
        if (!run(argv))
            state.SkipWithError("cc failed");
}
BENCHMARK(BM_CcSyntaxOnlyOfOutput)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
