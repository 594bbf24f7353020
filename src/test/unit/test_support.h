// Helpers shared by unit tests: run code inside a recovery point and
// capture the report it raises.
#pragma once

#include "corvex.h"

#include "access/xact.h"
#include "utils/memutils.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>

struct CaughtError {
    int level = 0;
    int sqlstate = 0;
    std::string message;
    std::string detail;
    std::string hint;
    std::string context;
    int position = 0; // the cursor position, 0 for none
    int internal_position = 0; // within internal_query, 0 for none
    std::string internal_query;
    std::string routine; // the function the report names
    std::string sqlstate_text() const { return unpack_sql_state(sqlstate); }
};

// Runs fn inside a recovery point; returns the report of an ERROR it raised,
// or nothing when it completed. The report stack is flushed afterwards.
inline std::optional<CaughtError> catch_error(const std::function<void()> &fn)
{
    std::optional<CaughtError> result;
    MemoryContext saved = CurrentMemoryContext;
    QX_TRY();
    {
        fn();
    }
    QX_CATCH();
    {
        MemoryContextSwitchTo(saved);
        ErrorData *edata = CopyErrorData();
        CaughtError err;
        err.level = edata->level;
        err.sqlstate = edata->sqlstate;
        err.message = edata->message ? edata->message : "";
        err.detail = edata->detail ? edata->detail : "";
        err.hint = edata->hint ? edata->hint : "";
        const char *context = ErrorDataContext(edata);
        err.context = context ? context : "";
        err.position = edata->cursor_pos;
        err.internal_position = edata->internal_pos;
        err.internal_query = edata->internal_query ? edata->internal_query : "";
        err.routine = edata->function ? edata->function : "";
        FreeErrorData(edata);
        FlushErrorState();
        result = err;
    }
    QX_END_TRY();
    MemoryContextSwitchTo(saved);
    return result;
}

// Runs a call expected to fail the way a caller that goes on must: in a
// subtransaction, whose abort releases what the failed call still held
// (relation references, pins) before the test's descriptors go away.
inline std::optional<CaughtError> catch_error_in_subtransaction(const std::function<void()> &fn)
{
    BeginInternalSubTransaction(nullptr);
    std::optional<CaughtError> err = catch_error(fn);
    RollbackAndReleaseCurrentSubTransaction();
    return err;
}

// A scratch context for one test, deleted at scope exit.
class ScratchContext {
  public:
    explicit ScratchContext(const char *name = "test scratch")
        : context_(AllocSetContextCreate(TopMemoryContext, name, ALLOCSET_DEFAULT_SIZES)),
          old_(MemoryContextSwitchTo(context_))
    {
    }
    ~ScratchContext()
    {
        MemoryContextSwitchTo(old_);
        MemoryContextDelete(context_);
    }
    MemoryContext get() const { return context_; }

  private:
    MemoryContext context_;
    MemoryContext old_;
};

// Runs body in a forked child and returns what it returned ("child failed
// (status N)" when it did not end normally); for code whose state lasts as
// long as the process (a start-up step, a flag set once), so that each run of
// a test starts from a fresh process. Assertions inside body are lost with
// the child: return what to check instead.
inline std::string run_in_child(const std::function<std::string()> &body)
{
    int fds[2] = {-1, -1};
    if (pipe(fds) != 0)
        return "pipe failed";
    fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return "fork failed";
    }
    if (pid == 0) {
        close(fds[0]);
        std::string out = body();
        for (size_t off = 0; off < out.size();) {
            ssize_t n = write(fds[1], out.data() + off, out.size() - off);
            if (n <= 0)
                _exit(3);
            off += size_t(n);
        }
        _exit(0);
    }
    close(fds[1]);
    std::string got;
    char buf[512];
    for (ssize_t n; (n = read(fds[0], buf, sizeof(buf))) > 0;)
        got.append(buf, size_t(n));
    close(fds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "child failed (status " + std::to_string(status) + ")";
    return got;
}
