// Running portals over hand-built plans of a template1 table: row limits
// across runs and their completion tags, cursor positioning for FETCH and
// MOVE (absolute, relative, zero counts, backward), the no-scroll refusal,
// result formats, the state rules, a multi-statement portal, and positions
// near the top of the 64-bit range.
#include "corvex.h"

#include "access/xact.h"
#include "nodes/parsenodes.h"
#include "support/child_report.h"
#include "support/exec_plan.h"
#include "support/template1_backend.h"
#include "tcop/dest.h"
#include "tcop/pquery.h"
#include "tcop/utility.h"
#include "utils/portal.h"
#include "utils/snapmgr.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace {

// Builds portals by hand, runs them in pieces and compares what they deliver with expected text. A
// portal is created, given its statements and options, started, and then driven by PortalRun or
// PortalRunFetch, with its rows collected in a vector. Each test does this in a lambda handed to
// db_->run and checks the returned lines afterwards. State carries over within a lambda: a run
// continues where the last one left the portal, so the order of steps matters.
class PortalRuns : public Template1Suite<PortalRuns> {};

// A started portal over "SELECT a FROM t" (rows 1..n).
Portal start_select(const char *name, int options)
{
    PlannedStmt *stmt = plan_select("SELECT a FROM t");
    // Duplicates are refused here, so a test that starts a second portal while the first still
    // exists must give it another name.
    Portal portal = CreatePortal(name, false, false);
    PortalDefineQuery(portal, nullptr, "SELECT a FROM t", "SELECT", list_make1(stmt), nullptr);
    // The options go in before PortalStart, so that the portal starts as the scroll or no-scroll
    // cursor the test asked for.
    portal->cursorOptions = options;
    PortalStart(portal, nullptr, 0, false);
    return portal;
}

// The rows a collector got, without its start-up and shut-down lines, joined by spaces.
std::string rows_of(std::vector<std::string> &rows)
{
    std::string out;
    for (const std::string &r : rows)
        if (r != "startup" && r != "shutdown")
            out += (out.empty() ? "" : " ") + r;
    // Emptying the caller's vector makes the next call report only the rows that arrived since
    // this one.
    rows.clear();
    return out.empty() ? "-" : out;
}

DestReceiver *collector(std::vector<std::string> *rows)
{
    DestReceiver *dest = CreateRowCollector(rows);
    dest->mydest = DestDebug; /* a FETCH, not a MOVE */
    return dest;
}

TEST_F(PortalRuns, RowLimitAcrossRunsAndTheCompletionTag)
{
    std::vector<std::string> lines = db_->run([] {
        make_int_table("t", {"a"}, 5);
        std::vector<std::string> rows;
        DestReceiver *dest = collector(&rows);
        Portal portal = start_select("", CURSOR_OPT_NO_SCROLL);
        std::vector<std::string> out;
        // PortalStart has already chosen strategy 0 for the single SELECT and set the one-column
        // row descriptor, before any row is read.
        out.push_back("strategy " + std::to_string(portal->strategy) + ", columns " +
                      std::to_string(portal->resultDesc->natts));
        // Five rows at two per run: the first two runs stop at the limit and report not done, and
        // the third finds only row 5 and ends. A tag counts the rows of its own run, so the last
        // is SELECT 1 and not SELECT 5.
        for (int i = 0; i < 3; i++) {
            char tag[COMPLETION_TAG_BUFSIZE];
            bool done = PortalRun(portal, 2, true, dest, dest, tag);
            out.push_back(rows_of(rows) + (done ? " end " : " suspended ") + tag);
        }
        // Without a tag buffer nothing is written.
        Portal again = start_select("again", CURSOR_OPT_NO_SCROLL);
        bool ended = PortalRun(again, FETCH_ALL, true, dest, dest, nullptr);
        out.push_back(std::string(ended ? "untagged run ends " : "untagged run suspended ") + rows_of(rows));
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{"strategy 0, columns 1", "1 2 suspended SELECT 2",
                                               "3 4 suspended SELECT 2", "5 end SELECT 1",
                                               "untagged run ends 1 2 3 4 5"}));
}

// FETCH and MOVE on a scroll cursor over 12 rows, one step per line.
TEST_F(PortalRuns, CursorPositioning)
{
    std::vector<std::string> lines = db_->run([] {
        make_int_table("t", {"a"}, 12);
        std::vector<std::string> rows;
        DestReceiver *dest = collector(&rows);
        Portal portal = start_select("c", CURSOR_OPT_SCROLL);
        struct Step {
            const char *name;
            FetchDirectionKind direction;
            int64 count;
            bool move;
        };
        // Each step starts from the position the one above it left, so inserting or reordering
        // steps can change the later results. RELATIVE 3 from row 2 passes over rows 3 and 4 and
        // delivers only row 5, while BACKWARD 2 from row 3 delivers both 2 and 1.
        const Step steps[] = {
            {"ABSOLUTE 10", FETCH_ABSOLUTE, 10, false},
            {"ABSOLUTE 8", FETCH_ABSOLUTE, 8, false},  // backward from 10, no rewind
            {"ABSOLUTE 2", FETCH_ABSOLUTE, 2, false},  // nearer the start: rewind
            {"RELATIVE 0", FETCH_RELATIVE, 0, false},  // the current row again
            {"MOVE 0", FETCH_FORWARD, 0, true},        // on a row
            {"RELATIVE 3", FETCH_RELATIVE, 3, false},
            {"RELATIVE -2", FETCH_RELATIVE, -2, false},
            {"BACKWARD 2", FETCH_BACKWARD, 2, false},
            {"FORWARD -1", FETCH_FORWARD, -1, false},  // flipped: one backward
            {"ABSOLUTE 0", FETCH_ABSOLUTE, 0, false},  // before the first row
            {"MOVE 0", FETCH_FORWARD, 0, true},        // not on a row
            {"ABSOLUTE -1", FETCH_ABSOLUTE, -1, false}, // the last row
            {"ABSOLUTE -3", FETCH_ABSOLUTE, -3, false},
            {"FORWARD ALL", FETCH_FORWARD, FETCH_ALL, false},
            {"ABSOLUTE 13", FETCH_ABSOLUTE, 13, false}, // past the end: nothing
        };
        std::vector<std::string> out;
        for (const Step &s : steps) {
            // A MOVE discards its rows, so the return value has to show its effect: MOVE 0 returns
            // 1 while the cursor stands on row 2, and 0 when it stands before the first row.
            uint64 n = PortalRunFetch(portal, s.direction, s.count, s.move ? None_Receiver : dest);
            out.push_back(std::string(s.name) + ": " + (s.move ? "-" : rows_of(rows)) + " n=" + std::to_string(n) +
                          " pos=" + std::to_string(portal->position));
        }
        return out;
    });
    // Running off the end leaves the position on the last row: FORWARD ALL stops at 12, and
    // ABSOLUTE 13 still reports 12. Running off the front gives 0, as FORWARD -1 from row 1 shows.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "ABSOLUTE 10: 10 n=1 pos=10",
                         "ABSOLUTE 8: 8 n=1 pos=8",
                         "ABSOLUTE 2: 2 n=1 pos=2",
                         "RELATIVE 0: 2 n=1 pos=2",
                         "MOVE 0: - n=1 pos=2",
                         "RELATIVE 3: 5 n=1 pos=5",
                         "RELATIVE -2: 3 n=1 pos=3",
                         "BACKWARD 2: 2 1 n=2 pos=1",
                         "FORWARD -1: - n=0 pos=0",
                         "ABSOLUTE 0: - n=0 pos=0",
                         "MOVE 0: - n=0 pos=0",
                         "ABSOLUTE -1: 12 n=1 pos=12",
                         "ABSOLUTE -3: 10 n=1 pos=10",
                         "FORWARD ALL: 11 12 n=2 pos=12",
                         "ABSOLUTE 13: - n=0 pos=12",
                     }));
}

TEST_F(PortalRuns, MoveBackwardAllRewindsWithoutRunning)
{
    std::vector<std::string> lines = db_->run([] {
        make_int_table("t", {"a"}, 6);
        std::vector<std::string> rows;
        DestReceiver *dest = collector(&rows);
        Portal portal = start_select("c", CURSOR_OPT_SCROLL);
        PortalRunFetch(portal, FETCH_FORWARD, 3, dest);
        // From row 3 a move back over everything passes rows 2 and 1, so the count is 2; the
        // current row is not counted.
        uint64 moved = PortalRunFetch(portal, FETCH_BACKWARD, FETCH_ALL, None_Receiver);
        rows.clear();
        PortalRunFetch(portal, FETCH_FORWARD, 1, dest);
        return std::vector<std::string>{"moved " + std::to_string(moved), "next " + rows_of(rows)};
    });
    EXPECT_EQ(lines, (std::vector<std::string>{"moved 2", "next 1"}));
}

TEST_F(PortalRuns, RefusalsAndStateRules)
{
    std::vector<std::string> lines = db_->run([] {
        make_int_table("t", {"a"}, 3);
        std::vector<std::string> rows;
        DestReceiver *dest = collector(&rows);
        std::vector<std::string> out;

        Portal noscroll = start_select("ns", CURSOR_OPT_NO_SCROLL);
        PortalRunFetch(noscroll, FETCH_FORWARD, 1, dest);
        out.push_back(attempt([&] { PortalRunFetch(noscroll, FETCH_BACKWARD, 1, dest); }));
        // The refused fetch leaves the portal failed, status 5, and the forward run below is then
        // refused too, although rows 2 and 3 were never read.
        out.push_back("after the error: status " + std::to_string(noscroll->status));
        out.push_back(attempt([&] { PortalRun(noscroll, 1, true, dest, dest, nullptr); }));

        Portal formats = start_select("f", CURSOR_OPT_NO_SCROLL);
        const int16 two[] = {1, 1};
        // The codes may number zero, one, or as many as the result columns; two codes for the
        // single column a are a protocol error.
        out.push_back(attempt([&] { PortalSetResultFormat(formats, 2, two); }));
        const int16 one[] = {1};
        PortalSetResultFormat(formats, 1, one);
        out.push_back("one code for all: " + std::to_string(formats->resultFormats[0]));
        PortalSetResultFormat(formats, 0, nullptr);
        out.push_back("none: " + std::to_string(formats->resultFormats[0]));
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "55000 cursor can only scan forward / ",
                         "after the error: status 5",
                         "55000 portal \"ns\" cannot be run / ",
                         "08P01 bind message has 2 result formats but query has 1 columns / ",
                         "one code for all: 1",
                         "none: 0",
                     }));
}

// Two statements run to completion in one go: only the tag-setting one sends
// to dest (none at all when dest is the extended protocol's), and the portal
// cannot run again.
TEST_F(PortalRuns, MultiStatementPortal)
{
    std::vector<std::string> lines = db_->run([] {
        make_int_table("t", {"a"}, 2);
        std::vector<std::string> rows, altrows;
        DestReceiver *dest = collector(&rows);
        DestReceiver *altdest = collector(&altrows);
        std::vector<std::string> out;
        for (CommandDest kind : {DestDebug, DestRemoteExecute}) {
            PlannedStmt *tagged = plan_select("SELECT a FROM t");
            PlannedStmt *other = plan_select("SELECT a + 100 FROM t");
            // Without canSetTag the rows go to altdest and the tag is left to the other statement.
            // The added 100 tells the two apart: 101 and 102 can only come from this plan.
            other->canSetTag = false;
            // The second pass meets the unnamed portal of the first; the two true arguments let it
            // be replaced with neither an error nor a warning.
            Portal portal = CreatePortal("", true, true);
            PortalDefineQuery(portal, nullptr, "two", "SELECT", list_make2(other, tagged), nullptr);
            PortalStart(portal, nullptr, 0, false);
            dest->mydest = kind;
            char tag[COMPLETION_TAG_BUFSIZE];
            bool done = PortalRun(portal, FETCH_ALL, true, dest, altdest, tag);
            out.push_back("strategy " + std::to_string(portal->strategy) + (done ? " done" : "") + " dest " +
                          rows_of(rows) + " alt " + rows_of(altrows) + " tag " + tag + " status " +
                          std::to_string(portal->status));
            // Running to completion left status 4, so a second run is refused instead of repeating
            // the statements.
            out.push_back(attempt([&] { PortalRun(portal, FETCH_ALL, true, dest, altdest, nullptr); }));
        }
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "strategy 4 done dest 1 2 alt 101 102 tag SELECT 2 status 4",
                         "55000 portal \"\" cannot be run / ",
                         "strategy 4 done dest - alt 101 102 tag SELECT 2 status 4",
                         "55000 portal \"\" cannot be run / ",
                     }));
}

// A position at the top of the range wraps as an unsigned value and is
// marked inexact; the next absolute fetch then rewinds instead of trusting it.
TEST_F(PortalRuns, PositionsNearTheTopOfTheRangeAreMarkedInexact)
{
    std::vector<std::string> lines = db_->run([] {
        make_int_table("t", {"a"}, 5);
        std::vector<std::string> rows;
        DestReceiver *dest = collector(&rows);
        Portal portal = start_select("c", CURSOR_OPT_SCROLL);
        PortalRunFetch(portal, FETCH_FORWARD, 1, dest);
        // Only the stored number changes; the scan itself is still on row 1. Reading rows 2 and 3
        // then adds 2 to INT64_MAX, which wraps to INT64_MIN + 1.
        portal->position = INT64_MAX;
        PortalRunFetch(portal, FETCH_FORWARD, 2, dest);
        std::vector<std::string> out;
        out.push_back(std::string(portal->positionOverflow ? "inexact" : "exact") + " after wrapping");
        rows.clear();
        // After the rewind the position is counted from the start again, so it ends as an exact 2
        // and the mark is cleared.
        PortalRunFetch(portal, FETCH_ABSOLUTE, 2, dest);
        out.push_back("absolute 2: " + rows_of(rows) + (portal->positionOverflow ? " inexact" : " exact") +
                      " pos=" + std::to_string(portal->position));

        // The scan is on row 2, so one step back still has row 1 to deliver. That takes the stored
        // position from INT64_MIN + 1 to INT64_MIN, and the mark that the absolute fetch cleared
        // must be set again.
        portal->position = INT64_MIN + 1;
        PortalRunFetch(portal, FETCH_BACKWARD, 1, dest);
        out.push_back(std::string(portal->positionOverflow ? "inexact" : "exact") + " after going below");
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{"inexact after wrapping", "absolute 2: 2 exact pos=2",
                                               "inexact after going below"}));
}

} // namespace

namespace {

// A row-returning utility statement runs once into the portal's store at
// the first run, whatever the count; later runs and backward fetches read
// the store.
TEST_F(PortalRuns, UtilityRowsRunOnceIntoTheStore)
{
    std::vector<std::string> lines = db_->run([] {
        std::vector<std::string> rows;
        DestReceiver *dest = collector(&rows);
        VariableShowStmt *show = makeNode(VariableShowStmt);
        show->name = pstrdup("work_mem");
        Portal portal = CreatePortal("s", false, false);
        PortalDefineQuery(portal, nullptr, "SHOW work_mem", "SHOW", list_make1(show), nullptr);
        portal->cursorOptions = CURSOR_OPT_SCROLL;
        PortalStart(portal, nullptr, 0, false);
        std::vector<std::string> out;
        out.push_back("strategy " + std::to_string(portal->strategy) + ", column " +
                      NameStr(portal->resultDesc->attrs[0]->attname));
        char tag[COMPLETION_TAG_BUFSIZE];
        // The only row fills the limit of 1, so this run reports suspended although nothing is
        // left. The next run finds no row and reports the end. Both tags are a plain SHOW without
        // a count.
        bool done = PortalRun(portal, 1, true, dest, dest, tag);
        out.push_back(rows_of(rows) + (done ? " end " : " suspended ") + tag +
                      (portal->holdStore != nullptr ? " stored" : ""));
        done = PortalRun(portal, 1, true, dest, dest, tag);
        out.push_back(rows_of(rows) + (done ? " end " : " suspended ") + tag);
        // The run before went past the last row, so one step back lands on that row again and
        // delivers it a second time.
        uint64 n = PortalRunFetch(portal, FETCH_BACKWARD, 1, dest);
        out.push_back("backward " + rows_of(rows) + " n=" + std::to_string(n));
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{"strategy 3, column work_mem", "1MB suspended SHOW stored",
                                               "- end SHOW", "backward 1MB n=1"}));
}

} // namespace
