// How often a client's statements force the WAL to disk, counted in a
// stand-alone backend with fsync on: an autocommit INSERT and a transaction
// block that commits make exactly one flush each, a read-only statement, a
// rolled-back block and an asynchronous commit none. Under fsync and
// fdatasync the segment syncs are counted; under open_datasync, where the
// write itself is the flush, a fault armed on the second WAL write shows
// that there is no second one.
#include "corvex.h"

#include "access/xlog.h"
#include "access/xlog_internal.h"
#include "miscadmin.h"
#include "storage/fd.h"
#include "support/template1_backend.h"
#include "tcop/dest.h"
#include "tcop/tcopprot.h"
#include "utils/guc.h"
#include "utils/memutils.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

namespace {

struct FlushCase {
    const char *name;
    std::vector<const char *> statements;
    int flushes;
    const char *after; // whether every record inserted so far is durable after the case
};

const FlushCase kCases[] = {
    {"autocommit insert", {"INSERT INTO c VALUES (1)"}, 1, "flushed"},
    {"two inserts in a block", {"BEGIN", "INSERT INTO c VALUES (2)", "INSERT INTO c VALUES (3)", "COMMIT"}, 1, "flushed"},
    {"read only", {"SELECT 1"}, 0, "flushed"},
    {"rolled back", {"BEGIN", "INSERT INTO c VALUES (4)", "ROLLBACK"}, 0, "pending"},
    {"asynchronous commit", {"SET synchronous_commit = off", "INSERT INTO c VALUES (5)", "RESET synchronous_commit"}, 0,
     "pending"},
    {"autocommit insert after them", {"INSERT INTO c VALUES (6)"}, 1, "flushed"},
};

int fsyncs = 0;

// One line per case: "<name>: <fsyncs> <flushed or pending>".
std::vector<std::string> count_flushes(const char *method)
{
    Template1 db;
    BootRun run = RunStandAloneBackend(
        db.cluster(), "template1",
        [] {
            MessageContext = AllocSetContextCreate(TopMemoryContext, "MessageContext", ALLOCSET_DEFAULT_SIZES);
            whereToSendOutput = DestNone;
            exec_simple_query("CREATE TABLE c (a int)");
            xlog_fsync_hook = [](int, uint32, uint32) { fsyncs++; };
            for (const FlushCase &c : kCases) {
                fsyncs = 0;
                /* Under open_datasync every WAL write is a flush: a second one would fail, a PANIC. */
                FileInjectFault(FileFaultOp::Write, "qx_xlog/*", 2, EIO);
                for (const char *statement : c.statements)
                    exec_simple_query(statement);
                FileClearFaults();
                printf("%s: %d %s\n", c.name, fsyncs, XLogNeedsFlush(GetXLogInsertRecPtr()) ? "pending" : "flushed");
            }
            xlog_fsync_hook = nullptr;
        },
        [method] {
            SetConfigOption("fsync", "true", QXC_QXMASTER, GUC_SOURCE_COMMAND_LINE);
            SetConfigOption("wal_sync_method", method, QXC_SIGHUP, GUC_SOURCE_COMMAND_LINE);
        });
    std::vector<std::string> lines;
    if (run.status != 0)
        return {"backend failed (status " + std::to_string(run.status) + "): " + run.output};
    size_t pos = 0;
    for (size_t nl; (nl = run.output.find('\n', pos)) != std::string::npos; pos = nl + 1)
        lines.push_back(run.output.substr(pos, nl - pos));
    return lines;
}

std::vector<std::string> expected(bool counted)
{
    std::vector<std::string> lines;
    for (const FlushCase &c : kCases)
        lines.push_back(std::string(c.name) + ": " + std::to_string(counted ? c.flushes : 0) + " " + c.after);
    return lines;
}

TEST(CommitFlush, OneFsyncPerCommitUnderEachSyncingMethod)
{
    for (const char *method : {"fsync", "fdatasync"})
        EXPECT_EQ(count_flushes(method), expected(true)) << method;
}

TEST(CommitFlush, OneSynchronousWritePerCommitUnderOpenDatasync)
{
    EXPECT_EQ(count_flushes("open_datasync"), expected(false));
}

} // namespace
