// libFuzzer target of the text, bytea and array input and receive
// functions (built with clang only): the first byte picks the function,
// every input ends in a value or an error. The fuzzer runs in a stand-alone
// backend of a template1 booted at start, all inputs inside one transaction;
// the starting process keeps the cluster, waits for the fuzzer and removes
// the cluster after it, moving any finding the fuzzer wrote out of it.
#include "corvex.h"

#include "fuzz/value_inputs.h"
#include "miscadmin.h"
#include "support/template1_backend.h"
#include "utils/memutils.h"
#include "utils/snapmgr.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Files libFuzzer writes for a finding, named by their kind.
bool is_finding(const std::string &name)
{
    for (const char *kind : {"crash-", "leak-", "timeout-", "oom-", "slow-unit-"})
        if (name.rfind(kind, 0) == 0)
            return true;
    return false;
}

// Waits for the fuzzing backend, keeps its findings in dest and removes the cluster; exits as the backend did.
[[noreturn]] void wait_for_fuzzer(pid_t pid, Template1 *db, const std::filesystem::path &dest)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    std::error_code ec;
    for (const auto &entry : std::filesystem::directory_iterator(db->cluster().data_dir(), ec))
        if (is_finding(entry.path().filename().string()))
            std::filesystem::copy_file(entry.path(), dest / entry.path().filename(),
                                       std::filesystem::copy_options::overwrite_existing, ec);
    delete db;
    fflush(nullptr);
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
}

// The backend works in the data directory: the fuzzer's own relative paths
// (inputs, corpus directories, a dictionary, where findings go) are made
// absolute first, before the fuzzer reads its arguments.
void make_paths_absolute(int argc, char **argv, const std::filesystem::path &start_dir)
{
    static std::vector<std::string> rewritten;
    rewritten.reserve(size_t(argc));
    for (int i = 1; i < argc; i++) {
        std::string arg = argv[i];
        size_t at = 0;
        if (arg.rfind('-', 0) == 0) {
            size_t eq = arg.find('=');
            bool path_flag = false;
            for (const char *flag : {"-dict=", "-artifact_prefix=", "-exact_artifact_path=", "-seed_inputs="})
                path_flag = path_flag || arg.rfind(flag, 0) == 0;
            if (!path_flag || eq == std::string::npos)
                continue;
            at = eq + 1;
        }
        if (at >= arg.size() || arg[at] == '/')
            continue;
        rewritten.push_back(arg.substr(0, at) + (start_dir / arg.substr(at)).string());
        argv[i] = rewritten.back().data();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    MemoryContextInit();
    set_stack_base();
    MyProcPid = getpid();
    std::filesystem::path start_dir = std::filesystem::current_path();
    make_paths_absolute(*argc, *argv, start_dir);
    auto *db = new Template1();
    fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) {
        perror("fork");
        abort();
    }
    if (pid > 0)
        wait_for_fuzzer(pid, db, start_dir);
    BecomeStandAloneBackend(db->cluster(), "template1");
    StartTransactionCommand();
    (void) GetTransactionSnapshot();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    std::string payload((const char *) data + 1, size - 1);
    ScratchContext scratch("fuzz input");
    (void) fuzz_one(data[0] % FUZZ_TARGETS, payload);
    return 0;
}
