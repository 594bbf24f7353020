/*
 * Runs SQL texts through exec_simple_query in a forked backend and brings the result lines back
 * through a file next to the data directory. The parent creates the file, the child fills and
 * closes it, and the parent reads it once the child has ended. The texts share one session, so a
 * role switch lasts for those that follow, and a text that fails does not stop the next.
 */
#include "corvex.h"

#include "support/statement_runner.h"

#include "access/xact.h"
#include "catalog/qx_oids.h"
#include "miscadmin.h"
#include "support/child_report.h"
#include "support/report_recorder.h"
#include "tcop/dest.h"
#include "tcop/tcopprot.h"
#include "utils/acl.h"
#include "utils/memutils.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

std::string run_statement(const char *text)
{
    // Set up before the statement runs, so that its notices are caught; they are appended after
    // the outcome, as in "ok + message".
    ReportRecorder recorder;
    std::optional<CaughtError> err = catch_error([&] { exec_simple_query(text); });
    std::string result = "ok";
    if (err) {
        result = err->sqlstate_text() + " " + err->message;
        if (!err->detail.empty())
            result += " / " + err->detail;
        if (!err->hint.empty())
            result += " / hint: " + err->hint;
        /* The main loop's recovery: the command ends with the abort. */
        AbortCurrentTransaction();
        // The error left exec_simple_query before it could clear this flag; if it stayed set, the
        // next statement would not start a transaction.
        xact_started = false;
    }
    for (const RecordedReport &r : recorder.reports())
        if (r.level == WARNING || r.level == NOTICE)
            result += " + " + r.message;
    return result;
}

std::vector<std::string> run_statements(const Template1 &cluster, const char *db, std::vector<const char *> texts,
                                        const std::function<void()> &before)
{
    std::string lines_path = cluster.cluster().data_dir() + "/../statements.txt";
    // Made here, writable by the backend, which runs as "corvex".
    FILE *made = fopen(lines_path.c_str(), "w");
    if (made != nullptr)
        fclose(made);
    if (geteuid() == 0) {
        struct passwd *pw = getpwnam("corvex");
        if (pw == nullptr || chown(lines_path.c_str(), pw->pw_uid, pw->pw_gid) != 0)
            return {"cannot hand the lines file to corvex"};
    }
    BootRun r = RunStandAloneBackend(cluster.cluster(), db, [&] {
        // exec_simple_query works in this context, which the main loop normally creates; this
        // backend never enters that loop.
        if (MessageContext == nullptr)
            MessageContext = AllocSetContextCreate(TopMemoryContext, "MessageContext", ALLOCSET_DEFAULT_SIZES);
        // There is no client, so result rows are discarded.
        whereToSendOutput = DestNone;
        if (before) {
            StartTransactionCommand();
            before();
            CommitTransactionCommand();
        }
        FILE *out = fopen(lines_path.c_str(), "w");
        for (const char *text : texts) {
            /* "-- as <role>": the following statements run as that role ("-- as" alone: as the superuser again). */
            if (strncmp(text, "-- as", 5) == 0) {
                // Looking up a role reads the catalogs and needs a transaction. The switch comes
                // after the commit, so the next transaction starts as this role and an abort
                // returns to it. For "-- as bob" the name begins at offset 6; such a text adds no
                // result line.
                StartTransactionCommand();
                Oid role = text[5] == '\0' ? BOOTSTRAP_SUPERUSERID : get_role_oid(text + 6, false);
                CommitTransactionCommand();
                SetUserIdAndSecContext(role, 0);
                continue;
            }
            fprintf(out, "%s\n", run_statement(text).c_str());
        }
        fclose(out);
    });
    std::vector<std::string> lines;
    // When the backend fails, the lines already written are ignored and only its output is
    // reported.
    if (r.status != 0) {
        lines.push_back("backend failed (status " + std::to_string(r.status) + "): " + r.output.substr(0, 2000));
        return lines;
    }
    FILE *in = fopen(lines_path.c_str(), "r");
    char buf[4096];
    while (in != nullptr && fgets(buf, sizeof(buf), in) != nullptr) {
        std::string line(buf);
        if (!line.empty() && line.back() == '\n')
            line.pop_back();
        lines.push_back(line);
    }
    if (in != nullptr)
        fclose(in);
    return lines;
}

