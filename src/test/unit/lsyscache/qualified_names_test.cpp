// Names of types, functions and operators as messages and the alias types
// show them: bare when the search path finds the object by that name (and,
// for functions and operators, its argument types), schema-qualified when it
// does not.
#include "corvex.h"

#include "access/xact.h"
#include "catalog/namespace.h"
#include "catalog/qx_namespace.h"
#include "catalog/qx_oids.h"
#include "catalog/qx_operator_fn.h"
#include "catalog/qx_proc_fn.h"
#include "catalog/qx_type_fn.h"
#include "support/template1_checks.h"
#include "utils/oid.h"
#include "utils/regproc.h"
#include "utils/format_type.h"
#include "utils/guc.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class QualifiedNames : public Template1Suite<QualifiedNames> {};

// An internal-language function of the schema taking one int4.
Oid make_int4_function(const char *name, Oid nsp)
{
    Oid arg = INT4OID;
    Oid oid = ProcedureCreate(name, nsp, false, false, INT4OID, BOOTSTRAP_SUPERUSERID, INTERNALlanguageId,
                              InvalidOid, "int4in", nullptr, false, false, false, false, true, 'i',
                              buildoidvector(&arg, 1), 0, 0, 0, NIL, 0, 1, 0);
    CommandCounterIncrement();
    return oid;
}

void set_path(const char *path)
{
    SetConfigOption("search_path", path, QXC_USER, GUC_SOURCE_SESSION);
}

// The three names of one state of the search path.
std::string names(Oid type, Oid func, Oid oper)
{
    return std::string(format_type_be(type)) + " | " + format_procedure(func) + " | " + format_operator(oper);
}

TEST_F(QualifiedNames, QualifiedOnlyWhereThePathDoesNotFindTheObject)
{
    std::vector<std::string> lines = db_->run([] {
        Oid hidden = NamespaceCreate("hidden", BOOTSTRAP_SUPERUSERID, false);
        CommandCounterIncrement();
        Oid type = TypeShellMake("t1", hidden, BOOTSTRAP_SUPERUSERID);
        Oid func = make_int4_function("f1", hidden);
        Oid oper = OperatorShellMake("###", hidden, INT4OID, INT4OID);
        CommandCounterIncrement();
        std::vector<std::string> out;
        set_path("public");
        out.push_back(names(type, func, oper));
        set_path("public, hidden");
        out.push_back(names(type, func, oper));
        // Built-ins are always found: qx_catalog is searched even when the path omits it.
        out.push_back(names(INT4OID, 177, 8016)); // int4pl, int4 + int4
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "hidden.t1 | hidden.f1(integer) | hidden.###(integer,integer)",
                         "t1 | f1(integer) | ###(integer,integer)",
                         "integer | int4pl(integer,integer) | +(integer,integer)",
                     }));
}

TEST_F(QualifiedNames, AnObjectHiddenByAnEarlierSchemaIsQualified)
{
    std::vector<std::string> lines = db_->run([] {
        Oid first = NamespaceCreate("first_s", BOOTSTRAP_SUPERUSERID, false);
        Oid second = NamespaceCreate("second_s", BOOTSTRAP_SUPERUSERID, false);
        CommandCounterIncrement();
        Oid t_first = TypeShellMake("t2", first, BOOTSTRAP_SUPERUSERID);
        Oid t_second = TypeShellMake("t2", second, BOOTSTRAP_SUPERUSERID);
        Oid f_first = make_int4_function("f2", first);
        Oid f_second = make_int4_function("f2", second);
        Oid o_first = OperatorShellMake("#-#", first, INT4OID, INT4OID);
        Oid o_second = OperatorShellMake("#-#", second, INT4OID, INT4OID);
        CommandCounterIncrement();
        set_path("first_s, second_s");
        return std::vector<std::string>{names(t_first, f_first, o_first), names(t_second, f_second, o_second)};
    });
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "t2 | f2(integer) | #-#(integer,integer)",
                         "second_s.t2 | second_s.f2(integer) | second_s.#-#(integer,integer)",
                     }));
}

} // namespace
