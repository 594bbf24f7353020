// The EXECUTE right that expression evaluation asks of the current user on
// the first call of a function and of an array coercion's element function.
#include "corvex.h"

#include "catalog/qx_oids.h"
#include "executor/executor.h"
#include "miscadmin.h"
#include "nodes/makefuncs.h"
#include "support/proc_rows.h"
#include "support/template1_checks.h"
#include "test_support.h"
#include "utils/acl.h"
#include "utils/array.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class ExecuteRight : public Template1Suite<ExecuteRight> {};

constexpr Oid kJoe = 61001, kAdder = 61010;

// A plain role joe, and adder(int4, int4) = int4pl whose list grants EXECUTE to the owner and to grantees.
void make_role_and_function(std::vector<Oid> grantees)
{
    InsertCatalogRow(AuthIdRelationId, {{"rolname", CatalogNameValue("joe")},
                                        {"rolinherit", BoolGetDatum(true)},
                                        {"rolconnlimit", Int32GetDatum(-1)}},
                     kJoe);
    grantees.insert(grantees.begin(), BOOTSTRAP_SUPERUSERID);
    Acl *acl = allocacl(int(grantees.size()));
    for (size_t i = 0; i < grantees.size(); i++)
        ACL_DAT(acl)[i] = AclItem{grantees[i], BOOTSTRAP_SUPERUSERID, ACL_EXECUTE};
    ProcRowSpec spec;
    spec.oid = kAdder;
    spec.name = "adder";
    spec.prosrc = "int4pl";
    spec.argtypes = {INT4OID, INT4OID};
    HeapTuple tup = WithCatalogColumns(FormProcTuple(spec), RelationGetDescr(CatalogRelation(ProcedureRelationId)),
                                       {{"proacl", PointerGetDatum(acl)}});
    InsertCatalogTuple(ProcedureRelationId, tup);
    CommandCounterIncrement();
}

Expr *int4_const(int v)
{
    return (Expr *) makeConst(INT4OID, -1, InvalidOid, 4, Int32GetDatum(v), false, true);
}

// Evaluates expr once as role; its int4 result or the error's SQLSTATE and message.
std::string evaluate_as(Oid role, Expr *expr)
{
    SetUserIdAndSecContext(role, 0);
    std::string out;
    auto err = catch_error([&] {
        ExprContext *econtext = CreateStandaloneExprContext();
        ExprEvalState *state = ExecInitExpr(expr, nullptr);
        bool isnull;
        Datum d = ExecEvalExpr(state, econtext, &isnull, nullptr);
        out = isnull ? "null" : std::to_string(DatumGetInt32(d));
    });
    SetUserIdAndSecContext(BOOTSTRAP_SUPERUSERID, 0);
    return err ? err->sqlstate_text() + " " + err->message : out;
}

Expr *adder_call()
{
    return (Expr *) makeFuncExpr(kAdder, INT4OID, list_make2(int4_const(1), int4_const(2)), InvalidOid, InvalidOid,
                                 COERCIONFORM_CALL);
}

TEST_F(ExecuteRight, AFunctionCallNeedsExecuteForTheCurrentUser)
{
    std::vector<std::string> lines = db_->run([] {
        make_role_and_function({});
        std::vector<std::string> out = {evaluate_as(kJoe, adder_call()),
                                        evaluate_as(BOOTSTRAP_SUPERUSERID, adder_call())};
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{"42501 permission denied for function adder", "3"}));
}

TEST_F(ExecuteRight, AGrantLetsTheRoleCall)
{
    std::vector<std::string> lines = db_->run([] {
        make_role_and_function({kJoe});
        return std::vector<std::string>{evaluate_as(kJoe, adder_call())};
    });
    EXPECT_EQ(lines, (std::vector<std::string>{"3"}));
}

TEST_F(ExecuteRight, AnArrayCoercionNeedsExecuteOnItsElementFunction)
{
    std::vector<std::string> lines = db_->run([] {
        make_role_and_function({});
        Datum elems[1] = {Int32GetDatum(5)};
        ArrayType *array = construct_array(elems, 1, INT4OID, 4, true, 'i');
        ArrayCoerceExpr *coerce = makeNode(ArrayCoerceExpr);
        coerce->arg = (Expr *) makeConst(INT4ARRAYOID, -1, InvalidOid, -1, PointerGetDatum(array), false, false);
        coerce->elemfuncid = kAdder;
        coerce->resulttype = INT4ARRAYOID;
        coerce->resulttypmod = -1;
        coerce->location = -1;
        return std::vector<std::string>{evaluate_as(kJoe, (Expr *) coerce)};
    });
    EXPECT_EQ(lines, (std::vector<std::string>{"42501 permission denied for function adder"}));
}

} // namespace
