/*
 * Functions, casts and DO: CREATE FUNCTION and ALTER FUNCTION with rename,
 * owner and schema changes, the removal of a function's rows, the opaque
 * repairs, CREATE CAST with the cast lookup and removal, and DO.
 */
#include "corvex.h"

#include "access/heapam.h"
#include "access/genam.h"
#include "catalog/qx_columns.h"
#include "catalog/catalog_rows.h"
#include "catalog/dependency.h"
#include "catalog/indexing.h"
#include "catalog/namespace.h"
#include "catalog/objectaccess.h"
#include "catalog/qx_oids.h"
#include "catalog/qx_proc_fn.h"
#include "catalog/qx_type_fn.h"
#include "commands/defrem.h"
#include "commands/proclang.h"
#include "fmgr.h"
#include "miscadmin.h"
#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "nodes/value.h"
#include "optimizer/var.h"
#include "parser/parse_coerce.h"
#include "parser/parse_collate.h"
#include "parser/parse_expr.h"
#include "parser/parse_func.h"
#include "parser/parse_node.h"
#include "parser/parse_type.h"
#include "port/strcase.h"
#include "utils/acl.h"
#include "utils/array.h"
#include "utils/format_type.h"
#include "utils/guc.h"
#include "utils/lsyscache.h"
#include "utils/name.h"
#include "utils/oid.h"
#include "utils/rel.h"
#include "utils/syscache.h"
#include "utils/varlena.h"

#include <cmath>

namespace {


/* provolatile codes. */
constexpr char PROVOLATILE_IMMUTABLE = 'i';
constexpr char PROVOLATILE_STABLE = 's';
constexpr char PROVOLATILE_VOLATILE = 'v';

/* The attributes CREATE and ALTER FUNCTION share, each as the option that gave it. */
struct CommonAttributes {
    // A null pointer means the option was not given. CREATE FUNCTION then keeps its default and
    // ALTER FUNCTION leaves the column alone, and take_option uses the same null to tell a first
    // occurrence from a repeated one.
    DefElem *volatility = nullptr;
    DefElem *strict = nullptr;
    DefElem *security = nullptr;
    DefElem *leakproof = nullptr;
    List *set_items = NIL; /* VariableSetStmt, in order */
    DefElem *cost = nullptr;
    DefElem *rows = nullptr;
};

/* What the SQL-style and WITH options of CREATE FUNCTION say. */
struct FunctionAttributes {
    // String nodes. interpret_AS_clause reads the first and, for language C, the second as well.
    List *as = NIL;
    char *language = nullptr;
    bool window = false;
    bool strict = false;
    bool security_definer = false;
    bool leakproof = false;
    char volatility = PROVOLATILE_VOLATILE;
    ArrayType *proconfig = nullptr;
    // -1 marks an estimate that was not given. positive_estimate refuses anything that is not
    // above zero, so a negative number cannot come from the statement, and CreateFunction can test
    // for < 0 to fill in the default.
    float4 procost = -1;
    float4 prorows = -1;
};

// Maps the keyword to the one-letter code kept in provolatile. The comparison is exact and
// case-sensitive. Any other word ends in elog(ERROR), which does not return, so no return value is
// needed after it.
char interpret_func_volatility(DefElem *def)
{
    const char *str = strVal(def->arg);
    if (strcmp(str, "immutable") == 0)
        return PROVOLATILE_IMMUTABLE;
    if (strcmp(str, "stable") == 0)
        return PROVOLATILE_STABLE;
    if (strcmp(str, "volatile") == 0)
        return PROVOLATILE_VOLATILE;
    elog(ERROR, "invalid volatility \"%s\"", str);
}

/* Takes defel into *slot when it is the option of that name; each such option may be given once. */
bool take_option(const char *routine, DefElem *defel, const char *name, DefElem **slot)
{
    // A name that does not match leaves the slot alone and returns false, so callers can chain
    // calls with || and stop at the option that matches.
    if (strcmp(defel->defname, name) != 0)
        return false;
    // A filled slot means the option came earlier in the same statement. Two COST clauses, for
    // example, fill common.cost on the first and raise the conflict error on the second instead of
    // letting the last one win.
    if (*slot != nullptr)
        errorConflictingOptions(routine);
    *slot = defel;
    return true;
}

/* Reads one of the attributes CREATE and ALTER FUNCTION share; false when defel is not one of them. */
bool compute_common_attribute(DefElem *defel, CommonAttributes *common)
{
    if (strcmp(defel->defname, "set") == 0) {
        /* SET may be given any number of times; the items apply in order. */
        common->set_items = lappend(common->set_items, defel->arg);
        return true;
    }
    // The chain stops at the first match, so one call fills at most one slot. When no name fits
    // the result is false, which both callers turn into the "not recognized" error.
    return take_option(QX_FUNCNAME_MACRO, defel, "volatility", &common->volatility) ||
           take_option(QX_FUNCNAME_MACRO, defel, "strict", &common->strict) ||
           take_option(QX_FUNCNAME_MACRO, defel, "security", &common->security) ||
           take_option(QX_FUNCNAME_MACRO, defel, "leakproof", &common->leakproof) ||
           take_option(QX_FUNCNAME_MACRO, defel, "cost", &common->cost) ||
           take_option(QX_FUNCNAME_MACRO, defel, "rows", &common->rows);
}

/* COST or ROWS, which must be above zero. */
float4 positive_estimate(const char *routine, DefElem *def, const char *message)
{
    double value = defGetNumeric(def);
    // Written as a negated > rather than as <= so that NaN, for which every ordered comparison is
    // false, is refused along with zero and negative numbers.
    if (!(value > 0))
        ereport_as(routine, ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("%s", message)));
    return float4(value);
}

/* The configuration array after the SET items; null for no entries. */
ArrayType *update_proconfig_value(ArrayType *a, List *set_items)
{
    ListItem *l;
    foreach (l, set_items) {
        auto *sstmt = (VariableSetStmt *) lfirst(l);
        // RESET ALL drops everything gathered so far, including the entries the array had on
        // entry, yet later items still apply: SET a, RESET ALL, SET b leaves only b.
        if (sstmt->kind == VAR_RESET_ALL) {
            a = nullptr;
            continue;
        }
        char *valuestr = ExtractSetVariableArgs(sstmt);
        // A null value string means the item clears the setting, so its entry is taken out of the
        // array. Otherwise the entry is added under the setting's name. The result replaces a, so
        // the next item builds on it.
        a = valuestr != nullptr ? GUCArrayAdd(a, sstmt->name, valuestr) : GUCArrayDelete(a, sstmt->name);
    }
    return a;
}

// Sorts the options into slots first and interprets them afterwards, so apart from the SET items
// the order in which they were written does not matter. AS and LANGUAGE are required; any other
// attribute that was not given keeps the default set in FunctionAttributes.
void compute_attributes_sql_style(List *options, FunctionAttributes *attrs)
{
    DefElem *as_item = nullptr, *language_item = nullptr, *window_item = nullptr;
    CommonAttributes common;

    ListItem *option;
    foreach (option, options) {
        auto *defel = (DefElem *) lfirst(option);
        // The three options that only CREATE FUNCTION has are tried first, then the ones it shares
        // with ALTER FUNCTION. Each option is consumed by the first test that accepts it.
        if (!take_option(QX_FUNCNAME_MACRO, defel, "as", &as_item) &&
            !take_option(QX_FUNCNAME_MACRO, defel, "language", &language_item) &&
            !take_option(QX_FUNCNAME_MACRO, defel, "window", &window_item) && !compute_common_attribute(defel, &common))
            elog(ERROR, "option \"%s\" not recognized", defel->defname);
    }

    if (as_item == nullptr)
        ereport(ERROR, (errcode(ERRCODE_INVALID_FUNCTION_DEFINITION), errmsg("no function body specified")));
    attrs->as = (List *) as_item->arg;
    if (language_item == nullptr)
        ereport(ERROR, (errcode(ERRCODE_INVALID_FUNCTION_DEFINITION), errmsg("no language specified")));
    attrs->language = strVal(language_item->arg);

    // Flag options carry an Integer node, and a zero is the negated form. A given option can
    // therefore still mean false, which differs from the option being absent.
    if (window_item != nullptr)
        attrs->window = intVal(window_item->arg) != 0;
    if (common.volatility != nullptr)
        attrs->volatility = interpret_func_volatility(common.volatility);
    if (common.strict != nullptr)
        attrs->strict = intVal(common.strict->arg) != 0;
    if (common.security != nullptr)
        attrs->security_definer = intVal(common.security->arg) != 0;
    if (common.leakproof != nullptr)
        attrs->leakproof = intVal(common.leakproof->arg) != 0;
    // Starts from no array, so a reset item has nothing to remove here, and proconfig stays null
    // when no setting remains.
    attrs->proconfig = update_proconfig_value(nullptr, common.set_items);
    if (common.cost != nullptr)
        attrs->procost = positive_estimate(QX_FUNCNAME_MACRO, common.cost, "COST must be positive");
    if (common.rows != nullptr)
        attrs->prorows = positive_estimate(QX_FUNCNAME_MACRO, common.rows, "ROWS must be positive");
}

/* The old-style WITH options, read after the SQL-style ones and overriding them. */
void compute_attributes_with_style(List *parameters, FunctionAttributes *attrs)
{
    ListItem *pl;
    foreach (pl, parameters) {
        auto *param = (DefElem *) lfirst(pl);
        // Names are compared without regard to case, unlike the exact match in take_option.
        // Repeating isstrict is no error either: the last one wins.
        if (qx_strcasecmp(param->defname, "isstrict") == 0) {
            attrs->strict = defGetBoolean(param);
        } else if (qx_strcasecmp(param->defname, "iscachable") == 0) {
            // A false iscachable changes nothing. It does not turn an IMMUTABLE given among the
            // SQL-style options back into volatile; only a true value touches the volatility.
            if (defGetBoolean(param))
                attrs->volatility = PROVOLATILE_IMMUTABLE;
        } else {
            // An unknown WITH option is only a warning, so the function is still created, whereas
            // an unknown SQL-style option is an error.
            ereport(WARNING, (errcode(ERRCODE_SYNTAX_ERROR),
                              errmsg("unrecognized function attribute \"%s\" ignored", param->defname)));
        }
    }
}

/* What the parameter list gives ProcedureCreate. */
struct ParameterList {
    oidvector *types = nullptr;  /* the inputs */
    Datum allTypes = Datum(0);   /* oid[] of every parameter, or 0 */
    Datum modes = Datum(0);      /* "char"[], or 0 */
    Datum names = Datum(0);      /* text[], or 0 */
    List *defaults = NIL;        /* analysed expressions */
    // The result type the output parameters call for: InvalidOid when there are none, the
    // parameter's own type when there is one, and record when there are two or more.
    Oid requiredResultType = InvalidOid;
};

// INOUT passes both this test and is_output_mode, so examine_parameter_list counts such a
// parameter on both sides: it goes into the input types and also shapes the result type.
bool is_input_mode(FunctionArgMode mode)
{
    return mode == FUNC_PARAM_IN || mode == FUNC_PARAM_INOUT || mode == FUNC_PARAM_VARIADIC;
}

// TABLE columns count as outputs, so two of them call for the result type record just as two OUT
// parameters do.
bool is_output_mode(FunctionArgMode mode)
{
    return mode == FUNC_PARAM_OUT || mode == FUNC_PARAM_INOUT || mode == FUNC_PARAM_TABLE;
}

/* A parameter default: analysed, coerced to the parameter's type and refused when it reads more than constants. */
Node *cook_parameter_default(const char *routine, Node *raw, Oid toid, const char *queryString)
{
    // The parse state is fresh and has no range table. Anything found in the range table after the
    // analysis, or any Var left in the expression, must therefore come from the default itself.
    ParseState *pstate = make_parsestate(nullptr);
    pstate->sourceText = queryString;
    Node *def = transformExpr(pstate, raw);
    // Coercion has to come before the collations are assigned, because it can wrap the expression
    // in further nodes that need a collation too.
    def = coerce_to_specific_type(pstate, def, toid, "DEFAULT");
    assign_expr_collations(pstate, def);
    // The range table and the flags tested below are filled in while transformExpr walks the raw
    // tree, so these checks can only be made once the analysis is done, and before the parse state
    // is freed.
    if (list_length(pstate->rangeTable) != 0 || contain_var_clause(def))
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_INVALID_COLUMN_REFERENCE),
                    errmsg("cannot use table references in parameter default value")));
    if (pstate->hasSubLinks)
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("cannot use subquery in parameter default value")));
    if (pstate->hasAggregates)
        ereport_as(
            routine, ERROR,
            (errcode(ERRCODE_GROUPING_ERROR), errmsg("cannot use aggregate function in parameter default value")));
    if (pstate->hasWindowFunctions)
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_WINDOWING_ERROR), errmsg("cannot use window function in parameter default value")));
    free_parsestate(pstate);
    return def;
}

// One pass fills allTypes, modes and names in step, indexed by i, while inTypes is packed with its
// own counter. For (IN a integer, OUT b text, IN c boolean) inTypes holds integer and boolean, the
// other arrays have three entries each, and the required result type is text.
ParameterList examine_parameter_list(List *parameters, Oid languageOid, const char *queryString)
{
    int count = list_length(parameters);
    // The extra element means that a function without parameters still asks for one element
    // instead of zero bytes.
    Oid *inTypes = (Oid *) palloc0((count + 1) * sizeof(Oid));
    Datum *allTypes = (Datum *) palloc0((count + 1) * sizeof(Datum));
    Datum *modes = (Datum *) palloc0((count + 1) * sizeof(Datum));
    Datum *names = (Datum *) palloc0((count + 1) * sizeof(Datum));
    ParameterList result;
    int inCount = 0, outCount = 0, varCount = 0;
    bool haveNames = false, haveDefaults = false;
    int i = 0;

    ListItem *x;
    foreach (x, parameters) {
        auto *fp = (FunctionParameter *) lfirst(x);
        TypeName *t = fp->arg_type;

        Type typtup = LookupTypeName(nullptr, t, nullptr);
        if (typtup == nullptr)
            ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
                            errmsg("type %s does not exist", TypeNameToString(t))));
        // The OID is read before the cache reference is given back; the tuple must not be touched
        // after the release.
        Oid toid = typeTypeId(typtup);
        ReleaseSysCache(typtup);
        // A shell type has a name but no definition yet. SQL functions refuse it, while other
        // languages get a notice and go on, which allows a type's support functions to be declared
        // before the type itself is complete.
        if (!get_typisdefined(toid)) {
            if (languageOid == SQLlanguageId)
                ereport(ERROR, (errcode(ERRCODE_INVALID_FUNCTION_DEFINITION),
                                errmsg("SQL function cannot accept shell type %s", TypeNameToString(t))));
            ereport(NOTICE, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
                             errmsg("argument type %s is only a shell", TypeNameToString(t))));
        }
        AclResult aclresult = qx_type_aclcheck(toid, GetUserId(), ACL_USAGE);
        if (aclresult != ACLCHECK_OK)
            aclcheck_error_type(aclresult, toid);
        // A set can only be a result, so SETOF is refused on every parameter, output ones
        // included.
        if (t->setof)
            ereport(ERROR, (errcode(ERRCODE_INVALID_FUNCTION_DEFINITION),
                            errmsg("functions cannot accept set arguments")));

        if (is_input_mode(fp->mode)) {
            // varCount is read before the current parameter is added to it further down, so the
            // VARIADIC parameter itself passes and any input after it fails, a second VARIADIC
            // included. OUT and TABLE parameters may still follow.
            if (varCount > 0)
                ereport(ERROR, (errcode(ERRCODE_INVALID_FUNCTION_DEFINITION),
                                errmsg("VARIADIC parameter must be the last input parameter")));
            inTypes[inCount++] = toid;
        }
        if (is_output_mode(fp->mode)) {
            // Only the first output's type is remembered. If more outputs turn up, the code after
            // the loop replaces it with record.
            if (outCount == 0)
                result.requiredResultType = toid;
            outCount++;
        }
        if (fp->mode == FUNC_PARAM_VARIADIC) {
            varCount++;
            // The pseudo-types "any" and anyarray are accepted by their OIDs. Every other type
            // must have an element type, so VARIADIC integer[] passes and VARIADIC integer fails.
            if (toid != ANYARRAYOID && toid != ANYOID && !OidIsValid(get_element_type(toid)))
                ereport(ERROR, (errcode(ERRCODE_INVALID_FUNCTION_DEFINITION),
                                errmsg("VARIADIC parameter must be an array")));
        }

        // Types and modes are recorded for every parameter, although they are used only when an
        // output or VARIADIC parameter exists, which is not known until the whole list has been
        // read.
        allTypes[i] = ObjectIdGetDatum(toid);
        modes[i] = CharGetDatum(char(fp->mode));

        if (fp->name != nullptr && fp->name[0] != '\0') {
            /* An input-only and an output-only parameter may share a name; INOUT clashes with both. */
            ListItem *px;
            foreach (px, parameters) {
                auto *prevfp = (FunctionParameter *) lfirst(px);
                // Only parameters before this one are compared, so each pair is looked at once.
                // (IN x, OUT x) passes, while (IN x, IN x) and (INOUT x, OUT x) are refused.
                if (prevfp == fp)
                    break;
                if ((fp->mode == FUNC_PARAM_IN || fp->mode == FUNC_PARAM_VARIADIC) &&
                    (prevfp->mode == FUNC_PARAM_OUT || prevfp->mode == FUNC_PARAM_TABLE))
                    continue;
                if ((prevfp->mode == FUNC_PARAM_IN || prevfp->mode == FUNC_PARAM_VARIADIC) &&
                    (fp->mode == FUNC_PARAM_OUT || fp->mode == FUNC_PARAM_TABLE))
                    continue;
                if (prevfp->name != nullptr && prevfp->name[0] != '\0' && strcmp(prevfp->name, fp->name) == 0)
                    ereport(ERROR, (errcode(ERRCODE_INVALID_FUNCTION_DEFINITION),
                                    errmsg("parameter name \"%s\" used more than once", fp->name)));
            }
            haveNames = true;
        }
        /* An unnamed parameter has the empty name, kept only when another one is named. */
        names[i] = PointerGetDatum(cstring_to_text(fp->name != nullptr ? fp->name : ""));

        if (fp->default_expr != nullptr) {
            if (!is_input_mode(fp->mode))
                ereport(ERROR, (errcode(ERRCODE_INVALID_FUNCTION_DEFINITION),
                                errmsg("only input parameters can have default values")));
            // Defaults are collected in parameter order. Since an input after a defaulted one must
            // have a default too, the entries belong to the last inputs: for (a, b DEFAULT 1, c
            // DEFAULT 2) the list has two entries, for b and c.
            result.defaults = lappend(result.defaults,
                                      cook_parameter_default(QX_FUNCNAME_MACRO, fp->default_expr, toid, queryString));
            // From here on each input without a default is refused. Output parameters in between
            // are let through, since they cannot have a default at all.
            haveDefaults = true;
        } else if (is_input_mode(fp->mode) && haveDefaults) {
            ereport(ERROR, (errcode(ERRCODE_INVALID_FUNCTION_DEFINITION),
                            errmsg("input parameters after one with a default value must also have defaults")));
        }
        i++;
    }

    // Only the inputs go into this vector. Together with the name and the schema it is the key by
    // which a function is looked up, so two functions cannot differ in their OUT parameters alone.
    result.types = buildoidvector(inTypes, inCount);
    // With plain IN parameters the input vector says everything, and both arrays stay 0. VARIADIC
    // needs them even without outputs, because only the mode tells it from an ordinary array
    // parameter.
    if (outCount > 0 || varCount > 0) {
        result.allTypes = PointerGetDatum(construct_array(allTypes, count, OIDOID, sizeof(Oid), true, 'i'));
        result.modes = PointerGetDatum(construct_array(modes, count, CHAROID, 1, true, 'c'));
        if (outCount > 1)
            result.requiredResultType = RECORDOID;
    }
    // One named parameter is enough to store the array, with empty strings for the others, so
    // positions still line up with the parameters.
    if (haveNames)
        result.names = PointerGetDatum(construct_array(names, count, TEXTOID, -1, false, 'i'));
    return result;
}

/* The result type; a type not yet defined becomes a shell for languages internal and C. */
Oid compute_return_type(TypeName *returnType, Oid languageOid, bool *returnsSet)
{
    Oid rettype;
    // A type that is not found is no error yet; that depends on the language, which the else
    // branch looks at.
    Type typtup = LookupTypeName(nullptr, returnType, nullptr);
    if (typtup != nullptr) {
        rettype = typeTypeId(typtup);
        ReleaseSysCache(typtup);
        if (!get_typisdefined(rettype)) {
            if (languageOid == SQLlanguageId)
                ereport(ERROR, (errcode(ERRCODE_INVALID_FUNCTION_DEFINITION),
                                errmsg("SQL function cannot return shell type %s", TypeNameToString(returnType))));
            ereport(NOTICE, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
                             errmsg("return type %s is only a shell", TypeNameToString(returnType))));
        }
    } else {
        char *typnam = TypeNameToString(returnType);
        // A type's input function returns the type, while the type's definition names that
        // function, so one of them has to come first. Letting internal and C functions create a
        // shell breaks the circle; for other languages the missing type is an error.
        if (languageOid != INTERNALlanguageId && languageOid != ClanguageId)
            ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT), errmsg("type \"%s\" does not exist", typnam)));
        // The shell is made from a name, a schema and an owner only, so a modifier in the RETURNS
        // clause would have nowhere to go.
        if (returnType->typmods != NIL)
            ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
                            errmsg("type modifier cannot be specified for shell type \"%s\"", typnam)));
        ereport(NOTICE, (errcode(ERRCODE_UNDEFINED_OBJECT), errmsg("type \"%s\" is not yet defined", typnam),
                         errdetail("Creating a shell type definition.")));
        char *typname;
        // Sets typname to the bare name as well as returning the schema. Making the shell is a
        // creation of its own, so it needs the CREATE right on that schema, which may differ from
        // the function's schema.
        Oid namespaceId = QualifiedNameGetCreationNamespace(returnType->names, &typname);
        AclResult aclresult = qx_namespace_aclcheck(namespaceId, GetUserId(), ACL_CREATE);
        if (aclresult != ACLCHECK_OK)
            aclcheck_error(aclresult, ACL_KIND_NAMESPACE, get_namespace_name(namespaceId));
        rettype = TypeShellMake(typname, namespaceId, GetUserId());
        Assert(OidIsValid(rettype));
    }
    // Applies to an existing type and to a new shell alike. The SETOF mark is handed back
    // separately and is not part of the type OID.
    AclResult aclresult = qx_type_aclcheck(rettype, GetUserId(), ACL_USAGE);
    if (aclresult != ACLCHECK_OK)
        aclcheck_error_type(aclresult, rettype);
    *returnsSet = returnType->setof;
    return rettype;
}

/* The AS items: object file and link symbol for C, the source for every other language. */
void interpret_AS_clause(Oid languageOid, const char *languageName, const char *funcname, List *as,
                         char **prosrc_str_p, char **probin_str_p)
{
    Assert(as != NIL);
    if (languageOid == ClanguageId) {
        *probin_str_p = strVal(linitial(as));
        // With the object file alone, or with "-" as the second item, the link symbol is the SQL
        // name of the function: a function f declared with one AS item is looked for under the
        // symbol f.
        if (list_length(as) == 1) {
            *prosrc_str_p = pstrdup(funcname);
        } else {
            *prosrc_str_p = strVal(lsecond(as));
            if (strcmp(*prosrc_str_p, "-") == 0)
                *prosrc_str_p = pstrdup(funcname);
        }
        return;
    }
    *prosrc_str_p = strVal(linitial(as));
    *probin_str_p = nullptr;
    if (list_length(as) != 1)
        ereport(ERROR, (errcode(ERRCODE_INVALID_FUNCTION_DEFINITION),
                        errmsg("only one AS item needed for language \"%s\"", languageName)));
    // An empty body for language internal means that the built-in function has the same name as
    // the SQL function being created.
    if (languageOid == INTERNALlanguageId && (*prosrc_str_p)[0] == '\0')
        *prosrc_str_p = pstrdup(funcname);
}

/* The language by name, with the template hint of CREATE FUNCTION and DO when it is missing. */
HeapTuple language_by_name_or_error(const char *routine, const char *language)
{
    // The tuple is returned with its cache reference held. Callers read the columns they need and
    // must then call ReleaseSysCache.
    HeapTuple languageTuple = SearchSysCache1(LANGUAGE_BY_NAME, CStringGetDatum(language));
    if (languageTuple == nullptr) {
        // The hint is given only when a template for the language exists, since CREATE LANGUAGE
        // would not help with an arbitrary misspelled name.
        if (PLTemplateExists(language))
            ereport_as(routine, ERROR,
                       (errcode(ERRCODE_UNDEFINED_OBJECT), errmsg("language \"%s\" does not exist", language),
                        errhint("Use CREATE LANGUAGE to load the language into the database.")));
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_UNDEFINED_OBJECT), errmsg("language \"%s\" does not exist", language)));
    }
    return languageTuple;
}

/* A trusted language needs USAGE; an untrusted one runs code with the server's rights, so only a superuser. */
void check_language_use(Oid languageOid, bool trusted, const char *language)
{
    if (trusted) {
        AclResult aclresult = qx_language_aclcheck(languageOid, GetUserId(), ACL_USAGE);
        if (aclresult != ACLCHECK_OK)
            aclcheck_error(aclresult, ACL_KIND_LANGUAGE, language);
    } else if (!superuser()) {
        // USAGE is not consulted for an untrusted language, so a grant does not open it to
        // ordinary users. The error raised is the same kind as for a missing privilege.
        aclcheck_error(ACLCHECK_NO_PRIV, ACL_KIND_LANGUAGE, language);
    }
}

/* A modifiable copy of the function's row; the internal error when it is gone. */
HeapTuple function_row_copy(Oid funcOid, const char *routine = __builtin_FUNCTION())
{
    // The copy belongs to the caller, who frees it with heap_freetuple; no cache reference stays
    // behind. The default for routine is evaluated at the call site, so an error names the calling
    // function and not this helper.
    HeapTuple tup = SearchSysCacheCopy1(FUNCTION_BY_OID, ObjectIdGetDatum(funcOid));
    if (tup == nullptr)
        elog_as(routine, ERROR, "cache lookup failed for function %u", funcOid);
    return tup;
}

// Reads one column and converts it with the matching getter, for example DatumGetInt16 for
// pronargs. It is meant for columns that are never null: proconfig can be null, which is why
// AlterFunction reads that one with heap_getattr directly.
template <typename T> T proc_column(HeapTuple tup, Relation rel, int attnum, T (*get)(Datum))
{
    bool isnull;
    Datum d = heap_getattr(tup, attnum, RelationGetDescr(rel), &isnull);
    Assert(!isnull);
    return get(d);
}

/* Refuses an aggregate where a plain function is meant, with the hint of the aggregate form. */
void refuse_aggregate(const char *routine, HeapTuple tup, Relation rel, const char *name, const char *hint)
{
    // Aggregates have a row in qx_proc as well, marked by proisagg, so a lookup by name and
    // argument types can land on one.
    if (!proc_column<bool>(tup, rel, Anum_qx_proc_proisagg, DatumGetBool))
        return;
    if (hint != nullptr)
        ereport_as(
            routine, ERROR,
            (errcode(ERRCODE_WRONG_OBJECT_TYPE), errmsg("\"%s\" is an aggregate function", name), errhint("%s", hint)));
    ereport_as(routine, ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE), errmsg("\"%s\" is an aggregate function", name)));
}

// Takes the name list as the user wrote it, so the error shows that spelling, schema included if
// one was given. On failure it does not return.
void require_function_owner(Oid funcOid, List *name)
{
    if (!qx_proc_ownercheck(funcOid, GetUserId()))
        aclcheck_error(ACLCHECK_NOT_OWNER, ACL_KIND_PROC, NameListToString(name));
}

/* Writes the opaque repair into one column of the row (by the index of an argument when argIndex >= 0). */
void replace_opaque(Oid funcOid, int argIndex, Oid newType, const char *routine = __builtin_FUNCTION())
{
    Relation rel = heap_open(ProcedureRelationId, RowExclusiveLock);
    HeapTuple tup = function_row_copy(funcOid, routine);
    if (argIndex < 0) {
        // Only a column that still says OPAQUE may be repaired. A second repair of the same
        // function finds the new type there and raises this error instead of overwriting it.
        if (proc_column<Oid>(tup, rel, Anum_qx_proc_prorettype, DatumGetObjectId) != OPAQUEOID)
            elog_as(routine, ERROR, "function %u doesn't return OPAQUE", funcOid);
        CatalogUpdateColumns(rel, tup, {{Anum_qx_proc_prorettype, ObjectIdGetDatum(newType), false}});
    } else {
        int nargs = proc_column<int16>(tup, rel, Anum_qx_proc_pronargs, DatumGetInt16);
        bool isnull;
        auto *argtypes =
            (oidvector *) DatumGetPointer(heap_getattr(tup, Anum_qx_proc_proargtypes, RelationGetDescr(rel), &isnull));
        // argIndex counts from zero, so an index equal to nargs is already past the end. The range
        // test must stand first, because || then skips the read of values[argIndex].
        if (argIndex >= nargs || argtypes->values[argIndex] != OPAQUEOID)
            elog_as(routine, ERROR, "function %u doesn't take OPAQUE", funcOid);
        // argtypes points into the row itself, so the change is made in a new vector and the old
        // row stays as it was until the update is written.
        oidvector *changed = buildoidvector(argtypes->values, nargs);
        changed->values[argIndex] = newType;
        CatalogUpdateColumns(rel, tup, {{Anum_qx_proc_proargtypes, PointerGetDatum(changed), false}});
    }
    heap_freetuple(tup);
    heap_close(rel, RowExclusiveLock);
}

} // namespace

// Works from the statement towards one call of ProcedureCreate. The language is resolved early
// because its OID decides how shell types, the AS items and the default cost are handled. The
// function's own row is not written until every check here has passed, though compute_return_type
// may have created a shell type by then.
void CreateFunction(CreateFunctionStmt *stmt, const char *queryString)
{
    char *funcname;
    // Returns the schema and sets funcname to the name without its qualification; the later steps
    // use that bare name.
    Oid namespaceId = QualifiedNameGetCreationNamespace(stmt->funcname, &funcname);
    AclResult aclresult = qx_namespace_aclcheck(namespaceId, GetUserId(), ACL_CREATE);
    if (aclresult != ACLCHECK_OK)
        aclcheck_error(aclresult, ACL_KIND_NAMESPACE, get_namespace_name(namespaceId));

    FunctionAttributes attrs;
    compute_attributes_sql_style(stmt->options, &attrs);

    HeapTuple languageTuple = language_by_name_or_error(QX_FUNCNAME_MACRO, attrs.language);
    Oid languageOid = HeapTupleGetOid(languageTuple);
    bool isnull;
    bool trusted =
        DatumGetBool(SysCacheGetAttr(LANGUAGE_BY_NAME, languageTuple, Anum_qx_language_lanpltrusted, &isnull));
    Oid languageValidator =
        DatumGetObjectId(SysCacheGetAttr(LANGUAGE_BY_NAME, languageTuple, Anum_qx_language_lanvalidator, &isnull));
    ReleaseSysCache(languageTuple);
    check_language_use(languageOid, trusted, attrs.language);

    // A leakproof function may be run on rows before a security-barrier view has filtered them, so
    // a false promise could reveal hidden data. AlterFunction keeps the same rule.
    if (attrs.leakproof && !superuser())
        ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                        errmsg("only superuser can define a leakproof function")));

    ParameterList params = examine_parameter_list(stmt->parameters, languageOid, queryString);

    bool returnsSet = false;
    Oid prorettype;
    if (stmt->return_type != nullptr) {
        prorettype = compute_return_type(stmt->return_type, languageOid, &returnsSet);
        // With output parameters RETURNS may be left out, but if it is there it must agree: one
        // OUT integer requires integer, and two outputs require record. SETOF is not part of the
        // comparison, so RETURNS SETOF record fits two outputs as well.
        if (OidIsValid(params.requiredResultType) && prorettype != params.requiredResultType)
            ereport(ERROR, (errcode(ERRCODE_INVALID_FUNCTION_DEFINITION),
                            errmsg("function result type must be %s because of OUT parameters",
                                   format_type_be(params.requiredResultType))));
    } else if (OidIsValid(params.requiredResultType)) {
        prorettype = params.requiredResultType;
    } else {
        ereport(ERROR, (errcode(ERRCODE_INVALID_FUNCTION_DEFINITION),
                        errmsg("function result type must be specified")));
    }

    // Has to run after the SQL-style options, because it overwrites what they set: STRICT together
    // with isstrict = false gives a function that is not strict.
    compute_attributes_with_style(stmt->with_options, &attrs);

    char *prosrc_str, *probin_str;
    interpret_AS_clause(languageOid, attrs.language, funcname, attrs.as, &prosrc_str, &probin_str);

    // A cost that was not given becomes 1 for internal and C functions and 100 for every other
    // language.
    if (attrs.procost < 0)
        attrs.procost = (languageOid == INTERNALlanguageId || languageOid == ClanguageId) ? 1 : 100;
    // The negative marker separates a missing ROWS from a given one. Missing, it becomes 1000 for
    // a set and 0 otherwise; given, it is an error unless the function returns a set.
    if (attrs.prorows < 0)
        attrs.prorows = returnsSet ? 1000 : 0;
    else if (!returnsSet)
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                        errmsg("ROWS is not applicable when function does not return a set")));

    (void) ProcedureCreate(funcname, namespaceId, stmt->replace, returnsSet, prorettype, GetUserId(), languageOid,
                           languageValidator, prosrc_str, probin_str, false, attrs.window,
                           attrs.security_definer, attrs.leakproof, attrs.strict, attrs.volatility, params.types,
                           params.allTypes, params.modes, params.names, params.defaults,
                           PointerGetDatum(attrs.proconfig), attrs.procost, attrs.prorows);
}

void RemoveFunctionById(Oid funcOid)
{
    /*
     * Deletes the row the cache finds by the function's OID, reading proisagg
     * first when asked; a missing row is the internal error "<missing> <OID>".
     */
    auto delete_row = [funcOid](Oid catalog, int cacheId, const char *missing, bool *isagg) {
        // Serves both catalogs: the cache and the relation must belong together, and the cache
        // must be keyed by the function's OID, as both caches used below are.
        Relation relation = heap_open(catalog, RowExclusiveLock);
        HeapTuple tup = SearchSysCache1(cacheId, ObjectIdGetDatum(funcOid));
        if (tup == nullptr)
            elog_as("RemoveFunctionById", ERROR, "%s %u", missing, funcOid);
        bool isnull;
        // proisagg has to be read here, while the row is still held. The call for qx_aggregate
        // passes null, since this attribute number belongs to qx_proc.
        if (isagg != nullptr)
            *isagg = DatumGetBool(SysCacheGetAttr(cacheId, tup, Anum_qx_proc_proisagg, &isnull));
        // The delete goes by the row's physical position, t_self, which lies in the cached tuple,
        // so the reference is released only afterwards.
        simple_heap_delete(relation, &tup->t_self);
        ReleaseSysCache(tup);
        heap_close(relation, RowExclusiveLock);
    };
    bool isagg = false;
    delete_row(ProcedureRelationId, FUNCTION_BY_OID, "cache lookup failed for function", &isagg);
    /* An aggregate's own row goes with it. */
    if (isagg)
        delete_row(AggregateRelationId, AGGREGATE_BY_FUNCTION,
                   "cache lookup failed for qx_aggregate tuple for function", nullptr);
}

// Every requested change is collected first and written by a single update, so an error in any
// option leaves the row as it was, and several options together produce one new row version.
void AlterFunction(AlterFunctionStmt *stmt)
{
    Relation rel = heap_open(ProcedureRelationId, RowExclusiveLock);
    Oid funcOid = LookupFuncNameTypeNames(stmt->func->funcname, stmt->func->funcargs, false);
    HeapTuple tup = function_row_copy(funcOid);
    // Ownership is tested before the aggregate check here, while RenameFunction does it the other
    // way round. A user who does not own an aggregate therefore gets a different error from the
    // two commands.
    require_function_owner(funcOid, stmt->func->funcname);
    refuse_aggregate(QX_FUNCNAME_MACRO, tup, rel, NameListToString(stmt->func->funcname), nullptr);

    CommonAttributes common;
    ListItem *l;
    foreach (l, stmt->actions) {
        auto *defel = (DefElem *) lfirst(l);
        if (!compute_common_attribute(defel, &common))
            elog(ERROR, "option \"%s\" not recognized", defel->defname);
    }

    std::vector<CatalogColumnValue> changes;
    if (common.volatility != nullptr)
        changes.push_back(
            {Anum_qx_proc_provolatile, CharGetDatum(interpret_func_volatility(common.volatility)), false});
    if (common.strict != nullptr)
        changes.push_back({Anum_qx_proc_proisstrict, BoolGetDatum(intVal(common.strict->arg) != 0), false});
    if (common.security != nullptr)
        changes.push_back({Anum_qx_proc_prosecdef, BoolGetDatum(intVal(common.security->arg) != 0), false});
    if (common.leakproof != nullptr) {
        bool leakproof = intVal(common.leakproof->arg) != 0;
        // Only setting the mark takes a superuser; the owner may remove it with NOT LEAKPROOF.
        if (leakproof && !superuser())
            ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                            errmsg("only superuser can define a leakproof function")));
        changes.push_back({Anum_qx_proc_proleakproof, BoolGetDatum(leakproof), false});
    }
    if (common.cost != nullptr)
        changes.push_back({Anum_qx_proc_procost,
                           Float4GetDatum(positive_estimate(QX_FUNCNAME_MACRO, common.cost, "COST must be positive")),
                           false});
    if (common.rows != nullptr) {
        float4 rows = positive_estimate(QX_FUNCNAME_MACRO, common.rows, "ROWS must be positive");
        // Whether the function returns a set is read from the stored row, since ALTER FUNCTION has
        // no option that changes it.
        if (!proc_column<bool>(tup, rel, Anum_qx_proc_proretset, DatumGetBool))
            ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                            errmsg("ROWS is not applicable when function does not return a set")));
        changes.push_back({Anum_qx_proc_prorows, Float4GetDatum(rows), false});
    }
    if (common.set_items != NIL) {
        bool isnull;
        // A null column means that the function has no settings. The SET and RESET items are
        // applied on top of the stored entries, so settings the statement does not mention are
        // kept.
        Datum old = heap_getattr(tup, Anum_qx_proc_proconfig, RelationGetDescr(rel), &isnull);
        ArrayType *a = isnull ? nullptr : DatumGetArrayTypeP(old);
        a = update_proconfig_value(a, common.set_items);
        // When no entry is left, as after RESET ALL, the column is set to null rather than to an
        // empty array.
        changes.push_back({Anum_qx_proc_proconfig, PointerGetDatum(a), a == nullptr});
    }
    if (!changes.empty())
        CatalogUpdateColumns(rel, tup, changes);
    heap_freetuple(tup);
    // Closing with NoLock keeps the RowExclusiveLock until the transaction ends.
    heap_close(rel, NoLock);
}

void RenameFunction(List *name, List *argtypes, const char *newname)
{
    Relation rel = heap_open(ProcedureRelationId, RowExclusiveLock);
    Oid procOid = LookupFuncNameTypeNames(name, argtypes, false);
    HeapTuple tup = function_row_copy(procOid);
    refuse_aggregate(QX_FUNCNAME_MACRO, tup, rel, NameListToString(name),
                     "Use ALTER AGGREGATE to rename aggregate functions.");
    // The schema does not change in a rename, so it is taken from the row. It serves the duplicate
    // test, the privilege check and the messages.
    Oid namespaceOid = proc_column<Oid>(tup, rel, Anum_qx_proc_pronamespace, DatumGetObjectId);

    bool isnull;
    auto *args =
        (oidvector *) DatumGetPointer(heap_getattr(tup, Anum_qx_proc_proargtypes, RelationGetDescr(rel), &isnull));
    int nargs = proc_column<int16>(tup, rel, Anum_qx_proc_pronargs, DatumGetInt16);
    // Name, argument types and schema must be unique together. Testing this first gives a message
    // with the full signature instead of a bare index violation. Renaming a function to the name
    // it already has finds its own row and fails here too.
    if (SearchSysCacheExists3(FUNCTION_BY_NAME_ARGS_NAMESPACE, CStringGetDatum(newname), PointerGetDatum(args),
                              ObjectIdGetDatum(namespaceOid)))
        ereport(ERROR, (errcode(ERRCODE_DUPLICATE_FUNCTION),
                        errmsg("function %s already exists in schema \"%s\"",
                               funcname_signature_string(newname, nargs, NIL, args->values),
                               get_namespace_name(namespaceOid))));

    require_function_owner(procOid, name);
    // Being the owner is not enough: a rename puts a new name into the schema, so it needs the
    // same CREATE right as creating a function there.
    AclResult aclresult = qx_namespace_aclcheck(namespaceOid, GetUserId(), ACL_CREATE);
    if (aclresult != ACLCHECK_OK)
        aclcheck_error(aclresult, ACL_KIND_NAMESPACE, get_namespace_name(namespaceOid));

    NameData newName;
    // The column is a fixed-size name, so the string is copied into a NameData. The Datum only
    // points to it, and the local variable must stay in scope until the update is done.
    namestrcpy(&newName, newname);
    CatalogUpdateColumns(rel, tup, {{Anum_qx_proc_proname, NameGetDatum(&newName), false}});
    heap_freetuple(tup);
    heap_close(rel, NoLock);
}

namespace {

void AlterFunctionOwner_internal(Relation rel, HeapTuple tup, Oid newOwnerId)
{
    Oid procOid = HeapTupleGetOid(tup);
    Oid ownerId = proc_column<Oid>(tup, rel, Anum_qx_proc_proowner, DatumGetObjectId);
    // Stands before the permission checks, so naming the present owner succeeds for any caller and
    // writes nothing.
    if (ownerId == newOwnerId)
        return;
    // A superuser skips all three conditions. Anyone else must own the function and be a member of
    // the new owner's role, and the new owner must have CREATE on the schema. That last test is
    // made for newOwnerId, not for the caller, so a function cannot be given to a role that could
    // not have created it there.
    if (!superuser()) {
        if (!qx_proc_ownercheck(procOid, GetUserId()))
            aclcheck_error(ACLCHECK_NOT_OWNER, ACL_KIND_PROC,
                           get_func_name(procOid));
        check_is_member_of_role(GetUserId(), newOwnerId);
        Oid namespaceOid = proc_column<Oid>(tup, rel, Anum_qx_proc_pronamespace, DatumGetObjectId);
        AclResult aclresult = qx_namespace_aclcheck(namespaceOid, newOwnerId, ACL_CREATE);
        if (aclresult != ACLCHECK_OK)
            aclcheck_error(aclresult, ACL_KIND_NAMESPACE, get_namespace_name(namespaceOid));
    }
    // The ACL column goes along with the owner column because the grants in it name the owner as
    // grantor.
    CatalogChangeOwner(rel, tup, Anum_qx_proc_proowner, Anum_qx_proc_proacl, newOwnerId);
}

} // namespace

void AlterFunctionOwner(List *name, List *argtypes, Oid newOwnerId)
{
    Relation rel = heap_open(ProcedureRelationId, RowExclusiveLock);
    Oid procOid = LookupFuncNameTypeNames(name, argtypes, false);
    HeapTuple tup = function_row_copy(procOid);
    refuse_aggregate(QX_FUNCNAME_MACRO, tup, rel, NameListToString(name),
                     "Use ALTER AGGREGATE to change owner of aggregate functions.");
    AlterFunctionOwner_internal(rel, tup, newOwnerId);
    heap_freetuple(tup);
    heap_close(rel, NoLock);
}

// Unlike AlterFunctionOwner it does not refuse aggregates, so an aggregate's owner can be changed
// by OID through here. The permission checks are the same, since both go through
// AlterFunctionOwner_internal.
void AlterFunctionOwner_oid(Oid procOid, Oid newOwnerId)
{
    Relation rel = heap_open(ProcedureRelationId, RowExclusiveLock);
    HeapTuple tup = function_row_copy(procOid);
    AlterFunctionOwner_internal(rel, tup, newOwnerId);
    heap_freetuple(tup);
    heap_close(rel, NoLock);
}

void AlterFunctionNamespace(List *name, List *argtypes, bool isagg, const char *newschema)
{
    // The flag only chooses the lookup. From the OID on, aggregates and plain functions take the
    // same path.
    Oid procOid = isagg ? LookupAggNameTypeNames(name, argtypes, false)
                        : LookupFuncNameTypeNames(name, argtypes, false);
    Oid nspOid = LookupCreationNamespace(newschema);
    (void) AlterFunctionNamespace_oid(procOid, nspOid);
}

// Returns the schema the function was in before. Being given OIDs, it makes no privilege check on
// the new schema itself; the ownership check is done here for every caller.
Oid AlterFunctionNamespace_oid(Oid procOid, Oid nspOid)
{
    Relation rel = heap_open(ProcedureRelationId, RowExclusiveLock);
    HeapTuple tup = function_row_copy(procOid);
    bool isnull;
    // Points into tup, as args does further down, so the tuple may be freed only after the last
    // message that uses the name.
    const char *procname =
        NameStr(*DatumGetName(heap_getattr(tup, Anum_qx_proc_proname, RelationGetDescr(rel), &isnull)));
    if (!qx_proc_ownercheck(procOid, GetUserId()))
        aclcheck_error(ACLCHECK_NOT_OWNER, ACL_KIND_PROC, procname);
    Oid oldNspOid = proc_column<Oid>(tup, rel, Anum_qx_proc_pronamespace, DatumGetObjectId);
    CheckSetNamespace(oldNspOid, nspOid, ProcedureRelationId, procOid);

    Datum args = heap_getattr(tup, Anum_qx_proc_proargtypes, RelationGetDescr(rel), &isnull);
    // The same uniqueness test as in RenameFunction, but with the old name and the new schema.
    if (SearchSysCacheExists3(FUNCTION_BY_NAME_ARGS_NAMESPACE, CStringGetDatum(procname), args,
                              ObjectIdGetDatum(nspOid)))
        ereport(ERROR, (errcode(ERRCODE_DUPLICATE_FUNCTION),
                        errmsg("function \"%s\" already exists in schema \"%s\"", procname,
                               get_namespace_name(nspOid))));

    CatalogUpdateColumns(rel, tup, {{Anum_qx_proc_pronamespace, ObjectIdGetDatum(nspOid), false}});
    // A function has exactly one dependency on its schema, and it must follow the row; otherwise
    // dropping the old schema would still reach the function. Any other count means the catalogs
    // disagree, and the error also undoes the update above.
    if (changeDependencyFor(ProcedureRelationId, procOid, NamespaceRelationId, oldNspOid, nspOid) != 1)
        elog(ERROR, "failed to change schema dependency for function \"%s\"", procname);
    heap_freetuple(tup);
    heap_close(rel, RowExclusiveLock);
    return oldNspOid;
}

void SetFunctionReturnType(Oid funcOid, Oid newRetType)
{
    replace_opaque(funcOid, -1, newRetType);
}

void SetFunctionArgType(Oid funcOid, int argIndex, Oid newArgType)
{
    // Negative indexes must be stopped here, because replace_opaque takes them as the sign to
    // change the result type.
    if (argIndex < 0)
        elog(ERROR, "function %u doesn't take OPAQUE", funcOid);
    replace_opaque(funcOid, argIndex, newArgType);
}

/* ---- casts ---- */

Oid get_cast_oid(Oid sourcetypeid, Oid targettypeid, bool missing_ok)
{
    // The pair is ordered: a cast from A to B says nothing about B to A. With missing_ok the
    // caller gets InvalidOid for a cast that does not exist and has to test for it.
    Oid oid = GetSysCacheOid2(CAST_BY_SOURCE_TARGET, ObjectIdGetDatum(sourcetypeid), ObjectIdGetDatum(targettypeid));
    if (!OidIsValid(oid) && !missing_ok)
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT), errmsg("cast from type %s to type %s does not exist",
                                                                  format_type_be(sourcetypeid),
                                                                  format_type_be(targettypeid))));
    return oid;
}

namespace {

[[noreturn]] void cast_definition_error(const char *routine, const char *message)
{
    ereport_as(routine, ERROR, (errcode(ERRCODE_INVALID_OBJECT_DEFINITION), errmsg("%s", message)));
}

/* WITH FUNCTION: the function's shape must fit the cast (CreateCast's checks and errors). */
Oid check_cast_function(FuncWithArgs *func, Oid sourcetypeid, Oid targettypeid, int *nargs)
{
    // Besides the OID, the argument count is handed back through nargs, because CreateCast needs
    // it to decide whether a cast from a type to itself is allowed.
    Oid funcid = LookupFuncNameTypeNames(func->funcname, func->funcargs, false);
    HeapTuple tuple = SearchSysCache1(FUNCTION_BY_OID, ObjectIdGetDatum(funcid));
    if (tuple == nullptr)
        elog_as("CreateCast", ERROR, "cache lookup failed for function %u", funcid);
    bool isnull;
    *nargs = DatumGetInt16(SysCacheGetAttr(FUNCTION_BY_OID, tuple, Anum_qx_proc_pronargs, &isnull));
    auto *argtypes =
        (oidvector *) DatumGetPointer(SysCacheGetAttr(FUNCTION_BY_OID, tuple, Anum_qx_proc_proargtypes, &isnull));
    Oid rettype = DatumGetObjectId(SysCacheGetAttr(FUNCTION_BY_OID, tuple, Anum_qx_proc_prorettype, &isnull));
    bool isagg = DatumGetBool(SysCacheGetAttr(FUNCTION_BY_OID, tuple, Anum_qx_proc_proisagg, &isnull));
    bool iswindow = DatumGetBool(SysCacheGetAttr(FUNCTION_BY_OID, tuple, Anum_qx_proc_proiswindow, &isnull));
    bool retset = DatumGetBool(SysCacheGetAttr(FUNCTION_BY_OID, tuple, Anum_qx_proc_proretset, &isnull));
    // This must come first: values[0] is read next, and the tests of the second and third argument
    // rely on the count as well.
    if (*nargs < 1 || *nargs > 3)
        cast_definition_error("CreateCast", "cast function must take one to three arguments");
    // The direction matters. The source must fit the function's argument here, and below the
    // function's result must fit the target. A varchar source can thus use a function that takes
    // text.
    if (!IsBinaryCoercible(sourcetypeid, argtypes->values[0]))
        cast_definition_error("CreateCast",
                              "argument of cast function must match or be binary-coercible from source data type");
    // The optional second argument receives the target's type modifier and the third tells whether
    // the cast is explicit, hence integer and boolean.
    if (*nargs > 1 && argtypes->values[1] != INT4OID)
        cast_definition_error("CreateCast", "second argument of cast function must be type integer");
    if (*nargs > 2 && argtypes->values[2] != BOOLOID)
        cast_definition_error("CreateCast", "third argument of cast function must be type boolean");
    if (!IsBinaryCoercible(rettype, targettypeid))
        cast_definition_error(
            "CreateCast", "return data type of cast function must match or be binary-coercible to target data type");
    if (isagg)
        cast_definition_error("CreateCast", "cast function must not be an aggregate function");
    if (iswindow)
        cast_definition_error("CreateCast", "cast function must not be a window function");
    if (retset)
        cast_definition_error("CreateCast", "cast function must not return a set");
    // Held until now because argtypes points into the cached row.
    ReleaseSysCache(tuple);
    return funcid;
}

/* WITHOUT FUNCTION: the two types must share one physical form. */
void check_binary_compatible(const char *routine, Oid sourcetypeid, char sourcetyptype, Oid targettypeid,
                             char targettyptype)
{
    // Such a cast hands the same bytes to another type without any conversion, so a badly chosen
    // pair could make the server misread values. Owning the types is not enough for that.
    if (!superuser())
        ereport_as(
            routine, ERROR,
            (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE), errmsg("must be superuser to create a cast WITHOUT FUNCTION")));
    int16 typ1len, typ2len;
    bool typ1byval, typ2byval;
    char typ1align, typ2align;
    get_typlenbyvalalign(sourcetypeid, &typ1len, &typ1byval, &typ1align);
    get_typlenbyvalalign(targettypeid, &typ2len, &typ2byval, &typ2align);
    // Equal length, passing and alignment are necessary but prove little, so the kinds of type
    // tested below are refused even when all three agree.
    if (typ1len != typ2len || typ1byval != typ2byval || typ1align != typ2align)
        cast_definition_error(routine, "source and target data types are not physically compatible");
    // Composite and array values carry type OIDs inside them, and enum values are the OIDs of
    // their own type's labels. The same bytes under another type would still refer to the old one.
    if (sourcetyptype == TYPTYPE_COMPOSITE || targettyptype == TYPTYPE_COMPOSITE)
        cast_definition_error(routine, "composite data types are not binary-compatible");
    if (sourcetyptype == TYPTYPE_ENUM || targettyptype == TYPTYPE_ENUM)
        cast_definition_error(routine, "enum data types are not binary-compatible");
    if (OidIsValid(get_element_type(sourcetypeid)) || OidIsValid(get_element_type(targettypeid)))
        cast_definition_error(routine, "array data types are not binary-compatible");
    // With no function to run, nothing would check a domain's constraints on the way in.
    if (sourcetyptype == TYPTYPE_DOMAIN || targettyptype == TYPTYPE_DOMAIN)
        cast_definition_error(routine, "domain data types must not be marked binary-compatible");
}

} // namespace

void CreateCast(CreateCastStmt *stmt)
{
    Oid sourcetypeid = typenameTypeId(nullptr, stmt->sourcetype);
    Oid targettypeid = typenameTypeId(nullptr, stmt->targettype);
    char sourcetyptype = get_typtype(sourcetypeid);
    char targettyptype = get_typtype(targettypeid);

    if (sourcetyptype == TYPTYPE_PSEUDO)
        ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE), errmsg("source data type %s is a pseudo-type",
                                                                   TypeNameToString(stmt->sourcetype))));
    if (targettyptype == TYPTYPE_PSEUDO)
        ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE), errmsg("target data type %s is a pseudo-type",
                                                                   TypeNameToString(stmt->targettype))));

    // Owning one of the two types is enough, but the USAGE tests that follow must pass for both.
    if (!qx_type_ownercheck(sourcetypeid, GetUserId()) && !qx_type_ownercheck(targettypeid, GetUserId()))
        ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                        errmsg("must be owner of type %s or type %s", format_type_be(sourcetypeid),
                               format_type_be(targettypeid))));
    AclResult aclresult = qx_type_aclcheck(sourcetypeid, GetUserId(), ACL_USAGE);
    if (aclresult != ACLCHECK_OK)
        aclcheck_error_type(aclresult, sourcetypeid);
    aclresult = qx_type_aclcheck(targettypeid, GetUserId(), ACL_USAGE);
    if (aclresult != ACLCHECK_OK)
        aclcheck_error_type(aclresult, targettypeid);

    // Only a warning, so the statement goes on. When both types are domains, just the source is
    // reported. WITHOUT FUNCTION still fails later, in check_binary_compatible.
    if (sourcetyptype == TYPTYPE_DOMAIN)
        ereport(WARNING, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
                          errmsg("cast will be ignored because the source data type is a domain")));
    else if (targettyptype == TYPTYPE_DOMAIN)
        ereport(WARNING, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
                          errmsg("cast will be ignored because the target data type is a domain")));

    // These values stay as they are unless a function is given: castfunc is then stored as
    // InvalidOid, no dependency on a function is recorded, and a cast from a type to itself is
    // refused because 0 is below 2.
    Oid funcid = InvalidOid;
    int nargs = 0;
    char castmethod;
    if (stmt->func != nullptr) {
        funcid = check_cast_function(stmt->func, sourcetypeid, targettypeid, &nargs);
        castmethod = 'f';
    } else if (stmt->inout) {
        // Such a cast goes through the text form, with the source's output function and the
        // target's input function, so the physical layouts need not match.
        castmethod = 'i';
    } else {
        // Reached when the statement has neither a function nor INOUT.
        check_binary_compatible(QX_FUNCNAME_MACRO, sourcetypeid, sourcetyptype, targettypeid, targettyptype);
        castmethod = 'b';
    }

    /* Only a length coercion may go from a type to itself. */
    if (sourcetypeid == targettypeid && nargs < 2)
        cast_definition_error(QX_FUNCNAME_MACRO, "source data type and target data type are the same");

    char castcontext;
    switch (stmt->context) {
    case CAST_IMPLICIT:
        castcontext = 'i';
        break;
    case CAST_ASSIGNMENT:
        castcontext = 'a';
        break;
    case CAST_EXPLICIT:
        castcontext = 'e';
        break;
    default:
        // elog(ERROR) does not return, so castcontext is set whenever control gets past the
        // switch.
        elog(ERROR, "unrecognized CoercionContext: %d", (int) stmt->context);
    }

    Relation relation = heap_open(CastRelationId, RowExclusiveLock);
    // There can be one cast for each ordered pair, whatever its method or context, so an implicit
    // cast stands in the way of an explicit one. The test gives a clearer message than the unique
    // index would.
    if (SearchSysCacheExists2(CAST_BY_SOURCE_TARGET, ObjectIdGetDatum(sourcetypeid), ObjectIdGetDatum(targettypeid)))
        ereport(ERROR, (errcode(ERRCODE_DUPLICATE_OBJECT), errmsg("cast from type %s to type %s already exists",
                                                                  format_type_be(sourcetypeid),
                                                                  format_type_be(targettypeid))));

    Datum values[Natts_qx_cast];
    // The empty initializer makes every flag false, so no column is stored as null; a cast without
    // a function has the OID 0 in castfunc.
    bool nulls[Natts_qx_cast] = {};
    values[Anum_qx_cast_castsource - 1] = ObjectIdGetDatum(sourcetypeid);
    values[Anum_qx_cast_casttarget - 1] = ObjectIdGetDatum(targettypeid);
    values[Anum_qx_cast_castfunc - 1] = ObjectIdGetDatum(funcid);
    values[Anum_qx_cast_castcontext - 1] = CharGetDatum(castcontext);
    values[Anum_qx_cast_castmethod - 1] = CharGetDatum(castmethod);
    HeapTuple tuple = heap_form_tuple(RelationGetDescr(relation), values, nulls);
    // The insert returns the new row's OID, which the dependencies need. It does not touch the
    // indexes, so they are updated separately right after; without that, lookups through the cache
    // would miss the cast.
    Oid castid = simple_heap_insert(relation, tuple);
    CatalogUpdateIndexes(relation, tuple);

    // Normal dependencies make the cast hang on both types and on its function: dropping one of
    // them is refused unless CASCADE is given, and then the cast goes too.
    ObjectAddress myself{CastRelationId, castid, 0};
    ObjectAddress referenced{TypeRelationId, sourcetypeid, 0};
    recordDependencyOn(&myself, &referenced, DEPENDENCY_NORMAL);
    referenced = {TypeRelationId, targettypeid, 0};
    recordDependencyOn(&myself, &referenced, DEPENDENCY_NORMAL);
    if (OidIsValid(funcid)) {
        referenced = {ProcedureRelationId, funcid, 0};
        recordDependencyOn(&myself, &referenced, DEPENDENCY_NORMAL);
    }
    recordDependencyOnCurrentExtension(&myself, false);
    // Called last, when the row and its dependencies are in place.
    InvokeObjectAccessHook(OAT_POST_CREATE, CastRelationId, castid, 0, nullptr);

    heap_freetuple(tuple);
    heap_close(relation, RowExclusiveLock);
}

void DropCastById(Oid castOid)
{
    CatalogDeleteRowByOid(CastRelationId, CastOidIndexId, castOid, "cast");
}

/* ---- DO ---- */

void ExecuteDoStmt(DoStmt *stmt)
{
    DefElem *as_item = nullptr, *language_item = nullptr;
    ListItem *arg;
    foreach (arg, stmt->args) {
        auto *defel = (DefElem *) lfirst(arg);
        if (!take_option(QX_FUNCNAME_MACRO, defel, "as", &as_item) &&
            !take_option(QX_FUNCNAME_MACRO, defel, "language", &language_item))
            elog(ERROR, "option \"%s\" not recognized", defel->defname);
    }
    // The language may be left out and has a default, but the code may not.
    if (as_item == nullptr)
        ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("no inline code specified")));
    const char *language = language_item != nullptr ? strVal(language_item->arg) : "plqxsql";

    HeapTuple languageTuple = language_by_name_or_error(QX_FUNCNAME_MACRO, language);
    // The block carries the source, the language's OID and its trusted flag to the inline handler,
    // which gets a pointer to it as its only argument.
    AnonymousCodeBlock *codeblock = makeNode(AnonymousCodeBlock);
    codeblock->source_text = strVal(as_item->arg);
    codeblock->langOid = HeapTupleGetOid(languageTuple);
    bool isnull;
    codeblock->langIsTrusted =
        DatumGetBool(SysCacheGetAttr(LANGUAGE_BY_NAME, languageTuple, Anum_qx_language_lanpltrusted, &isnull));
    Oid laninline =
        DatumGetObjectId(SysCacheGetAttr(LANGUAGE_BY_NAME, languageTuple, Anum_qx_language_laninline, &isnull));
    // Everything needed from the row has been copied into the block or into laninline by now.
    ReleaseSysCache(languageTuple);

    // Must precede the handler call, since nothing after it checks the user's right to the
    // language before the code runs.
    check_language_use(codeblock->langOid, codeblock->langIsTrusted, language);
    // An invalid OID here means that the language has no inline handler. It can still be used in
    // CREATE FUNCTION, which does not look at this column.
    if (!OidIsValid(laninline))
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("language \"%s\" does not support inline code execution", language)));
    (void) OidFunctionCall1Coll(laninline, InvalidOid, PointerGetDatum(codeblock));
}
