// The portal table in a stand-alone backend of template1: names and their
// 63-byte identity, duplicates, generated names, pinning and the drop rules,
// the cleanup hook, what transaction and savepoint ends do to portals, and
// the cursor list function.
#include "corvex.h"

#include "access/xact.h"
#include "catalog/qx_oids.h"
#include "executor/executor.h"
#include "fmgr.h"
#include "nodes/execnodes.h"
#include "nodes/parsenodes.h"
#include "support/child_report.h"
#include "support/report_recorder.h"
#include "support/template1_backend.h"
#include "utils/fmgrprotos.h"
#include "utils/memutils.h"
#include "utils/plancache.h"
#include "utils/portal.h"
#include "utils/tuplestore.h"
#include "utils/varlena.h"
#include "access/htup.h"
#include "executor/tuptable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Creates, marks, drops and looks up portals directly, without executing a query through them:
// statement lists are empty or hold a blank plan, and states are set by hand where a test needs
// them. Errors are caught by attempt and warnings by a ReportRecorder, and both become lines that
// are compared after db_->run returns. Portals stay in the table between the steps of a lambda, so
// later steps build on the names and states left by earlier ones.
class Portals : public Template1Suite<Portals> {};

// Asks the table by name each time, so it can be used after a drop, when an old Portal pointer
// must not be followed.
std::string exists(const char *name)
{
    return GetPortalByName(name) != nullptr ? "present" : "gone";
}

TEST_F(Portals, NamesDuplicatesAndGeneratedNames)
{
    std::vector<std::string> lines = db_->run([] {
        std::vector<std::string> out;
        Portal first = CreatePortal("", true, true);
        // A new portal starts visible, so clearing the flag marks this one: finding it set later
        // shows that the name now belongs to a different portal.
        first->visible = false;
        {
            ReportRecorder recorder;
            CreatePortal("", true, true);
            out.push_back(std::string("unnamed replaced: ") + (GetPortalByName("")->visible ? "yes" : "no") +
                          ", warnings " + std::to_string(recorder.messages(WARNING).size()));
        }

        CreatePortal("c", false, false);
        // With both flags false a taken name is an error and the old portal stays. With only the
        // first true, as below, it is replaced with a warning.
        out.push_back(attempt([] { CreatePortal("c", false, false); }));
        {
            ReportRecorder recorder;
            CreatePortal("c", true, false);
            for (const std::string &w : recorder.messages(WARNING))
                out.push_back("WARNING " + w);
        }

        // Two names that agree in their first 63 bytes are one portal.
        std::string long63(63, 'n');
        // The 64-byte name is cut to 63 bytes when stored, and a lookup treats its argument the
        // same way, so the tails x and y lead to one entry. The 62-byte name is a different one.
        Portal p = CreatePortal((long63 + "x").c_str(), false, false);
        out.push_back("name length " + std::to_string(strlen(p->name)) + ", found by other tail: " +
                      (GetPortalByName((long63 + "y").c_str()) == p ? "yes" : "no") + ", by 62 bytes: " +
                      (GetPortalByName(long63.substr(0, 62).c_str()) == p ? "yes" : "no"));

        // Takes number 2 in advance: the first generated name gets 1, and the second has to step
        // over 2 to 3.
        CreatePortal("<unnamed portal 2>", false, false);
        out.push_back(CreateNewPortal()->name);
        out.push_back(CreateNewPortal()->name); // skips the taken 2
        out.push_back(std::string("null name: ") + (GetPortalByName(nullptr) == nullptr ? "none" : "some"));
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "unnamed replaced: yes, warnings 0",
                         "42P03 cursor \"c\" already exists / ",
                         "WARNING closing existing cursor \"c\"",
                         "name length 63, found by other tail: yes, by 62 bytes: no",
                         "<unnamed portal 1>",
                         "<unnamed portal 3>",
                         "null name: none",
                     }));
}

// Both portals that carry the hook share this counter, and it is not reset between them, so p
// brings it to 1 and f to 2.
int cleanup_calls = 0;
void counting_cleanup(Portal)
{
    cleanup_calls++;
}

TEST_F(Portals, PinningDropRulesAndTheCleanupHook)
{
    std::vector<std::string> lines = db_->run([] {
        std::vector<std::string> out;
        Portal p = CreatePortal("p", false, false);
        out.push_back(std::string("initial: status ") + std::to_string(p->status) + " strategy " +
                      std::to_string(p->strategy) + " options " + std::to_string(p->cursorOptions) +
                      (p->atStart && p->atEnd && p->visible ? " start end visible" : ""));
        // A pin is a flag and not a count: pinning twice is an error, and so is unpinning twice.
        // While pinned, the portal refuses a drop with the same message as an active one.
        PinPortal(p);
        out.push_back(attempt([p] { PinPortal(p); }));
        out.push_back(attempt([p] { PortalDrop(p, false); }));
        UnpinPortal(p);
        out.push_back(attempt([p] { UnpinPortal(p); }));

        p->status = PORTAL_ACTIVE;
        out.push_back(attempt([p] { PortalDrop(p, false); }));
        cleanup_calls = 0;
        p->cleanupHook = counting_cleanup;
        // Leaving the active state is what lets the drop below succeed. The hook runs once over
        // the two calls, not once in each.
        MarkPortalDone(p);
        out.push_back("done: status " + std::to_string(p->status));
        PortalDrop(p, false);
        out.push_back("cleanup ran " + std::to_string(cleanup_calls) + " time(s), p " + exists("p"));

        Portal f = CreatePortal("f", false, false);
        f->cleanupHook = counting_cleanup;
        // Failing the portal runs the hook at once: the count is read before anything drops f.
        MarkPortalFailed(f);
        out.push_back("failed: status " + std::to_string(f->status) + ", cleanup ran " + std::to_string(cleanup_calls));

        // The plan reference goes with the statements.
        MemoryContext plan_context = AllocSetContextCreate(TopMemoryContext, "CachedPlan", ALLOCSET_DEFAULT_SIZES);
        CachedPlan *plan = (CachedPlan *) MemoryContextAllocZero(plan_context, sizeof(CachedPlan));
        plan->context = plan_context;
        // One reference is the portal's to release. The other remains after q is dropped, so the
        // plan is still held when its count is read.
        plan->refcount = 2;
        Portal q = CreatePortal("q", false, false);
        PortalDefineQuery(q, nullptr, "SELECT 1", "SELECT", list_make1(makeNode(PlannedStmt)), plan);
        out.push_back("defined: status " + std::to_string(q->status));
        PortalDrop(q, false);
        out.push_back("after drop: plan refcount " + std::to_string(plan->refcount) + ", q " + exists("q"));
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "initial: status 0 strategy 4 options 4 start end visible",
                         "XX000 portal already pinned / ",
                         "24000 cannot drop active portal \"p\" / ",
                         "XX000 portal not pinned / ",
                         "24000 cannot drop active portal \"p\" / ",
                         "done: status 4",
                         "cleanup ran 1 time(s), p gone",
                         "failed: status 5, cleanup ran 2",
                         "defined: status 1",
                         "after drop: plan refcount 1, q gone",
                     }));
}

// Portals follow their transaction: dropped at commit unless held, failed at
// abort and gone after cleanup; savepoints hand theirs up or fail them.
TEST_F(Portals, TransactionAndSavepointEnds)
{
    std::vector<std::string> lines = db_->run([] {
        std::vector<std::string> out;
        // Makes a portal that looks started without calling PortalStart. The status is set after
        // PortalDefineQuery, which would otherwise leave it at 1, defined but not ready.
        auto ready = [](const char *name, int options) {
            Portal p = CreatePortal(name, false, false);
            PortalDefineQuery(p, nullptr, "SELECT 1", "SELECT", NIL, nullptr);
            p->cursorOptions = options;
            p->status = PORTAL_READY;
            return p;
        };

        ready("plain", CURSOR_OPT_NO_SCROLL);
        // The hold option alone does not save a portal: this one never became ready, so the commit
        // drops it just like plain.
        Portal held_defined = CreatePortal("held_not_ready", false, false);
        held_defined->cursorOptions = CURSOR_OPT_HOLD;
        // What persisting leaves of a held cursor: no transaction ties.
        Portal held = ready("held_earlier", CURSOR_OPT_HOLD);
        // With no creating subtransaction and no resource owner, the portal is passed over by the
        // commit and by the abort that follows; its status is still 2, ready, afterwards.
        held->createSubId = 0;
        held->resourceOwner = nullptr;
        CommitTransactionCommand();
        out.push_back("commit: plain " + exists("plain") + ", held not ready " + exists("held_not_ready") +
                      ", held earlier " + exists("held_earlier"));

        StartTransactionCommand();
        Portal failing = ready("failing", 0);
        AbortCurrentTransaction();
        out.push_back("abort: failing " + exists("failing") + ", held earlier " + exists("held_earlier") + " status " +
                      std::to_string(GetPortalByName("held_earlier")->status));
        (void) failing;

        StartTransactionCommand();
        BeginInternalSubTransaction("kept");
        ready("in_released", 0);
        ReleaseCurrentSubTransaction();
        BeginInternalSubTransaction("undone");
        Portal undone = ready("in_rolled_back", 0);
        (void) undone;
        RollbackAndReleaseCurrentSubTransaction();
        out.push_back("savepoints: released " + exists("in_released") + ", rolled back " + exists("in_rolled_back"));
        Portal survivor = GetPortalByName("in_released");
        // Both savepoints have ended, so the current subtransaction is the parent. An equal
        // createSubId shows that the release moved the portal there instead of leaving it the id
        // of the finished savepoint.
        out.push_back(std::string("handed to the parent: ") +
                      (survivor->createSubId == GetCurrentSubTransactionId() ? "yes" : "no"));

        ready("prepared_held", CURSOR_OPT_HOLD);
        // The argument true stands for PREPARE; a held cursor made in the transaction being
        // prepared is an error.
        out.push_back(attempt([] { PreCommit_Portals(true); }));

        PortalHashTableDeleteAll();
        out.push_back("delete all: held earlier " + exists("held_earlier") + ", released " + exists("in_released"));
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "commit: plain gone, held not ready gone, held earlier present",
                         "abort: failing gone, held earlier present status 2",
                         "savepoints: released present, rolled back gone",
                         "handed to the parent: yes",
                         "0A000 cannot PREPARE a transaction that has created a cursor WITH HOLD / ",
                         "delete all: held earlier gone, released gone",
                     }));
}

// One row per visible portal; a caller that cannot take a materialised set is refused.
TEST_F(Portals, CursorListShowsVisiblePortals)
{
    std::vector<std::string> lines = db_->run([] {
        std::vector<std::string> out;
        Portal c = CreatePortal("c1", false, false);
        PortalDefineQuery(c, nullptr, "DECLARE c1 SCROLL CURSOR FOR SELECT 1", "SELECT", NIL, nullptr);
        c->cursorOptions = CURSOR_OPT_SCROLL | CURSOR_OPT_BINARY;
        Portal unnamed = CreatePortal("", false, false);
        PortalDefineQuery(unnamed, nullptr, "SELECT 2", "SELECT", NIL, nullptr);
        unnamed->visible = false;

        // The zeroed frame has no result_info, so this call is refused before the allowed modes
        // can matter.
        FunctionCallFrame frame{};
        out.push_back(attempt([&] { qx_cursor(&frame); }));

        ExecutorState *estate = CreateExecutorState();
        ExprContext *econtext = CreateExprContext(estate);
        SetResultInfo rsinfo{};
        rsinfo.type = T_SetResultInfo;
        rsinfo.econtext = econtext;
        // Offers only one value per call, so the second refusal comes from the mode and not from a
        // missing result_info.
        rsinfo.allowedModes = SFRM_ValuePerCall;
        frame.result_info = (Node *) &rsinfo;
        out.push_back(attempt([&] { qx_cursor(&frame); }));

        rsinfo.allowedModes = SFRM_Materialize;
        qx_cursor(&frame);
        // The slot needs the row descriptor that the call has just put in setDesc, so it cannot be
        // made earlier.
        TupleTableSlot *slot = MakeSingleTupleTableSlot(rsinfo.setDesc);
        while (tuplestore_gettupleslot(rsinfo.setResult, true, false, slot)) {
            slot_getallattrs(slot);
            std::string row = text_to_cstring(DatumGetTextP(slot->tts_values[0]));
            row += " | " + std::string(text_to_cstring(DatumGetTextP(slot->tts_values[1])));
            // Columns 2 to 4 follow the cursor options: hold was not given, binary and scroll
            // were, hence f t t.
            for (int i = 2; i < 5; i++)
                row += DatumGetBool(slot->tts_values[i]) ? " t" : " f";
            // The creation time differs from run to run, so only its being set is compared.
            row += slot->tts_isnull[5] ? " no-time" : " time";
            out.push_back(row);
        }
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "0A000 set-valued function called in context that cannot accept a set / ",
                         "0A000 materialize mode required, but it is not allowed in this context / ",
                         "c1 | DECLARE c1 SCROLL CURSOR FOR SELECT 1 f t t time",
                     }));
}

} // namespace
