// The report machinery: SQLSTATE packing, default codes, promotion rules,
// the stack limit, context callbacks, %m expansion, recovery points and
// the death of the process for FATAL and PANIC.
#include "corvex.h"

#include "lib/stringinfo.h"
#include "miscadmin.h"
#include "storage/ipc.h"
#include "tcop/dest.h"
#include "test_support.h"
#include "utils/elog_internal.h"
#include "utils/memutils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

TEST(SqlState, PackingMatchesTheDocumentedNumbers)
{
    EXPECT_EQ(ERRCODE_INTERNAL_ERROR, 2600);
    EXPECT_EQ(ERRCODE_WARNING, 64);
    EXPECT_EQ(ERRCODE_SUCCESSFUL_COMPLETION, 0);
    EXPECT_EQ(ERRCODE_OUT_OF_MEMORY, 8389);
    EXPECT_STREQ(unpack_sql_state(8389), "53200");
    EXPECT_STREQ(unpack_sql_state(ERRCODE_UNDEFINED_FILE), "58P01");
    EXPECT_EQ(sqlstate_from_text("42P01"), ERRCODE_UNDEFINED_TABLE);
}

// Captures the level and code of a report below ERROR via the emit hook.
struct EmittedReport {
    int level = -1;
    int sqlstate = -1;
    std::string message;
};
EmittedReport last_emitted;
void record_report(ErrorData *edata)
{
    last_emitted.level = edata->level;
    last_emitted.sqlstate = edata->sqlstate;
    last_emitted.message = edata->message ? edata->message : "";
}

struct HookGuard {
    emit_log_hook_type saved = emit_log_hook;
    int saved_min = log_min_messages;
    HookGuard()
    {
        emit_log_hook = record_report;
        log_min_messages = DEBUG5;
        last_emitted = {};
    }
    ~HookGuard()
    {
        emit_log_hook = saved;
        log_min_messages = saved_min;
    }
};

TEST(Reports, ShortFormCarriesTheDefaultCodePerLevel)
{
    HookGuard hook;
    testing::internal::CaptureStderr();
    elog(NOTICE, "a notice %d", 1);
    EXPECT_EQ(last_emitted.level, NOTICE);
    EXPECT_EQ(last_emitted.sqlstate, 0);
    elog(WARNING, "a warning");
    EXPECT_EQ(last_emitted.sqlstate, 64);
    std::string out = testing::internal::GetCapturedStderr();
    EXPECT_NE(out.find("WARNING:  a warning"), std::string::npos);

    auto err = catch_error([] { elog(ERROR, "an error"); });
    ASSERT_TRUE(err);
    EXPECT_EQ(err->sqlstate, 2600);
    EXPECT_EQ(err->level, ERROR);
    EXPECT_EQ(ErrorDataStackDepth(), -1);
}

TEST(Reports, FilteredReportLeavesTheStackAlone)
{
    int saved = log_min_messages;
    log_min_messages = WARNING;
    EXPECT_FALSE(errstart(NOTICE, __FILE__, __LINE__, __func__, nullptr));
    EXPECT_EQ(ErrorDataStackDepth(), -1);
    log_min_messages = saved;
}

TEST(Reports, BuildingCallsFillTheReport)
{
    auto err = catch_error([] {
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("bad value %s", "x"),
                        errdetail("detail %d", 7), errhint("try %s", "harder"), errposition(5)));
    });
    ASSERT_TRUE(err);
    EXPECT_EQ(err->sqlstate_text(), "22023");
    EXPECT_EQ(err->message, "bad value x");
    EXPECT_EQ(err->detail, "detail 7");
    EXPECT_EQ(err->hint, "try harder");
}

// A report's level as a constant and as a value known only at run time:
// an error raises from either with its code, text and place, a warning is
// emitted and returns from either.
int run_time_level(int level)
{
    static volatile int seen;
    seen = level;
    return seen;
}

TEST(Reports, ConstantAndRunTimeLevelsTakeTheSameCourse)
{
    struct Place {
        std::string text, file, function;
        int line = 0, sqlstate = 0;
    };
    auto raise_and_read = [](const std::function<void(int *)> &raise) {
        Place place;
        int line = 0;
        MemoryContext saved = CurrentMemoryContext;
        QX_TRY();
        {
            raise(&line);
        }
        QX_CATCH();
        {
            MemoryContextSwitchTo(saved);
            ErrorData *edata = CopyErrorData();
            place = {edata->message, edata->file ? edata->file : "", edata->function ? edata->function : "",
                     edata->line == line ? 1 : edata->line, edata->sqlstate};
            FreeErrorData(edata);
            FlushErrorState();
        }
        QX_END_TRY();
        return place;
    };
    Place constant = raise_and_read([](int *line) {
        *line = __LINE__ + 1;
        ereport(ERROR, (errcode(ERRCODE_DIVISION_BY_ZERO), errmsg("constant %d", 1)));
    });
    Place run_time = raise_and_read([](int *line) {
        *line = __LINE__ + 1;
        ereport(run_time_level(ERROR), (errcode(ERRCODE_DIVISION_BY_ZERO), errmsg("run time %d", 2)));
    });
    for (const Place *p : {&constant, &run_time}) {
        EXPECT_EQ(p->line, 1) << p->text;
        EXPECT_EQ(p->file, "elog_test.cpp") << p->text;
        EXPECT_EQ(p->function, "operator()") << p->text;
        EXPECT_EQ(p->sqlstate, ERRCODE_DIVISION_BY_ZERO) << p->text;
    }
    EXPECT_EQ(constant.text, "constant 1");
    EXPECT_EQ(run_time.text, "run time 2");

    HookGuard hook;
    testing::internal::CaptureStderr();
    ereport(WARNING, (errmsg("constant warning")));
    EXPECT_EQ(last_emitted.message, "constant warning");
    ereport(run_time_level(WARNING), (errmsg("run-time warning")));
    EXPECT_EQ(last_emitted.message, "run-time warning");
    EXPECT_EQ(last_emitted.level, WARNING);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(ErrorDataStackDepth(), -1);
}

// A report raised under another function's name (a helper raising its
// caller's error): the routine is the one given, for an error of constant
// and of run-time level and for the short form, while the file and line
// stay the raising code's and the old-protocol text does not show it.
TEST(Reports, ReportUnderAnotherRoutineKeepsItsPlace)
{
    struct Place {
        std::string text, file, function;
        int line = 0;
        bool show_function = true;
    };
    auto raise_and_read = [](const std::function<void(int *)> &raise) {
        Place place;
        int line = 0;
        MemoryContext saved = CurrentMemoryContext;
        QX_TRY();
        {
            raise(&line);
        }
        QX_CATCH();
        {
            MemoryContextSwitchTo(saved);
            ErrorData *edata = CopyErrorData();
            place = {edata->message, edata->file ? edata->file : "", edata->function ? edata->function : "",
                     edata->line == line ? 1 : edata->line, edata->show_function};
            FreeErrorData(edata);
            FlushErrorState();
        }
        QX_END_TRY();
        return place;
    };
    struct Case {
        Place place;
        const char *routine;
    };
    const std::vector<Case> cases = {
        {raise_and_read([](int *line) {
             *line = __LINE__ + 1;
             ereport_as("transformAssignedExpr", ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH), errmsg("constant")));
         }),
         "transformAssignedExpr"},
        {raise_and_read([](int *line) {
             *line = __LINE__ + 1;
             ereport_as("exec_bind_message", run_time_level(ERROR), (errmsg("run time")));
         }),
         "exec_bind_message"},
        {raise_and_read([](int *line) {
             *line = __LINE__ + 1;
             elog_as("GetAttributeByName", ERROR, "short form");
         }),
         "GetAttributeByName"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.place.function, c.routine) << c.place.text;
        EXPECT_EQ(c.place.line, 1) << c.place.text;
        EXPECT_EQ(c.place.file, "elog_test.cpp") << c.place.text;
        EXPECT_FALSE(c.place.show_function) << c.place.text;
    }
    EXPECT_EQ(ErrorDataStackDepth(), -1);
}

TEST(Reports, PluralFormsChooseByCount)
{
    for (unsigned long n : {0ul, 1ul, 2ul}) {
        auto err = catch_error([n] {
            ereport(ERROR, (errmsg_plural("%lu row", "%lu rows", n, n),
                            errdetail_plural("one", "many", n)));
        });
        ASSERT_TRUE(err);
        EXPECT_EQ(err->message, std::to_string(n) + (n == 1 ? " row" : " rows"));
        EXPECT_EQ(err->detail, n == 1 ? "one" : "many");
    }
}

void outer_context(void *) { errcontext("outer line"); }
void inner_context(void *) { errcontext("inner line"); }

TEST(Reports, ContextCallbacksRunInnermostFirst)
{
    auto err = catch_error([] {
        ErrorContextCallback outer{error_context_stack, outer_context, nullptr};
        error_context_stack = &outer;
        ErrorContextCallback inner{error_context_stack, inner_context, nullptr};
        error_context_stack = &inner;
        elog(ERROR, "with context");
    });
    ASSERT_TRUE(err);
    EXPECT_EQ(err->context, "inner line\nouter line");
    // The recovery point restored the callback chain.
    EXPECT_EQ(error_context_stack, nullptr);
}

// One context record per level of a deep chain, each naming its level.
struct LevelContext {
    ErrorContextCallback cb;
    int level;
};
void level_context(void *arg)
{
    errcontext("level %d of the chain", static_cast<LevelContext *>(arg)->level);
}

void level_context_line(void *)
{
    errcontext("a line of context %d", 7);
}

// An error raised below n callbacks: the text joins their n lines, innermost first.
std::string context_of_chain(int n)
{
    std::vector<LevelContext> levels(static_cast<size_t>(n));
    ErrorContextCallback *saved = error_context_stack;
    for (int i = 0; i < n; i++) {
        levels[size_t(i)] = {{error_context_stack, level_context, &levels[size_t(i)]}, i};
        error_context_stack = &levels[size_t(i)].cb;
    }
    auto err = catch_error([] { elog(ERROR, "deep"); });
    error_context_stack = saved;
    return err ? err->context : "no error";
}

TEST(Reports, TextsAtTheEdgesOfTheirFirstRoomAreWhole)
{
    // A plain text gets room of its exact length, a printf format a first guess of 255 bytes that grows until the
    // text fits, a context text 255 bytes before its first growth: each one exactly at, and one past, those sizes.
    for (size_t n : {0, 1, 254, 255, 256, 511, 512, 1024, 5000}) {
        std::string long_text(n, 'x');
        const char *text = long_text.c_str();
        auto err = catch_error([&] {
            // the second line through printf, from a callback: callbacks add their lines after the report's own
            ErrorContextCallback cb{error_context_stack,
                                    [](void *arg) {
                                        const auto *t = static_cast<const std::string *>(arg);
                                        errcontext("%.*s%%", int(t->size()), t->c_str());
                                    },
                                    &long_text};
            error_context_stack = &cb;
            ereport(ERROR, (errmsg_internal("%s", text), errdetail("<%s>%d", text, INT_MIN),
                            errhint("%-*s|", int(n), "h"), errcontext("%s", text)));
        });
        ASSERT_TRUE(err);
        EXPECT_EQ(err->message, long_text) << n;
        EXPECT_EQ(err->detail, "<" + long_text + ">" + std::to_string(INT_MIN)) << n;
        EXPECT_EQ(err->hint, (n > 0 ? "h" + std::string(n - 1, ' ') : "h") + "|") << n;
        EXPECT_EQ(err->context, long_text + "\n" + long_text + "%") << n;
    }
}

TEST(Reports, ShortTextsTakeLittleOfTheErrorContext)
{
    // A caught error's texts live in ErrorContext until it is flushed; short ones take about their own length
    // there, not a default-sized buffer each (a caught error in a loop carved most of the context's block).
    FlushErrorState();
    AllocSetInfo before;
    AllocSetGetInfo(ErrorContext, &before);
    Size used = 0;
    MemoryContext saved = CurrentMemoryContext;
    QX_TRY();
    {
        ErrorContextCallback cb{error_context_stack, level_context_line, nullptr};
        error_context_stack = &cb;
        ereport(ERROR, (errcode(ERRCODE_UNIQUE_VIOLATION), errmsg("duplicate key value violates \"%s\"", "t_pkey"),
                        errdetail("Key %s already exists.", "(id)=(1)"), errhint("short %d", 1)));
    }
    QX_CATCH();
    {
        MemoryContextSwitchTo(saved);
        AllocSetInfo after;
        AllocSetGetInfo(ErrorContext, &after);
        used = (after.totalspace - after.freespace) - (before.totalspace - before.freespace);
        ErrorData *edata = CopyErrorData();
        EXPECT_STREQ(edata->context, "a line of context 7");
        FreeErrorData(edata);
        FlushErrorState();
    }
    QX_END_TRY();
    EXPECT_GT(used, 0u);
    EXPECT_LT(used, 768u);
}

TEST(Reports, ContextTextOfADeepChainJoinsEveryLine)
{
    // Enough lines that the text outgrows its first buffer many times over.
    for (int n : {1, 2, 40, 3000}) {
        std::string expected;
        for (int i = n - 1; i >= 0; i--)
            expected += "level " + std::to_string(i) + " of the chain" + (i > 0 ? "\n" : "");
        EXPECT_EQ(context_of_chain(n), expected) << n << " levels";
    }
}

// Captures the context text of an emitted report.
std::string emitted_context;
void record_context(ErrorData *edata)
{
    emitted_context = edata->context != nullptr ? edata->context : "(none)";
}

TEST(Reports, EachReportStartsItsOwnContextText)
{
    // After a flushed error the next one at the same depth has only its own lines.
    EXPECT_EQ(context_of_chain(3), "level 2 of the chain\nlevel 1 of the chain\nlevel 0 of the chain");
    EXPECT_EQ(context_of_chain(1), "level 0 of the chain");

    // A notice with context, emitted while an error with context is on the
    // stack, leaves the error's text as it was; the next notice starts anew.
    emit_log_hook_type saved_hook = emit_log_hook;
    int saved_min = log_min_messages;
    emit_log_hook = record_context;
    log_min_messages = DEBUG5;
    auto err = catch_error([] {
        QX_TRY();
        {
            ErrorContextCallback outer{error_context_stack, outer_context, nullptr};
            error_context_stack = &outer;
            elog(ERROR, "first");
        }
        QX_CATCH();
        {
            ErrorContextCallback inner{error_context_stack, inner_context, nullptr};
            error_context_stack = &inner;
            elog(NOTICE, "during the clean-up");
            EXPECT_EQ(emitted_context, "inner line");
            error_context_stack = inner.previous;
            elog(NOTICE, "no callbacks");
            EXPECT_EQ(emitted_context, "(none)");
            QX_RE_THROW();
        }
        QX_END_TRY();
    });
    emit_log_hook = saved_hook;
    log_min_messages = saved_min;
    ASSERT_TRUE(err);
    EXPECT_EQ(err->message, "first");
    EXPECT_EQ(err->context, "outer line");
}

// A callback that puts a text of its own in place of the context so far.
void replacing_context(void *)
{
    ErrorData *top = ErrorDataTop();
    pfree(top->context);
    top->context = pstrdup("replaced text");
}

TEST(Reports, ContextTextSetByHandIsAppendedTo)
{
    auto err = catch_error([] {
        ErrorContextCallback outer{error_context_stack, outer_context, nullptr};
        error_context_stack = &outer;
        ErrorContextCallback replacing{error_context_stack, replacing_context, nullptr};
        error_context_stack = &replacing;
        ErrorContextCallback inner{error_context_stack, inner_context, nullptr};
        error_context_stack = &inner;
        elog(ERROR, "with a replaced context");
    });
    ASSERT_TRUE(err);
    EXPECT_EQ(err->context, "replaced text\nouter line");
}

// A deferred context line: what it names is copied when the error is raised.
struct DeferredSource {
    ErrorContextCallback cb;
    std::string name;
    int n;
};
struct DeferredData {
    int n;
    char name[24];
};
void render_deferred(StringInfoData *buf, const void *data)
{
    const auto *d = static_cast<const DeferredData *>(data);
    appendStringInfo(buf, "deferred %d %s", d->n, d->name);
}
void deferred_context(void *arg)
{
    auto *src = static_cast<DeferredSource *>(arg);
    auto *d = static_cast<DeferredData *>(errcontext_deferred(render_deferred, sizeof(DeferredData)));
    d->n = src->n;
    snprintf(d->name, sizeof(d->name), "%s", src->name.c_str());
}

// Pushes the callbacks of one chain, innermost last, and pops them all at scope exit.
class ContextChain {
  public:
    ContextChain() : saved_(error_context_stack) {}
    ~ContextChain() { error_context_stack = saved_; }
    void eager(void (*fn)(void *))
    {
        eager_.push_back(std::make_unique<ErrorContextCallback>(ErrorContextCallback{error_context_stack, fn, nullptr}));
        error_context_stack = eager_.back().get();
    }
    DeferredSource *deferred(const char *name, int n)
    {
        deferred_.push_back(std::make_unique<DeferredSource>());
        DeferredSource *src = deferred_.back().get();
        *src = {{error_context_stack, deferred_context, src}, name, n};
        error_context_stack = &src->cb;
        return src;
    }

  private:
    ErrorContextCallback *saved_;
    std::vector<std::unique_ptr<ErrorContextCallback>> eager_;
    std::vector<std::unique_ptr<DeferredSource>> deferred_;
};

TEST(Reports, DeferredContextLinesReadAsIfWrittenAtTheError)
{
    // Each chain (outermost first) and the text its error reads: deferred lines keep their place among the
    // others however they are read, and name what their sources held at the error.
    struct Case {
        std::vector<const char *> chain; // "d:<name>" a deferred line, else "outer" or "inner"
        const char *expected;
    };
    const Case cases[] = {
        {{"d:one"}, "deferred 1 one"},
        {{"d:two", "d:one"}, "deferred 1 one\ndeferred 2 two"},
        {{"outer", "d:one"}, "deferred 1 one\nouter line"},
        {{"d:one", "inner"}, "inner line\ndeferred 1 one"},
        {{"d:three", "outer", "d:two", "inner", "d:one"},
         "deferred 1 one\ninner line\ndeferred 2 two\nouter line\ndeferred 3 three"},
    };
    enum Reader { ViaCopy, OnTheStack, ViaEmitHook, AfterReThrow };
    for (const Case &c : cases) {
        for (Reader reader : {ViaCopy, OnTheStack, ViaEmitHook, AfterReThrow}) {
            SCOPED_TRACE(std::string(c.expected) + " / reader " + std::to_string(int(reader)));
            ScratchContext scratch;
            std::string text = "(not read)";
            MemoryContext saved = CurrentMemoryContext;
            {
                ContextChain chain;
                std::vector<DeferredSource *> sources;
                int n = int(std::count_if(c.chain.begin(), c.chain.end(),
                                          [](const char *l) { return strncmp(l, "d:", 2) == 0; }));
                for (const char *l : c.chain) {
                    if (strncmp(l, "d:", 2) == 0)
                        sources.push_back(chain.deferred(l + 2, n--));
                    else
                        chain.eager(strcmp(l, "outer") == 0 ? outer_context : inner_context);
                }
                ErrorData *copy = nullptr;
                QX_TRY();
                {
                    elog(ERROR, "with deferred lines");
                }
                QX_CATCH();
                {
                    MemoryContextSwitchTo(saved);
                    // what the lines name changes before they are read
                    for (DeferredSource *src : sources) {
                        src->name = "changed";
                        src->n = -1;
                    }
                    if (reader == OnTheStack) {
                        const char *ctx = ErrorDataContext(ErrorDataTop());
                        text = ctx != nullptr ? ctx : "(none)";
                    } else if (reader == ViaEmitHook) {
                        emit_log_hook_type saved_hook = emit_log_hook;
                        int saved_min = log_min_messages;
                        emit_log_hook = record_context;
                        log_min_messages = DEBUG5;
                        emitted_context = "(not emitted)";
                        EmitErrorReport();
                        emit_log_hook = saved_hook;
                        log_min_messages = saved_min;
                        text = emitted_context;
                    } else {
                        copy = CopyErrorData();
                    }
                    FlushErrorState();
                }
                QX_END_TRY();
                if (reader == AfterReThrow) {
                    // the copy's lines go back onto the stack with it; the report keeps them
                    auto err = catch_error([&] { ReThrowError(copy); });
                    ASSERT_TRUE(err);
                    text = err->context;
                    FreeErrorData(copy);
                } else if (reader == ViaCopy) {
                    // the copy's context outlives the error context's flush and the source
                    const char *ctx = ErrorDataContext(copy);
                    text = ctx != nullptr ? ctx : "(none)";
                    // a second read gives the same text
                    EXPECT_STREQ(ErrorDataContext(copy), text.c_str());
                    FreeErrorData(copy);
                }
            }
            EXPECT_EQ(text, c.expected);
        }
    }
}

TEST(Reports, DeferredAndWrittenLinesOfADeepChainKeepTheirOrder)
{
    // Deferred lines alternating with written ones, enough that their records outgrow the first room many times
    // over: the text has every line in its place, read from the stack and from a copy.
    for (int n : {1, 2, 3, 40, 3001}) {
        SCOPED_TRACE(std::to_string(n) + " levels");
        std::string expected;
        std::vector<std::string> lines;
        ContextChain chain;
        for (int i = 0; i < n; i++) {
            if (i % 2 == 0) {
                chain.deferred(("level" + std::to_string(i)).c_str(), i);
                lines.push_back("deferred " + std::to_string(i) + " level" + std::to_string(i));
            } else {
                chain.eager(level_context_line);
                lines.push_back("a line of context 7");
            }
        }
        for (auto it = lines.rbegin(); it != lines.rend(); ++it)
            expected += *it + (it + 1 != lines.rend() ? "\n" : "");
        auto err = catch_error([] { elog(ERROR, "deep"); });
        ASSERT_TRUE(err);
        EXPECT_EQ(err->context, expected);
        std::string on_stack;
        MemoryContext saved = CurrentMemoryContext;
        QX_TRY();
        {
            elog(ERROR, "deep");
        }
        QX_CATCH();
        {
            MemoryContextSwitchTo(saved);
            on_stack = ErrorDataContext(ErrorDataTop());
            FlushErrorState();
        }
        QX_END_TRY();
        EXPECT_EQ(on_stack, expected);
    }
}

// A callback that keeps the report it is called for, as a reader of its fields may.
ErrorData *kept_report = nullptr;
void keeping_context(void *)
{
    kept_report = ErrorDataTop();
}

TEST(Reports, DeferredLinesAddedAfterTheTopReportWasTakenAreReadThroughIt)
{
    // Lines deferred after a callback took the report (which wrote those before) are read through the same
    // pointer while it is on the stack, after the ones it wrote.
    kept_report = nullptr;
    std::string text = "(not read)";
    MemoryContext saved = CurrentMemoryContext;
    QX_TRY();
    {
        ContextChain chain;
        chain.deferred("outer", 2);
        ErrorContextCallback keeping{error_context_stack, keeping_context, nullptr};
        error_context_stack = &keeping;
        chain.deferred("inner", 1);
        elog(ERROR, "kept");
    }
    QX_CATCH();
    {
        MemoryContextSwitchTo(saved);
        ASSERT_NE(kept_report, nullptr);
        const char *ctx = ErrorDataContext(kept_report);
        text = ctx != nullptr ? ctx : "(none)";
        FlushErrorState();
    }
    QX_END_TRY();
    EXPECT_EQ(text, "deferred 1 inner\ndeferred 2 outer");
}

TEST(Reports, DeferredLinesOfNoticesAreFreedWithThem)
{
    // A report that is not an error is emitted and freed at once: a loop of them with deferred lines leaves
    // the error context as it was, and each notice reads only its own lines.
    FlushErrorState();
    emit_log_hook_type saved_hook = emit_log_hook;
    int saved_min = log_min_messages;
    emit_log_hook = record_context;
    log_min_messages = DEBUG5;
    ContextChain chain;
    DeferredSource *src = chain.deferred("notice", 0);
    elog(NOTICE, "warming up");
    AllocSetInfo before;
    AllocSetGetInfo(ErrorContext, &before);
    for (int i = 1; i <= 2000; i++) {
        src->n = i;
        elog(NOTICE, "notice %d", i);
        if (i == 1 || i == 2000) {
            EXPECT_EQ(emitted_context, "deferred " + std::to_string(i) + " notice");
        }
    }
    AllocSetInfo after;
    AllocSetGetInfo(ErrorContext, &after);
    emit_log_hook = saved_hook;
    log_min_messages = saved_min;
    EXPECT_EQ(after.totalspace - after.freespace, before.totalspace - before.freespace);
}

TEST(Reports, ContextTextOfACopyWithoutDeferredLinesIsItsField)
{
    auto err = catch_error([] { elog(ERROR, "no context"); });
    ASSERT_TRUE(err);
    EXPECT_EQ(err->context, "");
    ScratchContext scratch;
    ErrorData *copy = nullptr;
    MemoryContext saved = CurrentMemoryContext;
    QX_TRY();
    {
        ContextChain chain;
        chain.eager(outer_context);
        elog(ERROR, "eager only");
    }
    QX_CATCH();
    {
        MemoryContextSwitchTo(saved);
        copy = CopyErrorData();
        FlushErrorState();
    }
    QX_END_TRY();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(ErrorDataContext(copy), copy->context);
    EXPECT_STREQ(ErrorDataContext(copy), "outer line");
    FreeErrorData(copy);
}

TEST(Reports, PercentMExpandsErrnoTextLiterally)
{
    auto err = catch_error([] {
        errno = ENOENT;
        ereport(ERROR, (errcode_for_file_access(), errmsg("could not open \"%s\": %m", "f")));
    });
    ASSERT_TRUE(err);
    EXPECT_EQ(err->message, std::string("could not open \"f\": ") + strerror(ENOENT));
    EXPECT_EQ(err->sqlstate_text(), "58P01");

    // An errno without a system text gives "operating system error N", and
    // a "%" inside an errno text must print literally. Neither occurs in
    // glibc's table, so check the expansion through an unknown number too.
    err = catch_error([] {
        errno = 98765;
        elog(ERROR, "%m | 100%% | %s", "arg");
    });
    ASSERT_TRUE(err);
    EXPECT_EQ(err->message, "operating system error 98765 | 100% | arg");
    // A "%" inside the errno text survives the later printf as one "%".
    {
        ScratchContext scratch;
        char *expanded = expand_errno_format("failed: %m; %d%%", "50% done");
        EXPECT_STREQ(expanded, "failed: 50%% done; %d%%");
        char out[64];
        snprintf(out, sizeof(out), expanded, 3);
        EXPECT_STREQ(out, "failed: 50% done; 3%");
    }
    // A text passed through "%s" comes out as it is, signs and all.
    err = catch_error([] {
        errno = ENOENT;
        ereport(ERROR, (errmsg_internal("%s", "100% of %m and %s"), errdetail("%s", "")));
    });
    ASSERT_TRUE(err);
    EXPECT_EQ(err->message, "100% of %m and %s");
    EXPECT_EQ(err->detail, "");
    // "%%m" is a literal "%m", not the errno text.
    err = catch_error([] {
        errno = ENOENT;
        elog(ERROR, "%%m and %%%m");
    });
    ASSERT_TRUE(err);
    EXPECT_EQ(err->message, std::string("%m and %") + strerror(ENOENT));
    // the expanded format may still need printf, or may not: the same text either way
    err = catch_error([] {
        errno = ENOENT;
        ereport(ERROR, (errmsg("%m [%3d]", 7), errdetail("%s: %m (%d)", "d", -1)));
    });
    ASSERT_TRUE(err);
    EXPECT_EQ(err->message, std::string(strerror(ENOENT)) + " [  7]");
    EXPECT_EQ(err->detail, std::string("d: ") + strerror(ENOENT) + " (-1)");
    // A lone % at the end stays.
    err = catch_error([] {
        errno = 0;
        ereport(ERROR, (errmsg_internal("%s%%", "tail")));
    });
    EXPECT_EQ(err->message, "tail%");
}

/* The message that fmt and args make in a report, next to what printf makes of them. */
template <typename... Args> void expect_text_as_printf(const char *fmt, Args... args)
{
    char want[256];
    snprintf(want, sizeof(want), fmt, args...);
    auto err = catch_error([&] { ereport(ERROR, (errmsg_internal(fmt, args...))); });
    ASSERT_TRUE(err);
    EXPECT_EQ(err->message, want) << fmt;
}

TEST(Reports, TextsAreWhatPrintfWrites)
{
    // Formats of text, %s, %d and %% only (written without printf) and formats with anything else (through
    // printf), mixed ones among them: the same text either way.
    expect_text_as_printf("plain text%s", "");
    expect_text_as_printf("a %s b %d c", "x", 42);
    expect_text_as_printf("%d|%d|%d|%d", INT_MIN, -1, 0, INT_MAX);
    expect_text_as_printf("100%% of %s%%", "it");
    expect_text_as_printf("%s%s%s", "", "two", "");
    expect_text_as_printf("%5d|%-3s|%ld|%u|%x|%c|%.2f", 7, "a", 9L, 3u, 255, 'q', 1.5);
    expect_text_as_printf("%s and %5d", "x", 3);
    expect_text_as_printf("%d%s%%", 12, "%d");
    // as many pieces as are written in one pass, and one more (through printf)
    expect_text_as_printf("a%db%dc%dd%de%df%dg%dh%d", 1, -2, 3, INT_MIN, 5, 6, 7, INT_MAX);
    expect_text_as_printf("a%db%dc%dd%de%df%dg%dh%di", 1, -2, 3, INT_MIN, 5, 6, 7, INT_MAX);
    expect_text_as_printf("%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d", 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
    expect_text_as_printf("%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d", 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
                          17);
    expect_text_as_printf("%s%s%s%s%s%s%s%s%s%s%s%s%s%s%s%%", "a", "", "b", "", "c", "", "d", "", "e", "", "f", "", "g",
                          "", "h");
    const char *none = nullptr;
    auto err = catch_error([&] { ereport(ERROR, (errmsg_internal("x%sy", none), errdetail("%s", none))); });
    ASSERT_TRUE(err);
    EXPECT_EQ(err->message, "x(null)y");
    EXPECT_EQ(err->detail, "(null)");
    // context lines go through the same formatting
    err = catch_error([] { ereport(ERROR, (errmsg("m"), errcontext("line %d of %s, %d%%", 3, "f", -5))); });
    ASSERT_TRUE(err);
    EXPECT_EQ(err->context, "line 3 of f, -5%");
    err = catch_error([] { ereport(ERROR, (errmsg("m"), errcontext("line %03d of %s", 4, "f"))); });
    ASSERT_TRUE(err);
    EXPECT_EQ(err->context, "line 004 of f");
}

TEST(Reports, FileAccessCodesFollowErrno)
{
    struct Case {
        int err;
        const char *code;
    } cases[] = {{EACCES, "42501"}, {EPERM, "42501"},  {EROFS, "42501"},     {ENOENT, "58P01"},
                 {EEXIST, "58P02"}, {ENOTDIR, "42809"}, {EISDIR, "42809"},   {ENOTEMPTY, "42809"},
                 {ENAMETOOLONG, "42809"}, {ELOOP, "42809"},
                 {EMFILE, "53000"}, {ENFILE, "53000"},  {ENOSPC, "53100"},   {EIO, "58030"},
                 {EINVAL, "XX000"}};
    for (const Case &c : cases) {
        auto err = catch_error([&] {
            errno = c.err;
            ereport(ERROR, (errcode_for_file_access(), errmsg("x")));
        });
        ASSERT_TRUE(err);
        EXPECT_EQ(err->sqlstate_text(), c.code) << strerror(c.err);
    }
    // A peer that went away is a connection failure; anything else is internal.
    for (const Case &c : {Case{ECONNRESET, "08006"}, Case{EPIPE, "08006"}, Case{EINVAL, "XX000"},
                          Case{EACCES, "XX000"}}) {
        auto err = catch_error([&] {
            errno = c.err;
            ereport(ERROR, (errcode_for_socket_access(), errmsg("x")));
        });
        ASSERT_TRUE(err);
        EXPECT_EQ(err->sqlstate_text(), c.code) << strerror(c.err);
    }
}

TEST(Reports, LogLevelOutputRanksLogBetweenErrorAndFatal)
{
    EXPECT_TRUE(is_log_level_output(LOG, WARNING));
    EXPECT_TRUE(is_log_level_output(LOG, ERROR));
    EXPECT_FALSE(is_log_level_output(LOG, FATAL));
    EXPECT_TRUE(is_log_level_output(COMMERROR, LOG));
    EXPECT_FALSE(is_log_level_output(ERROR, LOG));
    EXPECT_TRUE(is_log_level_output(FATAL, LOG));
    EXPECT_TRUE(is_log_level_output(WARNING, NOTICE));
    EXPECT_FALSE(is_log_level_output(NOTICE, WARNING));
}

TEST(Reports, TraceRecoveryRaisesDebugLevelsAtOrAboveTheSetting)
{
    int saved = trace_recovery_messages;
    trace_recovery_messages = DEBUG2;
    EXPECT_EQ(trace_recovery(DEBUG1), LOG);
    EXPECT_EQ(trace_recovery(DEBUG2), LOG);
    EXPECT_EQ(trace_recovery(DEBUG3), DEBUG3);
    EXPECT_EQ(trace_recovery(WARNING), WARNING);
    trace_recovery_messages = saved;
}

TEST(Reports, BuildingCallWithoutOpenReportIsAnError)
{
    auto err = catch_error([] { errmsg("orphan"); });
    ASSERT_TRUE(err);
    EXPECT_EQ(err->message, "errstart was not called");
}

struct Destroyed {
    bool *flag;
    ~Destroyed() { *flag = true; }
};

void raise_deep(bool *flag, int depth)
{
    if (flag == nullptr)
        return;
    Destroyed d{flag + depth};
    if (depth < 2)
        raise_deep(flag, depth + 1);
    else
        ereport(ERROR, (errmsg("deep")));
}

TEST(RecoveryPoints, UnwindDestroysLocalsAndKeepsTheReport)
{
    bool flags[3] = {false, false, false};
    ScratchContext scratch;
    bool caught = false;
    QX_TRY();
    {
        raise_deep(flags, 0);
    }
    QX_CATCH();
    {
        caught = true;
        // The report is still on the stack, in ErrorContext.
        EXPECT_EQ(CurrentMemoryContext, ErrorContext);
        EXPECT_EQ(ErrorDataStackDepth(), 0);
        MemoryContextSwitchTo(scratch.get());
        ErrorData *copy = CopyErrorData();
        EXPECT_STREQ(copy->message, "deep");
        EXPECT_EQ(GetMemoryChunkContext(copy->message), scratch.get());
        FlushErrorState();
        EXPECT_EQ(ErrorDataStackDepth(), -1);
        EXPECT_STREQ(copy->message, "deep");  // the copy survives the flush
        FreeErrorData(copy);
    }
    QX_END_TRY();
    EXPECT_TRUE(caught);
    EXPECT_TRUE(flags[0] && flags[1] && flags[2]);
    EXPECT_EQ(QX_exception_stack, nullptr);
}

TEST(RecoveryPoints, NestedRecoveryPointsReThrowOutward)
{
    bool inner_cleanup = false;
    auto err = catch_error([&] {
        QX_TRY();
        {
            elog(ERROR, "inner failure");
        }
        QX_CATCH();
        {
            inner_cleanup = true;
            QX_RE_THROW();
        }
        QX_END_TRY();
    });
    EXPECT_TRUE(inner_cleanup);
    ASSERT_TRUE(err);
    EXPECT_EQ(err->message, "inner failure");
}

TEST(RecoveryPoints, ReThrowErrorPushesACopyBack)
{
    ScratchContext scratch;
    ErrorData *saved = nullptr;
    auto first = catch_error([&] {
        QX_TRY();
        {
            ereport(ERROR, (errcode(ERRCODE_UNDEFINED_TABLE), errmsg("saved report")));
        }
        QX_CATCH();
        {
            MemoryContextSwitchTo(scratch.get());
            saved = CopyErrorData();
            FlushErrorState();
        }
        QX_END_TRY();
        ReThrowError(saved);
    });
    ASSERT_TRUE(first);
    EXPECT_EQ(first->message, "saved report");
    EXPECT_EQ(first->sqlstate_text(), "42P01");
}

// Raises with ereport_returning where it can go back by returning; false when the call came back.
bool raise_returning(int *after)
{
    ereport_returning((errcode(ERRCODE_UNDEFINED_TABLE), errmsg("returned report")));
    (*after)++;
    return false;
}

TEST(RecoveryPoints, ReturningErrorLeavesTheReportAsACatchBlockFindsIt)
{
    ScratchContext scratch;
    int after = 0;
    bool returned = false;
    HOLD_INTERRUPTS();
    QX_TRY();
    {
        ErrorContextCallback cb{error_context_stack, inner_context, nullptr};
        error_context_stack = &cb;
        raise_returning(&after);
        returned = true;
        EXPECT_EQ(CurrentMemoryContext, ErrorContext);
        EXPECT_EQ(InterruptHoldoffCount, 0u);
        ASSERT_EQ(ErrorDataStackDepth(), 0);
        ErrorData *top = ErrorDataTop();
        EXPECT_EQ(top->level, ERROR);
        EXPECT_STREQ(unpack_sql_state(top->sqlstate), "42P01");
        EXPECT_STREQ(top->message, "returned report");
        EXPECT_STREQ(top->context, "inner line");
        MemoryContextSwitchTo(scratch.get());
        FlushErrorState();
    }
    QX_CATCH();
    {
        ADD_FAILURE() << "the report was thrown";
        FlushErrorState();
    }
    QX_END_TRY();
    EXPECT_TRUE(returned);
    EXPECT_EQ(after, 1);
    EXPECT_EQ(error_context_stack, nullptr);
    EXPECT_EQ(QX_exception_stack, nullptr);
}

TEST(RecoveryPoints, FormatElogStringExpandsPercentM)
{
    pre_format_elog_string(ENOENT, nullptr);
    char *s = format_elog_string("x: %m (%d)", 3);
    EXPECT_EQ(std::string(s), std::string("x: ") + strerror(ENOENT) + " (3)");
    EXPECT_EQ(GetMemoryChunkContext(s), ErrorContext);
}

// ---- process-ending reports ----

TEST(Reports, TopReportIsTheInnermostOpenOne)
{
    EXPECT_EQ(ErrorDataStackDepth(), -1);
    EXPECT_EQ(ErrorDataTop(), nullptr);
    auto err = catch_error([] {
        QX_TRY();
        {
            elog(ERROR, "outer");
        }
        QX_CATCH();
        {
            // one report on the stack: it is the top
            ASSERT_EQ(ErrorDataStackDepth(), 0);
            ASSERT_NE(ErrorDataTop(), nullptr);
            EXPECT_STREQ(ErrorDataTop()->message, "outer");
            QX_RE_THROW();
        }
        QX_END_TRY();
    });
    ASSERT_TRUE(err);
    EXPECT_EQ(ErrorDataTop(), nullptr);
}

TEST(ReportDeathTest, ErrorWithoutRecoveryPointIsFatal)
{
    EXPECT_EXIT(
        {
            elog(ERROR, "nobody catches this");
        },
        testing::ExitedWithCode(1), "FATAL:  nobody catches this");
}

void print_destination_at_exit(int, Datum)
{
    fprintf(stderr, "destination at exit: %d\n", (int) whereToSendOutput);
}

TEST(ReportDeathTest, ReturningErrorWithoutRecoveryPointIsFatal)
{
    int after = 0;
    EXPECT_EXIT(raise_returning(&after), testing::ExitedWithCode(1), "FATAL:  returned report");
}

#ifdef USE_ASSERT_CHECKING
TEST(ReportDeathTest, ReturningFinishIsOnlyForAnError)
{
    HookGuard hook;
    EXPECT_DEATH(
        {
            QX_TRY();
            {
                if (errstart(NOTICE, __FILE__, __LINE__, nullptr, nullptr))
                    errfinish_returning(errmsg("a notice"));
            }
            QX_CATCH();
            {
            }
            QX_END_TRY();
        },
        "FailedAssertion");
}
#endif

TEST(ReportDeathTest, FatalKeepsTheClientUnlessNoRecoveryPointIsActive)
{
    // Without a recovery point the client is dropped before exiting; inside
    // one (as in a backend's main loop) the client stays the destination.
    for (bool guarded : {false, true}) {
        std::string expected = "destination at exit: " + std::to_string(guarded ? (int) DestRemote : (int) DestNone);
        EXPECT_EXIT(
            {
                whereToSendOutput = DestRemote;
                on_proc_exit(print_destination_at_exit, 0);
                if (guarded) {
                    QX_TRY();
                    {
                        ereport(FATAL, (errmsg("fatal report")));
                    }
                    QX_CATCH();
                    {
                    }
                    QX_END_TRY();
                }
                ereport(FATAL, (errmsg("fatal report")));
            },
            testing::ExitedWithCode(1), expected);
    }
}

TEST(ReportDeathTest, FatalExitsWithStatusOne)
{
    EXPECT_EXIT(ereport(FATAL, (errmsg("fatal report"))), testing::ExitedWithCode(1),
                "FATAL:  fatal report");
}

TEST(ReportDeathTest, ErrorInsideCriticalSectionIsPanic)
{
    EXPECT_EXIT(
        {
            QX_TRY();
            {
                START_CRIT_SECTION();
                elog(ERROR, "in a critical section");
            }
            QX_CATCH();
            {
            }
            QX_END_TRY();
        },
        testing::KilledBySignal(SIGABRT), "PANIC:  in a critical section");
}

TEST(ReportDeathTest, ExitOnErrorMakesErrorFatal)
{
    EXPECT_EXIT(
        {
            ExitOnAnyError = true;
            QX_TRY();
            {
                elog(ERROR, "exit on error");
            }
            QX_CATCH();
            {
            }
            QX_END_TRY();
        },
        testing::ExitedWithCode(1), "FATAL:  exit on error");
}

void raise_error_in_callback(void *) { elog(ERROR, "error inside the callback"); }

void fatal_with_failing_callback()
{
    QX_TRY();
    {
        ErrorContextCallback cb{nullptr, raise_error_in_callback, nullptr};
        error_context_stack = &cb;
        ereport(FATAL, (errmsg("outer fatal")));
    }
    QX_CATCH();
    {
        fprintf(stderr, "caught, should not happen\n");
        _exit(7);
    }
    QX_END_TRY();
}

TEST(ReportDeathTest, ErrorDuringFatalReportIsFatal)
{
    EXPECT_EXIT(fatal_with_failing_callback(), testing::ExitedWithCode(1),
                "FATAL:  error inside the callback");
}

void nest_reports(int depth)
{
    // Each report is opened while the previous one is still on the stack.
    if (depth > 6)
        return;
    elog_start(__FILE__, __LINE__, __func__);
    nest_reports(depth + 1);
}

TEST(ReportDeathTest, SixthNestedReportIsPanic)
{
    EXPECT_EXIT(nest_reports(1), testing::KilledBySignal(SIGABRT),
                "PANIC:  ERRORDATA_STACK_SIZE exceeded");
}

TEST(ReportDeathTest, FiveNestedReportsAreAccepted)
{
    EXPECT_EXIT(
        {
            for (int i = 0; i < 5; i++)
                elog_start(__FILE__, __LINE__, __func__);
            fprintf(stderr, "depth %d\n", ErrorDataStackDepth());
            _exit(0);
        },
        testing::ExitedWithCode(0), "depth 4");
}

} // namespace

TEST(Errcodes, TableNamesEveryCodeByItsCondition)
{
    struct Case
    {
        const char *condition;
        const char *code;
    };
    const Case cases[] = {{"division_by_zero", "22012"},  {"unique_violation", "23505"},
                          {"internal_error", "XX000"},    {"deadlock_detected", "40P01"},
                          {"successful_completion", "00000"}, {"too_many_rows", "P0003"}};
    for (const Case &c : cases)
    {
        const ErrcodeEntry *found = nullptr;
        for (const ErrcodeEntry *e = errcode_table; e->condition_name; e++)
            if (strcmp(e->condition_name, c.condition) == 0)
            {
                found = e;
                break;
            }
        ASSERT_NE(found, nullptr) << c.condition;
        EXPECT_EQ(found->sqlerrcode, sqlstate_from_text(c.code)) << c.condition;
    }
    EXPECT_EQ(ERRCODE_INTERNAL_ERROR, 2600);
}
