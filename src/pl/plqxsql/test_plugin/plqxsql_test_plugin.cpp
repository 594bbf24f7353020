// A PL/qxSQL plug-in for the language's regression tests: counts the calls
// of each entry of the plug-in interface and remembers the last statement,
// reported by plqxsql_test_plugin_counts() and zeroed by
// plqxsql_test_plugin_reset(). plqxsql_test_plugin_throw_raises(true) makes
// every RAISE of the session's calls throw its error, also where a block of
// the call would have it back by return, so that a test can run the same
// caught errors both ways and compare them. plqxsql_test_plugin_typed_shortcuts(false)
// sends the session's conditions and FOR loop bounds through the cast look-up
// even where they already have the type wanted.
#include "corvex.h"

#include "plqxsql.h"

#include "fmgr.h"
#include "utils/dfmgr.h"
#include "utils/varlena.h"

#include <cstdio>

QX_MODULE_MAGIC;

namespace {

struct Counts {
    long setup, beg, end, stmt_beg, stmt_end;
    int last_line;
    const char *last_kind;
};
Counts counts;
bool throw_raises = false;

void on_setup(PlExecState *, PlFunction *)
{
    counts.setup++;
}

void on_beg(PlExecState *, PlFunction *)
{
    counts.beg++;
}

void on_end(PlExecState *, PlFunction *)
{
    counts.end++;
}

void on_stmt_beg(PlExecState *estate, PlStmt *stmt)
{
    counts.stmt_beg++;
    /* with no block of the call to return to, the RAISE throws */
    if (throw_raises && stmt->kind == PlStmtKind::Raise)
        estate->catch_point = nullptr;
}

void on_stmt_end(PlExecState *, PlStmt *stmt)
{
    counts.stmt_end++;
    counts.last_line = stmt->lineno;
    counts.last_kind = plqx_stmt_typename(stmt);
}

PLqxSQL_plugin plugin_table = {on_setup, on_beg, on_end, on_stmt_beg, on_stmt_end};

} // namespace

extern "C" void _QX_init()
{
    auto **var = reinterpret_cast<PLqxSQL_plugin **>(find_rendezvous_variable("PLqxSQL_plugin"));
    *var = &plugin_table;
}

extern "C" Datum plqxsql_test_plugin_counts(QX_FUNCTION_ARGS);
extern "C" Datum plqxsql_test_plugin_reset(QX_FUNCTION_ARGS);
extern "C" Datum plqxsql_test_plugin_throw_raises(QX_FUNCTION_ARGS);
extern "C" Datum plqxsql_test_plugin_typed_shortcuts(QX_FUNCTION_ARGS);

QX_FUNCTION_INFO_V1(plqxsql_test_plugin_counts);
Datum plqxsql_test_plugin_counts(QX_FUNCTION_ARGS)
{
    (void) fcinfo;
    char buf[256];
    snprintf(buf, sizeof(buf), "setup=%ld begin=%ld end=%ld stmt_begin=%ld stmt_end=%ld last=%s@%d", counts.setup,
             counts.beg, counts.end, counts.stmt_beg, counts.stmt_end,
             counts.last_kind != nullptr ? counts.last_kind : "-", counts.last_line);
    return PointerGetDatum(cstring_to_text(buf));
}

QX_FUNCTION_INFO_V1(plqxsql_test_plugin_reset);
Datum plqxsql_test_plugin_reset(QX_FUNCTION_ARGS)
{
    (void) fcinfo;
    counts = Counts{};
    QX_RETURN_VOID();
}

QX_FUNCTION_INFO_V1(plqxsql_test_plugin_throw_raises);
Datum plqxsql_test_plugin_throw_raises(QX_FUNCTION_ARGS)
{
    throw_raises = QX_GETARG_BOOL(0);
    QX_RETURN_VOID();
}

QX_FUNCTION_INFO_V1(plqxsql_test_plugin_typed_shortcuts);
Datum plqxsql_test_plugin_typed_shortcuts(QX_FUNCTION_ARGS)
{
    /* looked up, not linked: the module loads before the language in some sessions */
    auto *shortcuts = static_cast<bool *>(load_external_function("$libdir/plqxsql", "plqx_typed_shortcuts", true, nullptr));
    *shortcuts = QX_GETARG_BOOL(0);
    QX_RETURN_VOID();
}
