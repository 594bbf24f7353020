/*
 * The function's body block, as the statements (pl_exec) and the calls that
 * run a body (pl_call) share it. exec_top_block is inlined into each call
 * entry, so that an error raised in the body and caught by a caller's block
 * crosses no frame of its own; what it runs of a block is defined here too,
 * with internal linkage as the rest of the executor's own routines, so that
 * each of these files compiles alone and, built as one unit, the executor
 * is compiled as before.
 */
#pragma once

#include "pl_exec.h"

#include "utils/memutils.h"
#include "utils/varlena.h"

#include <cstring>

namespace plqx __attribute__((visibility("hidden"))) {

/* One statement: the plug-in's hooks around the call of its kind's function (pl_exec). */
Rc exec_stmt(PlExecState *estate, PlStmt *s);
/* A block with handlers, in a frame of its own (pl_exec): see exec_block_body. */
[[gnu::noinline]] Rc exec_handler_block_body(PlExecState *estate, PlStmtBlock *s);

[[maybe_unused]] static Rc exec_stmts(PlExecState *estate, List *stmts)
{
    ListItem *lc;
    foreach (lc, stmts) {
        Rc rc = exec_stmt(estate, static_cast<PlStmt *>(lfirst(lc)));
        if (rc != Rc::Ok)
            return rc;
    }
    return Rc::Ok;
}

[[maybe_unused]] static void init_block_vars_in(PlExecState *estate, PlStmtBlock *block)
{
    for (int i = 0; i < block->n_initvars; i++) {
        PlDatum *d = datum(estate, block->initvarnos[i]);
        estate->err_lineno = d->lineno;
        if (d->kind == PlDatumKind::Var) {
            if (d->cursor_query != nullptr) {
                /* a bound cursor's portal is named after the variable */
                MemoryContext old = MemoryContextSwitchTo(estate->stmt_cxt);
                Datum v = PointerGetDatum(cstring_to_text(d->refname));
                MemoryContextSwitchTo(old);
                store_var(estate, d, v, false);
                continue;
            }
            if (d->default_val == nullptr) {
                if (d->notnull)
                    ereport(ERROR, (errcode(ERRCODE_NULL_VALUE_NOT_ALLOWED),
                                    errmsg("variable \"%s\" declared NOT NULL cannot default to NULL", d->refname)));
                store_var(estate, d, 0, true);
                continue;
            }
        } else if (d->kind == PlDatumKind::Rec) {
            replace_rec_value(d, 0, true);
            if (d->default_val == nullptr)
                continue;
        } else {
            continue;
        }
        auto [v, isnull, type, typmod] = eval_expr(estate, d->default_val);
        assign_value(estate, d->dno, v, isnull, type, typmod);
        MemoryContextReset(estate->stmt_cxt);
    }
}

/* The block's variables set to their defaults; an error names the declaration's line. */
[[maybe_unused]] static void init_block_vars(PlExecState *estate, PlStmtBlock *block)
{
    if (block->n_initvars == 0)
        return;
    const char *save_text = estate->err_text;
    estate->err_text = "during statement block local variable initialization";
    init_block_vars_in(estate, block);
    estate->err_text = save_text;
    estate->err_lineno = 0;
}

/* An EXIT of the block's own label ends there. */
static inline Rc block_outcome(PlExecState *estate, PlStmtBlock *s, Rc rc)
{
    if (rc == Rc::Exit && estate->exitlabel != nullptr && s->label != nullptr &&
        strcmp(estate->exitlabel, s->label) == 0) {
        estate->exitlabel = nullptr;
        rc = Rc::Ok;
    }
    return rc;
}

/*
 * The two kinds of block run in frames of their own, chosen where the block
 * is entered: a block without handlers then has no landing pad for an error
 * crossing its frame to look up, and one with handlers no extra call.
 */
[[maybe_unused]] static Rc exec_plain_block_body(PlExecState *estate, PlStmtBlock *s)
{
    return block_outcome(estate, s, exec_stmts(estate, s->body));
}

/* A block's statements, under its handlers if it has any. */
__attribute__((always_inline)) static inline Rc exec_block_body(PlExecState *estate, PlStmtBlock *s)
{
    return s->handlers != NIL ? exec_handler_block_body(estate, s) : exec_plain_block_body(estate, s);
}

/* The function's body block: its variables set, FOUND false, its statements run. */
[[gnu::always_inline]] inline Rc exec_top_block(PlExecState *estate)
{
    PlStmtBlock *top = estate->func->action;
    estate->err_stmt = top;
    init_block_vars(estate, top);
    estate->err_text = nullptr;
    estate->err_stmt = nullptr;
    set_found(estate, false);
    return exec_block_body(estate, top);
}

} // namespace plqx
