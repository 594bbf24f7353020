// Context scopes: a callback linked for a scope is on the stack exactly while
// the scope is, early pops included, so a report carries the lines of the
// scopes open at its raise; and whichever step of a statement raises, the
// context stack and every other piece of state the scopes set come back as
// they were.
#include "corvex.h"

#include "test_support.h"
#include "utils/scope_restore.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <type_traits>

namespace {

static_assert(!std::is_copy_constructible_v<ErrorContextScope> && !std::is_copy_assignable_v<ErrorContextScope>);
static_assert(!std::is_copy_constructible_v<ErrorContextAtRecovery>);
static_assert(sizeof(ErrorContextScope) == sizeof(ErrorContextCallback), "the link only, nothing beside it");
#ifndef USE_ASSERT_CHECKING
// the point of the form: an unwind crossing its frame has no cleanup to stop at
static_assert(std::is_trivially_destructible_v<ErrorContextAtRecovery>);
#endif

/* Adds the line its argument names. */
void name_line(void *arg)
{
    errcontext("%s", static_cast<const char *>(arg));
}

/* Where the test's own links begin. */
ErrorContextCallback *test_bottom = nullptr;

/* The stack above bottom as the names of its callbacks' arguments, innermost first. */
std::string stack_names(ErrorContextCallback *bottom = test_bottom)
{
    std::string names;
    for (ErrorContextCallback *cb = error_context_stack; cb != bottom && cb != nullptr; cb = cb->previous)
        names += std::string(names.empty() ? "" : ",") + static_cast<const char *>(cb->arg);
    return names;
}

/* The steps of a statement, by where a test makes it raise. */
enum Step { Parse = 1, Plan, ExecuteRow1, ExecuteRow2, CallBody, Finish, AfterFinish, Never };

int statement_flag = 0;
int call_depth = 0;

/*
 * A statement in the shape of the server's: each step sets state up in a
 * scope of its own and may raise at its end; the scopes are those the code
 * uses there. seen gets the stack as the raising step saw it.
 */
void run_statement(Step raise_at, MemoryContext plan_cxt, std::string &seen)
{
    auto raise_if = [&](Step here) {
        if (raise_at == here) {
            seen = stack_names();
            elog(ERROR, "raised at step %d", int(here));
        }
    };
    ErrorContextScope statement(name_line, const_cast<char *>("statement"));
    {
        ErrorContextScope parse(name_line, const_cast<char *>("parse"));
        raise_if(Parse);
    }
    {
        MemoryContextScope in_plan(plan_cxt);
        RestoreOnExit<int> flag(statement_flag, 1);
        ErrorContextScope plan(name_line, const_cast<char *>("plan"));
        raise_if(Plan);
    }
    {
        // one link for the rows, its argument the row at hand
        ErrorContextScope row(name_line, const_cast<char *>("row 1"));
        raise_if(ExecuteRow1);
        row.set_arg(const_cast<char *>("row 2"));
        raise_if(ExecuteRow2);
        // a call, in the form of the frames a caught error crosses
        ErrorContextAtRecovery call(name_line, const_cast<char *>("call"));
        RestoreAtRecovery<int> depth(call_depth, call_depth + 1);
        call.pop();
        {
            ErrorContextScope body(name_line, const_cast<char *>("body"));
            raise_if(CallBody);
        }
        call.push();
        depth.end();
        call.pop();
    }
    ErrorContextScope finish(name_line, const_cast<char *>("finish"));
    raise_if(Finish);
    // the end of the statement reports without its own lines
    finish.pop();
    statement.pop();
    raise_if(AfterFinish);
}

TEST(ErrorContextScope, EveryStepPutsTheStackAndTheStateBackAndReportsTheLinesInScope)
{
    struct Case {
        Step raise_at;
        const char *stack;   /* the stack at the raise, innermost first */
        const char *context; /* the report's context lines */
    };
    const Case cases[] = {
        {Parse, "parse,statement,outer", "parse\nstatement\nouter"},
        {Plan, "plan,statement,outer", "plan\nstatement\nouter"},
        {ExecuteRow1, "row 1,statement,outer", "row 1\nstatement\nouter"},
        {ExecuteRow2, "row 2,statement,outer", "row 2\nstatement\nouter"},
        // the call's own link is off while its body runs
        {CallBody, "body,row 2,statement,outer", "body\nrow 2\nstatement\nouter"},
        {Finish, "finish,statement,outer", "finish\nstatement\nouter"},
        {AfterFinish, "outer", "outer"},
        {Never, "", ""},
    };
    ScratchContext scratch;
    MemoryContext plan_cxt = AllocSetContextCreate(scratch.get(), "plan", ALLOCSET_DEFAULT_SIZES);
    test_bottom = error_context_stack;
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.raise_at));
        ErrorContextScope outer(name_line, const_cast<char *>("outer"));
        ErrorContextCallback *const before = error_context_stack;
        std::string seen;
        auto err = catch_error([&] { run_statement(c.raise_at, plan_cxt, seen); });
        EXPECT_EQ(err.has_value(), c.raise_at != Never);
        EXPECT_EQ(seen, c.stack);
        if (err.has_value()) {
            EXPECT_EQ(err->context, c.context);
        }
        EXPECT_EQ(error_context_stack, before);
        EXPECT_EQ(CurrentMemoryContext, scratch.get());
        EXPECT_EQ(statement_flag, 0);
        EXPECT_EQ(call_depth, 0);
        EXPECT_EQ(QX_recovery_top, 0);
        EXPECT_EQ(ErrorDataStackDepth(), -1);
    }
}

TEST(ErrorContextScope, APoppedScopeLeavesTheStackAloneAtItsEndAndAPushedOneIsTopAgain)
{
    ErrorContextCallback *const before = error_context_stack;
    {
        ErrorContextScope a(name_line, const_cast<char *>("a"));
        ErrorContextCallback *const a_link = error_context_stack;
        EXPECT_EQ(a_link->previous, before);
        {
            ErrorContextScope b(name_line, const_cast<char *>("b"));
            b.pop();
            EXPECT_EQ(error_context_stack, a_link);
            b.push();
            EXPECT_EQ(stack_names(before), "b,a");
            b.pop();
        }
        EXPECT_EQ(error_context_stack, a_link) << "b's end after its pop took nothing more off";
    }
    EXPECT_EQ(error_context_stack, before);
}

TEST(ErrorContextScope, TheUnwindLeavesTheChainAtTheCatchingPoints)
{
    // the report reads the chain, then the chain is the catching point's: a cleanup further out, run by
    // the unwind, must not see a link of a frame already left (here one without a destructor)
    ErrorContextScope outer(name_line, const_cast<char *>("outer"));
    ErrorContextCallback *const catching = error_context_stack;
    ErrorContextCallback *seen = nullptr;
    auto err = catch_error([&] {
        OnExit watch([&] { seen = error_context_stack; });
        ErrorContextAtRecovery between(name_line, const_cast<char *>("between"));
        {
            ErrorContextScope inner(name_line, const_cast<char *>("inner"));
            elog(ERROR, "raised under both");
        }
        between.pop();
    });
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->context, "inner\nbetween\nouter");
    EXPECT_EQ(seen, catching);
    EXPECT_EQ(error_context_stack, catching);
}

TEST(ErrorContextScope, ALinkTakenOffInAnotherFunctionComesOff)
{
    // a link kept in an object of its own, made and taken off by separate calls
    struct Reader {
        ErrorContextCallback cb{nullptr, name_line, const_cast<char *>("reader")};
    };
    ErrorContextCallback *const before = error_context_stack;
    for (bool raise : {false, true}) {
        SCOPED_TRACE(raise);
        Reader reader;
        auto err = catch_error([&] {
            error_context_push(&reader.cb);
            EXPECT_EQ(reader.cb.previous, before);
            if (raise)
                elog(ERROR, "raised while reading");
            error_context_pop(&reader.cb);
        });
        EXPECT_EQ(err.has_value(), raise);
        if (raise) {
            EXPECT_EQ(err->context, "reader");
        }
        EXPECT_EQ(error_context_stack, before);
    }
}

TEST(ErrorContextScope, TheChainIsSearchedBelowItsTopToo)
{
    ErrorContextCallback *const before = error_context_stack;
    ErrorContextCallback apart{nullptr, name_line, const_cast<char *>("apart")};
    EXPECT_FALSE(error_context_stack_holds(&apart));
    ErrorContextScope deep(name_line, const_cast<char *>("deep"));
    ErrorContextCallback *const deep_link = error_context_stack;
    ErrorContextScope middle(name_line, const_cast<char *>("middle"));
    ErrorContextScope top(name_line, const_cast<char *>("top"));
    EXPECT_TRUE(error_context_stack_holds(error_context_stack));
    EXPECT_TRUE(error_context_stack_holds(deep_link));
    EXPECT_FALSE(error_context_stack_holds(&apart));
    if (before != nullptr) {
        EXPECT_TRUE(error_context_stack_holds(before));
    }
}

#ifdef USE_ASSERT_CHECKING
// A build with assertions checks that a scope leaves no link to its frame on
// the chain: one that ends under a link made after it, and one of the form
// without a destructor that ends without its pop, fail that check.
TEST(ErrorContextScopeDeathTest, AScopeEndingWithItsLinkStillOnTheChainFailsTheCheck)
{
    const char *trap = "TRAP: FailedAssertion.*error_context_stack_holds";
    EXPECT_DEATH(
        {
            std::optional<ErrorContextScope> later;
            {
                ErrorContextScope early(name_line, const_cast<char *>("early"));
                later.emplace(name_line, const_cast<char *>("later"));
            }
        },
        trap);
    EXPECT_DEATH({ ErrorContextAtRecovery unpopped(name_line, const_cast<char *>("unpopped")); }, trap);
}
#endif

} // namespace
