// The plan cache on template1's real catalogs: when a saved statement gets
// the generic plan or a custom one, what makes it stale, what re-analysis
// sees, and the portal strategy and primary statement it computes result
// rows with. A counting planner hook stands for the planner, so the costs
// the choice compares are the test's own.
#include "corvex.h"

#include "access/xact.h"
#include "catalog/dependency.h"
#include "catalog/heap.h"
#include "catalog/namespace.h"
#include "catalog/qx_namespace.h"
#include "catalog/qx_operator_fn.h"
#include "catalog/qx_oids.h"
#include "nodes/makefuncs.h"
#include "nodes/params.h"
#include "nodes/plannodes.h"
#include "optimizer/planner.h"
#include "parser/parser.h"
#include "support/analysis_schema.h"
#include "support/child_report.h"
#include "support/template1_backend.h"
#include "tcop/pquery.h"
#include "tcop/tcopprot.h"
#include "tcop/utility.h"
#include "utils/guc.h"
#include "utils/inval.h"
#include "utils/syscache.h"
#include "utils/memutils.h"
#include "utils/plancache.h"
#include "utils/resowner.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// What the stand-in planner was asked and what it answers.
struct HookState {
    int generic_calls = 0;
    int custom_calls = 0;
    double generic_cost = 100;
    double custom_cost = 100;
};
HookState hook;

PlannedStmt *costing_planner(Query *parse, int, ParamList bound)
{
    bool custom = bound != nullptr;
    (custom ? hook.custom_calls : hook.generic_calls)++;
    Result *plan = makeNode(Result);
    plan->plan.total_cost = custom ? hook.custom_cost : hook.generic_cost;
    plan->plan.targetlist = parse->targetList;
    PlannedStmt *stmt = makeNode(PlannedStmt);
    stmt->commandType = parse->commandType;
    stmt->canSetTag = parse->canSetTag;
    stmt->planTree = (Plan *) plan;
    stmt->rtable = parse->rtable;
    ListItem *lc;
    foreach (lc, parse->rtable) {
        RangeTblEntry *rte = (RangeTblEntry *) lfirst(lc);
        if (rte->rtekind == RE_RELATION)
            stmt->relationOids = lappend_oid(stmt->relationOids, rte->relid);
    }
    PlanInvalItem *item = makeNode(PlanInvalItem);
    item->cacheId = FUNCTION_BY_OID;
    item->hashValue = 777;
    stmt->invalItems = list_make1(item);
    return stmt;
}

void install_hook(double generic_cost, double custom_cost)
{
    hook = HookState{};
    hook.generic_cost = generic_cost;
    hook.custom_cost = custom_cost;
    planner_hook = costing_planner;
}

// A completed source for sql with parameters of the given types, saved unless told otherwise.
CachedPlanSource *prepare(const char *sql, std::vector<Oid> types = {}, int cursor_options = 0,
                          bool fixed_result = false, bool save = true)
{
    Node *raw = (Node *) linitial(qx_parse_query(sql));
    CachedPlanSource *source = CreateCachedPlan(raw, sql, "SELECT");
    List *queries = qx_analyze_and_rewrite(raw, sql, types.data(), (int) types.size());
    CompleteCachedPlan(source, queries, nullptr, types.data(), (int) types.size(), nullptr, nullptr, cursor_options,
                       fixed_result);
    if (save)
        SaveCachedPlan(source);
    return source;
}

ParamList one_int4(int32 value)
{
    ParamList params = (ParamList) palloc0(ParamListSize(1));
    params->count = 1;
    params->entries[0].value = Int32GetDatum(value);
    params->entries[0].type = INT4OID;
    params->entries[0].flags = PARAM_FLAG_CONST;
    return params;
}

// "g" for the source's generic plan, "c" for another (custom) one.
std::string use_once(CachedPlanSource *source, ParamList params)
{
    CachedPlan *plan = GetCachedPlan(source, params, false);
    std::string kind = plan == source->gplan ? "g" : "c";
    ReleaseCachedPlan(plan, false);
    return kind;
}

class PlanCache : public Template1Suite<PlanCache> {};

TEST_F(PlanCache, WithoutParametersOneGenericPlanIsBuiltAndReused)
{
    std::vector<std::string> lines = db_->run([] {
        install_hook(100, 100);
        CachedPlanSource *source = prepare("SELECT 1 AS one");
        CachedPlan *first = GetCachedPlan(source, nullptr, false);
        CachedPlan *second = GetCachedPlan(source, nullptr, false);
        std::vector<std::string> out;
        out.push_back(std::string(first == second ? "same" : "different") + " plan, generation " +
                      std::to_string(source->generation) + ", planned " + std::to_string(hook.generic_calls) +
                      " generic " + std::to_string(hook.custom_calls) + " custom, refcount " +
                      std::to_string(first->refcount));
        ReleaseCachedPlan(first, false);
        ReleaseCachedPlan(second, false);
        out.push_back("refcount after release " + std::to_string(source->gplan->refcount));
        DropCachedPlan(source);
        out.push_back(PlanCacheFirstSaved() == nullptr ? "saved list empty" : "still saved");
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{"same plan, generation 1, planned 1 generic 0 custom, refcount 3",
                                               "refcount after release 1", "saved list empty"}));
}

// Executions 1-5 plan custom; the sixth builds the generic plan and keeps it
// only while it costs less than 1.1 times the custom average.
TEST_F(PlanCache, CustomPlansFirstThenGenericWhenCheapEnough)
{
    struct Case {
        double generic_cost;
        const char *expected; // kinds of executions 1..8
    };
    const Case cases[] = {
        {109.9, "cccccggg"}, // just below 1.1 x 100
        {110.1, "cccccccc"}, // just above
        {50.0, "cccccggg"},
    };
    for (const Case &c : cases) {
        std::vector<std::string> lines = db_->run([&c] {
            install_hook(c.generic_cost, 100);
            CachedPlanSource *source = prepare("SELECT $1 + 1 AS n", {INT4OID});
            std::string kinds;
            for (int i = 0; i < 8; i++)
                kinds += use_once(source, one_int4(i));
            return std::vector<std::string>{kinds, "generic built " + std::to_string(hook.generic_calls),
                                            source->gplan != nullptr ? "generic stored" : "no generic"};
        });
        EXPECT_EQ(lines, (std::vector<std::string>{c.expected, "generic built 1", "generic stored"}))
            << "generic cost " << c.generic_cost;
    }
}

TEST_F(PlanCache, CursorOptionsForceGenericOrCustom)
{
    struct Case {
        int options;
        const char *expected;
    };
    const Case cases[] = {
        {CURSOR_OPT_GENERIC_PLAN, "ggggggg"},
        {CURSOR_OPT_CUSTOM_PLAN, "ccccccc"},
        {CURSOR_OPT_GENERIC_PLAN | CURSOR_OPT_CUSTOM_PLAN, "ggggggg"},
    };
    for (const Case &c : cases) {
        std::string kinds = db_->run1([&c] {
            install_hook(1, 1000); // generic far cheaper: only the option can force custom
            CachedPlanSource *source = prepare("SELECT $1 + 1 AS n", {INT4OID}, c.options);
            std::string out;
            for (int i = 0; i < 7; i++)
                out += use_once(source, one_int4(i));
            return out;
        });
        EXPECT_EQ(kinds, c.expected) << "options " << c.options;
    }
}

// A schema or an operator created anywhere makes every saved statement stale;
// a bare transaction-control statement has nothing to go stale.
TEST_F(PlanCache, SchemaAndOperatorCreationInvalidateEverySavedStatement)
{
    std::vector<std::string> lines = db_->run([] {
        install_hook(100, 100);
        std::vector<std::string> out;
        auto validity = [](CachedPlanSource *a, CachedPlanSource *b) {
            return std::string(CachedPlanIsValid(a) ? "valid" : "invalid") + " " +
                   (CachedPlanIsValid(b) ? "valid" : "invalid");
        };
        CachedPlanSource *select = prepare("SELECT 1 AS one");
        CachedPlanSource *rollback = prepare("ROLLBACK");
        out.push_back("prepared " + validity(select, rollback));

        NamespaceCreate("plancache_s", BOOTSTRAP_SUPERUSERID, false);
        CommandCounterIncrement();
        out.push_back("after schema " + validity(select, rollback));

        CachedPlan *plan = GetCachedPlan(select, nullptr, false);
        ReleaseCachedPlan(plan, false);
        out.push_back("revalidated " + validity(select, rollback));

        Oid nsp = get_namespace_oid("plancache_s", false);
        OperatorCreate("<<<", nsp, INT4OID, INT4OID, F_INT4LT, nullptr, nullptr, 0, 0, false, false);
        CommandCounterIncrement();
        out.push_back("after operator " + validity(select, rollback));
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{"prepared valid valid", "after schema invalid valid",
                                               "revalidated valid valid", "after operator invalid valid"}));
}

// Re-analysis resolves names with the search path saved at completion, not
// with the one in force when the statement runs again.
TEST_F(PlanCache, ReanalysisUsesTheSearchPathSavedAtCompletion)
{
    std::vector<std::string> lines = db_->run([] {
        install_hook(100, 100);
        Oid s1 = NamespaceCreate("pc_one", BOOTSTRAP_SUPERUSERID, false);
        Oid s2 = NamespaceCreate("pc_two", BOOTSTRAP_SUPERUSERID, false);
        CommandCounterIncrement();
        auto make_t = [](Oid nsp, const char *column) {
            TupleDesc desc = CreateTemplateTupleDesc(1, false);
            TupleDescInitEntry(desc, 1, column, INT4OID, -1, 0);
            Oid relid = heap_create_with_catalog("t", nsp, InvalidOid, InvalidOid, InvalidOid, InvalidOid,
                                                 BOOTSTRAP_SUPERUSERID, desc, NIL, 'r', 'p', false, false, true, 0,
                                                 COMMIT_ACTION_NONE, 0, false, true);
            CommandCounterIncrement();
            return relid;
        };
        Oid t1 = make_t(s1, "in_one");
        make_t(s2, "in_two");

        SetConfigOption("search_path", "pc_one", QXC_USER, GUC_SOURCE_SESSION);
        CachedPlanSource *source = prepare("SELECT * FROM t");
        SetConfigOption("search_path", "pc_two", QXC_USER, GUC_SOURCE_SESSION);

        ResetPlanCache();
        std::vector<std::string> out;
        out.push_back(CachedPlanIsValid(source) ? "still valid" : "invalid");
        List *tlist = CachedPlanGetTargetList(source);
        TargetEntry *tle = (TargetEntry *) linitial(tlist);
        Query *query = (Query *) linitial(source->query_list);
        RangeTblEntry *rte = (RangeTblEntry *) linitial(query->rtable);
        out.push_back(std::string(tle->resname) + (rte->relid == t1 ? " from pc_one.t" : " from elsewhere"));
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{"invalid", "in_one from pc_one.t"}));
}

// A fixed result refuses a changed row type at re-analysis; an unfixed one takes the new one.
TEST_F(PlanCache, ChangedResultTypeIsRefusedOnlyWhenFixed)
{
    for (bool fixed : {true, false}) {
        std::vector<std::string> lines = db_->run([fixed] {
            install_hook(100, 100);
            Oid relid = analysis_table("pc_rt", {{"a", INT4OID}});
            CachedPlanSource *source = prepare("SELECT * FROM pc_rt", {}, 0, fixed);
            std::vector<std::string> out;
            out.push_back("columns " + std::to_string(source->resultDesc->natts));

            ObjectAddress object{RelationRelationId, relid, 0};
            performDeletion(&object, DROP_RESTRICT, 0);
            CommandCounterIncrement();
            analysis_table("pc_rt", {{"a", INT4OID}, {"b", TEXTOID}});
            ResetPlanCache();
            out.push_back(attempt([&] { ReleaseCachedPlan(GetCachedPlan(source, nullptr, false), false); }));
            out.push_back(std::string(CachedPlanIsValid(source) ? "valid" : "invalid") + ", columns " +
                          std::to_string(source->resultDesc->natts));
            return out;
        });
        if (fixed)
            EXPECT_EQ(lines, (std::vector<std::string>{"columns 1", "0A000 cached plan must not change result type / ",
                                                       "invalid, columns 1"}));
        else
            EXPECT_EQ(lines, (std::vector<std::string>{"columns 1", "ok", "valid, columns 2"}));
    }
}

// What the generic plan itself depends on (its relations, its function items)
// makes it stale, and the next execution plans it again; unrelated changes do not.
TEST_F(PlanCache, DependenciesOfTheGenericPlanInvalidateIt)
{
    std::vector<std::string> lines = db_->run([] {
        install_hook(100, 100);
        Oid used = analysis_table("pc_used", {{"a", INT4OID}});
        Oid other = analysis_table("pc_other", {{"a", INT4OID}});
        struct Case {
            const char *name;
            std::function<void()> change;
        };
        const Case cases[] = {
            {"used relation", [used] { CacheInvalidateRelcacheByRelid(used); CommandCounterIncrement(); }},
            {"other relation", [other] { CacheInvalidateRelcacheByRelid(other); CommandCounterIncrement(); }},
            {"its function row", [] { CallSyscacheCallbacks(FUNCTION_BY_OID, 777); }},
            {"another function row", [] { CallSyscacheCallbacks(FUNCTION_BY_OID, 778); }},
            {"every function row", [] { CallSyscacheCallbacks(FUNCTION_BY_OID, 0); }},
        };
        std::vector<std::string> out;
        for (const Case &c : cases) {
            CachedPlanSource *source = prepare("SELECT a FROM pc_used");
            ReleaseCachedPlan(GetCachedPlan(source, nullptr, false), false);
            c.change();
            bool valid = source->gplan != nullptr && source->gplan->is_valid;
            ReleaseCachedPlan(GetCachedPlan(source, nullptr, false), false);
            out.push_back(std::string(c.name) + ": " + (valid ? "valid" : "stale") + ", generation " +
                          std::to_string(source->generation));
            DropCachedPlan(source);
        }
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{"used relation: stale, generation 2",
                                               "other relation: valid, generation 1",
                                               "its function row: stale, generation 2",
                                               "another function row: valid, generation 1",
                                               "every function row: stale, generation 2"}));
}

TEST_F(PlanCache, OwnerAndContextRulesOfSavedAndUnsavedSources)
{
    std::vector<std::string> lines = db_->run([] {
        install_hook(100, 100);
        std::vector<std::string> out;
        CachedPlanSource *unsaved = prepare("SELECT 1 AS one", {}, 0, false, false);
        out.push_back(attempt([&] { GetCachedPlan(unsaved, nullptr, true); }));
        MemoryContext other = AllocSetContextCreate(CurrentMemoryContext, "other", ALLOCSET_DEFAULT_SIZES);
        out.push_back(attempt([&] { CachedPlanSetParentContext(unsaved, other); }));
        out.push_back(MemoryContextGetParent(unsaved->context) == other ? "moved" : "not moved");

        CachedPlanSource *saved = prepare("SELECT 1 AS one");
        out.push_back(attempt([&] { CachedPlanSetParentContext(saved, other); }));
        CachedPlan *plan = GetCachedPlan(saved, nullptr, true);
        out.push_back("owner reference " + std::to_string(plan->refcount));
        ReleaseCachedPlan(plan, true);
        out.push_back("released " + std::to_string(plan->refcount));
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "XX000 cannot apply ResourceOwner to non-saved cached plan / ", "ok", "moved",
                         "XX000 cannot move a saved cached plan to another context / ", "owner reference 2",
                         "released 1"}));
}

// The copy is complete, unsaved, has no generic plan and its own query list.
TEST_F(PlanCache, CopyIsAnUnsavedCompleteSourceWithItsOwnQueries)
{
    std::string line = db_->run1([] {
        install_hook(100, 100);
        CachedPlanSource *source = prepare("SELECT $1 + 1 AS n", {INT4OID});
        ReleaseCachedPlan(GetCachedPlan(source, nullptr, false), false);
        CachedPlanSource *copy = CopyCachedPlan(source);
        bool own_queries = copy->query_list != source->query_list && equal(copy->query_list, source->query_list);
        return std::string(copy->is_saved ? "saved" : "unsaved") + (copy->is_complete ? " complete" : "") +
               (copy->gplan == nullptr ? " no-generic" : " generic") + (own_queries ? " own-queries" : "") +
               " params " + std::to_string(copy->num_params) + " cost " + std::to_string((int) copy->generic_cost);
    });
    EXPECT_EQ(line, "unsaved complete no-generic own-queries params 1 cost 100");
}

// Portal strategy and primary statement of analysed lists, and the queries
// utility statements carry, as the cache computes result rows with them.
TEST_F(PlanCache, PortalStrategyPrimaryStatementAndContainedQuery)
{
    std::vector<std::string> lines = db_->run([] {
        analysis_table("ps_t", {{"a", INT4OID}});
        struct Case {
            const char *sql;
        };
        const Case cases[] = {
            {"SELECT a FROM ps_t"},
            {"INSERT INTO ps_t VALUES (1) RETURNING a"},
            {"INSERT INTO ps_t VALUES (1)"},
            {"SHOW work_mem"},
            {"EXPLAIN SELECT 1"},
            {"BEGIN"},
            {"EXPLAIN CREATE TABLE ps_x AS SELECT 2 AS two"},
            {"CREATE TABLE ps_y AS SELECT 3 AS three"},
        };
        std::vector<std::string> out;
        for (const Case &c : cases) {
            Node *raw = (Node *) linitial(qx_parse_query(c.sql));
            List *queries = qx_analyze_and_rewrite(raw, c.sql, nullptr, 0);
            Node *primary = PortalListGetPrimaryStmt(queries);
            std::string contained = "-";
            Query *q = (Query *) linitial(queries);
            if (q->commandType == CommandType::Utility) {
                Query *inner = UtilityContainsQuery(q->utilityStmt);
                contained = inner == nullptr ? "none" : ((TargetEntry *) linitial(inner->targetList))->resname;
            }
            out.push_back(std::string(c.sql) + ": " + std::to_string(ChoosePortalStrategy(queries)) +
                          (primary != nullptr ? " primary" : " no-primary") + " " + contained);
        }
        out.push_back("empty: " + std::to_string(ChoosePortalStrategy(NIL)));
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "SELECT a FROM ps_t: 0 primary -",
                         "INSERT INTO ps_t VALUES (1) RETURNING a: 1 primary -",
                         "INSERT INTO ps_t VALUES (1): 4 primary -",
                         "SHOW work_mem: 3 primary none",
                         "EXPLAIN SELECT 1: 3 primary ?column?",
                         "BEGIN: 4 primary none",
                         "EXPLAIN CREATE TABLE ps_x AS SELECT 2 AS two: 3 primary two",
                         "CREATE TABLE ps_y AS SELECT 3 AS three: 4 primary three",
                         "empty: 4",
                     }));
}

} // namespace
