// One fuzz step over SQL function bodies: the body becomes a LANGUAGE sql
// function returning record (so that any final row fits and a body gets as
// far as the result check) through ProcedureCreate and its validator with
// body checks on, inside a subtransaction that is always rolled back. Every
// body must be accepted or refused with a user-facing error placed inside the
// defining statement (or, relative to the body, inside the body) or carrying
// the function's context; an internal error is a finding. Runs in a template1
// backend with a transaction open. Shared by the seeded mutation tests and
// the libFuzzer target.
#pragma once

#include "corvex.h"

#include "access/xact.h"
#include "catalog/qx_oids.h"
#include "catalog/qx_proc_fn.h"
#include "mb/qx_wchar.h"
#include "miscadmin.h"
#include "tcop/pquery.h"
#include "utils/elog.h"
#include "utils/oid.h"
#include "utils/portal.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

extern bool check_function_bodies;

namespace sql_body_fuzz {

constexpr Oid SqlValidator = F_FMGR_SQL_VALIDATOR;

// What one body came to.
enum class Outcome { Skipped, Accepted, Refused };

struct StepResult {
    Outcome outcome = Outcome::Skipped;
    std::string problem; // empty when the outcome is sound
    int cursor_pos = 0;  // of the refusal, for tests that place it exactly
    int internal_pos = 0;
};

// The statement a client would have sent for body (as the error positions see it).
inline std::string defining_statement(const std::string &body, const std::vector<Oid> &argtypes)
{
    std::string args;
    for (size_t i = 0; i < argtypes.size(); i++)
        args += std::string(i > 0 ? ", " : "") + (argtypes[i] == INT4OID ? "int4" : "text");
    return "CREATE FUNCTION s.f(" + args + ") RETURNS record AS $$" + body + "$$ LANGUAGE sql";
}

// Creates s.f(argtypes) in schema nsp with body and rolls it back. argtypes holds int4 or text.
inline StepResult step(Oid nsp, std::string body, const std::vector<Oid> &argtypes)
{
    StepResult result;
    /* The scanner stops at a NUL, and the client's text is checked for its encoding before it gets here. */
    for (char &c : body)
        if (c == '\0')
            c = ' ';
    if (!qx_verifymbstr(body.c_str(), (int) body.size(), true))
        return result;
    std::string statement = defining_statement(body, argtypes);
    check_function_bodies = true;
    debug_query_string = statement.c_str();
    /* Positions are placed in the text of the portal running the statement. */
    Portal portal = CreateNewPortal();
    PortalDefineQuery(portal, nullptr, statement.c_str(), "CREATE FUNCTION", nullptr, nullptr);
    Portal savedPortal = ActivePortal;
    ActivePortal = portal;
    BeginInternalSubTransaction(nullptr);
    MemoryContext saved = CurrentMemoryContext;
    QX_TRY();
    {
        (void) ProcedureCreate("f", nsp, true, false, RECORDOID, BOOTSTRAP_SUPERUSERID, SQLlanguageId, SqlValidator,
                               body.c_str(), nullptr, false, false, false, false, false, 'v',
                               buildoidvector(argtypes.data(), (int) argtypes.size()), 0, 0, 0, nullptr, 0, 100, 0);
        result.outcome = Outcome::Accepted;
    }
    QX_CATCH();
    {
        MemoryContextSwitchTo(saved);
        ErrorData *edata = CopyErrorData();
        FlushErrorState();
        result.outcome = Outcome::Refused;
        result.cursor_pos = edata->cursor_pos;
        result.internal_pos = edata->internal_pos;
        int statementChars = qx_mbstrlen_with_len(statement.c_str(), (int) statement.size());
        int bodyChars = qx_mbstrlen_with_len(body.c_str(), (int) body.size());
        std::string &problem = result.problem;
        if (edata->sqlstate == ERRCODE_INTERNAL_ERROR)
            problem = "internal error";
        else if (edata->cursor_pos > statementChars + 1)
            problem = "cursor " + std::to_string(edata->cursor_pos) + " past the statement";
        else if (edata->internal_pos > 0 &&
                 (edata->internal_query == nullptr || body != edata->internal_query ||
                  edata->internal_pos > bodyChars + 1))
            problem = "internal position outside the body";
        else if (edata->cursor_pos == 0 && edata->internal_pos == 0 &&
                 (edata->context == nullptr || strstr(edata->context, "SQL function \"f\"") == nullptr))
            problem = "no position and no function context";
        if (!problem.empty())
            problem += std::string(": ") + (edata->message ? edata->message : "") + " [" + body + "]";
        FreeErrorData(edata);
    }
    QX_END_TRY();
    RollbackAndReleaseCurrentSubTransaction();
    ActivePortal = savedPortal;
    PortalDrop(portal, false);
    debug_query_string = nullptr;
    return result;
}

} // namespace sql_body_fuzz
