// Operator resolution with the operator lookup cache against without it, in
// the same run: int4 + numeric, which has no exact operator and goes through
// candidate selection when not cached. The cache is bypassed the way the
// resolver bypasses it, by a search path longer than a key holds (17
// schemas); the cached case uses 16, so both walk paths of nearly the same
// length.
//
// Run it as the server account from a directory on the disk to measure: the
// cluster is made under the current directory and removed at the end.
#include "corvex.h"

#include "access/xact.h"
#include "catalog/qx_namespace.h"
#include "catalog/qx_oids.h"
#include "miscadmin.h"
#include "nodes/value.h"
#include "parser/parse_oper.h"
#include "storage/ipc.h"
#include "storage/proc.h"
#include "utils/guc.h"
#include "utils/memutils.h"
#include "utils/syscache.h"

#include "template1_cluster.h"

#include <benchmark/benchmark.h>

#include <sys/wait.h>

namespace {

List *plus_name()
{
    return list_make1(makeString((char *) "+"));
}

void set_path(int nschemas)
{
    std::string path;
    for (int i = 0; i < nschemas; i++)
        path += (i ? ", s" : "s") + std::to_string(i);
    SetConfigOption("search_path", path.c_str(), QXC_USER, GUC_SOURCE_SESSION);
}

void resolve_loop(benchmark::State &state)
{
    List *name = plus_name();
    MemoryContext cxt = AllocSetContextCreate(CurrentMemoryContext, "bench", 0, 8 * 1024, 8 * 1024 * 1024);
    MemoryContext old = MemoryContextSwitchTo(cxt);
    for (auto _ : state) {
        Operator tup = oper(nullptr, name, INT4OID, NUMERICOID, false, -1);
        benchmark::DoNotOptimize(oprid(tup));
        ReleaseSysCache(tup);
        MemoryContextReset(cxt);
    }
    MemoryContextSwitchTo(old);
    MemoryContextDelete(cxt);
}

void BM_OperatorWithCache(benchmark::State &state)
{
    set_path(15); /* with qx_catalog: 16 schemas, cacheable */
    ReleaseSysCache(oper(nullptr, plus_name(), INT4OID, NUMERICOID, false, -1)); /* fills the cache */
    uint64 before = oper_cache_hits();
    resolve_loop(state);
    if (oper_cache_hits() == before)
        state.SkipWithError("the cache was not used");
}

void BM_OperatorWithoutCache(benchmark::State &state)
{
    set_path(16); /* with qx_catalog: 17 schemas, not cached */
    uint64 before = oper_cache_hits();
    resolve_loop(state);
    if (oper_cache_hits() != before)
        state.SkipWithError("the cache was used");
}

BENCHMARK(BM_OperatorWithCache);
BENCHMARK(BM_OperatorWithoutCache);

} // namespace

int main(int argc, char **argv)
{
    MemoryContextInit();
    if (!bench_template1::make_cluster()) {
        fprintf(stderr, "could not make the cluster (see %s/boot.log)\n", bench_template1::cluster_dir.c_str());
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    pid_t pid = fork();
    if (pid == 0) {
        on_exit_reset();
        IsUnderQxmaster = false;
        MyProcPid = getpid();
        InitializeGUCOptions();
        SetConfigOption("fsync", "false", QXC_QXMASTER, GUC_SOURCE_COMMAND_LINE);
        SetDataDir(bench_template1::cluster_dir.c_str());
        ChangeToDataDir();
        CreateDataDirLockFile(false);
        SetProcessingMode(InitProcessing);
        BaseInit();
        InitProcess();
        InitCorvex("template1", InvalidOid, "corvex", nullptr);
        SetProcessingMode(NormalProcessing);
        StartTransactionCommand();
        for (int i = 0; i < 16; i++)
            NamespaceCreate(("s" + std::to_string(i)).c_str(), BOOTSTRAP_SUPERUSERID, false);
        CommandCounterIncrement();
        benchmark::RunSpecifiedBenchmarks();
        AbortCurrentTransaction();
        proc_exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    std::string cmd = "rm -rf '" + bench_template1::cluster_dir + "'";
    if (system(cmd.c_str()) != 0)
        fprintf(stderr, "could not remove %s\n", bench_template1::cluster_dir.c_str());
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}
