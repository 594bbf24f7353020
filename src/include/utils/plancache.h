/*
 * The plan cache: statements parsed once and run many times (prepared
 * statements, server programming interface and procedural-language
 * queries). Each source keeps its raw tree and its analysed queries with
 * their dependencies, and hands out generic or custom plans, re-analysing
 * and re-planning after catalog changes have made what it holds stale.
 */
#pragma once

#include "c.h"

#include "nodes/params.h"
#include "nodes/list.h"
#include "utils/palloc.h"

struct Node;
struct tupleDesc;
struct OverrideSearchPath;

struct CachedPlan;

/* One cached statement. Lives in its own "CachedPlanSource" context. */
struct CachedPlanSource {
    Node *raw_parse_tree;        /* owned copy of the raw statement */
    const char *query_string;    /* owned copy of the text */
    const char *commandTag;      /* constant string, not copied; may be null */
    Oid *param_types;            /* null when there are no parameters */
    int num_params;
    ParserSetupHook parserSetup; /* alternative to fixed parameter types */
    void *parserSetupArg;
    int cursor_options;
    bool fixed_result;           /* the row type must never change */
    tupleDesc *resultDesc;       /* null when the statement returns no rows */
    OverrideSearchPath *search_path; /* captured at completion */
    MemoryContext context;       /* the source's own context */
    List *query_list;            /* analysed and rewritten queries, or NIL while invalid */
    List *relationOids;          /* relations query_list depends on */
    List *invalItems;            /* other dependencies (PlanInvalItem) */
    MemoryContext query_context; /* "CachedPlanQuery" holding the three above, or null */
    CachedPlan *gplan;           /* the generic plan, or null */
    bool is_complete;
    bool is_saved;
    bool is_valid;
    int generation;              /* plans built from this source so far */
    CachedPlanSource *next_saved;
    double generic_cost;         /* -1 while unknown */
    double total_custom_cost;
    int num_custom_plans;        /* stops at the largest int */
};

/* One list of planned statements, shared by reference count. */
struct CachedPlan {
    List *stmt_list;      /* PlannedStmts and bare utility statements */
    bool is_saved;        /* lives under the cache memory context */
    bool is_valid;
    TransactionId saved_xmin; /* TransactionXmin of a transient plan, else invalid */
    int generation;       /* of its source at creation */
    int refcount;
    MemoryContext context;
};

/* Registers the cache's invalidation callbacks (at backend start). */
void InitPlanCache();
/* Marks every saved source that holds planned queries invalid, with its generic plan. */
void ResetPlanCache();

CachedPlanSource *CreateCachedPlan(Node *raw_parse_tree, const char *query_string, const char *commandTag);
void CompleteCachedPlan(CachedPlanSource *plansource, List *querytree_list, MemoryContext querytree_context,
                        Oid *param_types, int num_params, ParserSetupHook parserSetup, void *parserSetupArg,
                        int cursor_options, bool fixed_result);
void SaveCachedPlan(CachedPlanSource *plansource);
void DropCachedPlan(CachedPlanSource *plansource);
void CachedPlanSetParentContext(CachedPlanSource *plansource, MemoryContext newcontext);
CachedPlanSource *CopyCachedPlan(CachedPlanSource *plansource);
bool CachedPlanIsValid(CachedPlanSource *plansource);
/* The target list of the primary statement (revalidated first), or NIL when it returns no rows. */
List *CachedPlanGetTargetList(CachedPlanSource *plansource);

/* A plan for one execution with one reference added for the caller (in the current owner when asked). */
CachedPlan *GetCachedPlan(CachedPlanSource *plansource, ParamList boundParams, bool useResOwner);
/* Drops one reference to plan; with useResOwner, the current owner forgets it. */
void ReleaseCachedPlan(CachedPlan *plan, bool useResOwner);

/* The head of the saved sources (for tests and DISCARD). */
CachedPlanSource *PlanCacheFirstSaved();
