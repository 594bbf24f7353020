/*
 * Functions and casts: CREATE FUNCTION, the removal of a function's rows,
 * and the cast lookup.
 */
#include "corvex.h"

#include "access/heapam.h"
#include "catalog/catalog_column.h"
#include "catalog/namespace.h"
#include "catalog/qx_oids.h"
#include "catalog/qx_proc_fn.h"
#include "catalog/qx_type_fn.h"
#include "commands/defrem.h"
#include "miscadmin.h"
#include "nodes/value.h"
#include "parser/parse_type.h"
#include "port/strcase.h"
#include "utils/acl.h"
#include "utils/array.h"
#include "utils/format_type.h"
#include "utils/lsyscache.h"
#include "utils/oid.h"
#include "utils/syscache.h"
#include "utils/varlena.h"

Oid get_cast_oid(Oid sourcetypeid, Oid targettypeid, bool missing_ok)
{
    Oid oid = GetSysCacheOid2(CAST_BY_SOURCE_TARGET, ObjectIdGetDatum(sourcetypeid), ObjectIdGetDatum(targettypeid));
    if (!OidIsValid(oid) && !missing_ok)
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT), errmsg("cast from type %s to type %s does not exist",
                                                                  format_type_be(sourcetypeid),
                                                                  format_type_be(targettypeid))));
    return oid;
}

namespace {

constexpr int Anum_lanpltrusted = 4;
constexpr int Anum_lanvalidator = 7;

/* provolatile codes. */
constexpr char PROVOLATILE_IMMUTABLE = 'i';
constexpr char PROVOLATILE_STABLE = 's';
constexpr char PROVOLATILE_VOLATILE = 'v';

/* TODO(standin:commands): the forms of CREATE FUNCTION not built yet are refused by name. */
[[noreturn]] void refuse_function_form(const char *what)
{
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                    errmsg("%s in CREATE FUNCTION is not supported yet", what)));
}

/* What the SQL-style and WITH options of CREATE FUNCTION say. */
struct FunctionAttributes {
    List *as = NIL;
    char *language = nullptr;
    bool window = false;
    bool strict = false;
    bool security_definer = false;
    bool leakproof = false;
    char volatility = PROVOLATILE_VOLATILE;
};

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

void reject_duplicate(DefElem *seen)
{
    if (seen != nullptr)
        ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("conflicting or redundant options")));
}

/* Reads one of the attributes CREATE and ALTER FUNCTION share; false when defel is not one of them. */
bool compute_common_attribute(DefElem *defel, DefElem **volatility, DefElem **strict, DefElem **security,
                              DefElem **leakproof)
{
    DefElem **slot;
    if (strcmp(defel->defname, "volatility") == 0)
        slot = volatility;
    else if (strcmp(defel->defname, "strict") == 0)
        slot = strict;
    else if (strcmp(defel->defname, "security") == 0)
        slot = security;
    else if (strcmp(defel->defname, "leakproof") == 0)
        slot = leakproof;
    else if (strcmp(defel->defname, "set") == 0)
        refuse_function_form("SET");
    else if (strcmp(defel->defname, "cost") == 0)
        refuse_function_form("COST");
    else if (strcmp(defel->defname, "rows") == 0)
        refuse_function_form("ROWS");
    else
        return false;
    reject_duplicate(*slot);
    *slot = defel;
    return true;
}

void compute_attributes_sql_style(List *options, FunctionAttributes *attrs)
{
    DefElem *as_item = nullptr, *language_item = nullptr, *window_item = nullptr;
    DefElem *volatility_item = nullptr, *strict_item = nullptr, *security_item = nullptr;
    DefElem *leakproof_item = nullptr;

    ListItem *option;
    foreach (option, options) {
        auto *defel = (DefElem *) lfirst(option);
        if (strcmp(defel->defname, "as") == 0) {
            reject_duplicate(as_item);
            as_item = defel;
        } else if (strcmp(defel->defname, "language") == 0) {
            reject_duplicate(language_item);
            language_item = defel;
        } else if (strcmp(defel->defname, "window") == 0) {
            reject_duplicate(window_item);
            window_item = defel;
        } else if (!compute_common_attribute(defel, &volatility_item, &strict_item, &security_item,
                                             &leakproof_item)) {
            elog(ERROR, "option \"%s\" not recognized", defel->defname);
        }
    }

    if (as_item == nullptr)
        ereport(ERROR, (errcode(ERRCODE_INVALID_FUNCTION_DEFINITION), errmsg("no function body specified")));
    attrs->as = (List *) as_item->arg;
    if (language_item == nullptr)
        ereport(ERROR, (errcode(ERRCODE_INVALID_FUNCTION_DEFINITION), errmsg("no language specified")));
    attrs->language = strVal(language_item->arg);

    if (window_item != nullptr)
        attrs->window = intVal(window_item->arg) != 0;
    if (volatility_item != nullptr)
        attrs->volatility = interpret_func_volatility(volatility_item);
    if (strict_item != nullptr)
        attrs->strict = intVal(strict_item->arg) != 0;
    if (security_item != nullptr)
        attrs->security_definer = intVal(security_item->arg) != 0;
    if (leakproof_item != nullptr)
        attrs->leakproof = intVal(leakproof_item->arg) != 0;
}

/* The old-style WITH options, read after the SQL-style ones and overriding them. */
void compute_attributes_with_style(List *parameters, FunctionAttributes *attrs)
{
    ListItem *pl;
    foreach (pl, parameters) {
        auto *param = (DefElem *) lfirst(pl);
        if (qx_strcasecmp(param->defname, "isstrict") == 0) {
            attrs->strict = defGetBoolean(param);
        } else if (qx_strcasecmp(param->defname, "iscachable") == 0) {
            if (defGetBoolean(param))
                attrs->volatility = PROVOLATILE_IMMUTABLE;
        } else {
            ereport(WARNING, (errcode(ERRCODE_SYNTAX_ERROR),
                              errmsg("unrecognized function attribute \"%s\" ignored", param->defname)));
        }
    }
}

/* The parameters: input types in order and, when any is named, the names of all. */
struct ParameterList {
    oidvector *types;
    Datum names; /* text[] or 0 */
};

ParameterList examine_parameter_list(List *parameters, Oid languageOid)
{
    int count = list_length(parameters);
    Oid *types = (Oid *) palloc0((count + 1) * sizeof(Oid));
    Datum *names = (Datum *) palloc0((count + 1) * sizeof(Datum));
    bool have_names = false;
    int i = 0;

    ListItem *x;
    foreach (x, parameters) {
        auto *fp = (FunctionParameter *) lfirst(x);
        TypeName *t = fp->arg_type;

        Type typtup = LookupTypeName(nullptr, t, nullptr);
        if (typtup == nullptr)
            ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
                            errmsg("type %s does not exist", TypeNameToString(t))));
        Oid toid = typeTypeId(typtup);
        ReleaseSysCache(typtup);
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
        if (t->setof)
            ereport(ERROR, (errcode(ERRCODE_INVALID_FUNCTION_DEFINITION),
                            errmsg("functions cannot accept set arguments")));

        if (fp->mode != FUNC_PARAM_IN)
            refuse_function_form("a parameter other than IN");
        if (fp->default_expr != nullptr)
            refuse_function_form("a parameter default");

        if (fp->name != nullptr && fp->name[0] != '\0') {
            /* Every parameter so far is an input, so any earlier one of the name conflicts. */
            ListItem *px;
            foreach (px, parameters) {
                auto *prevfp = (FunctionParameter *) lfirst(px);
                if (prevfp == fp)
                    break;
                if (prevfp->name != nullptr && prevfp->name[0] != '\0' && strcmp(prevfp->name, fp->name) == 0)
                    ereport(ERROR, (errcode(ERRCODE_INVALID_FUNCTION_DEFINITION),
                                    errmsg("parameter name \"%s\" used more than once", fp->name)));
            }
            have_names = true;
        }
        /* An unnamed parameter has the empty name, kept only when another one is named. */
        names[i] = PointerGetDatum(cstring_to_text(fp->name != nullptr ? fp->name : ""));
        types[i++] = toid;
    }

    ParameterList result{buildoidvector(types, count), Datum(0)};
    if (have_names)
        result.names = PointerGetDatum(construct_array(names, count, TEXTOID, -1, false, 'i'));
    return result;
}

/* The result type; a type not yet defined becomes a shell for languages internal and C. */
Oid compute_return_type(TypeName *returnType, Oid languageOid, bool *returnsSet)
{
    Oid rettype;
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
        if (languageOid != INTERNALlanguageId && languageOid != ClanguageId)
            ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT), errmsg("type \"%s\" does not exist", typnam)));
        if (returnType->typmods != NIL)
            ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
                            errmsg("type modifier cannot be specified for shell type \"%s\"", typnam)));
        ereport(NOTICE, (errcode(ERRCODE_UNDEFINED_OBJECT), errmsg("type \"%s\" is not yet defined", typnam),
                         errdetail("Creating a shell type definition.")));
        char *typname;
        Oid namespaceId = QualifiedNameGetCreationNamespace(returnType->names, &typname);
        AclResult aclresult = qx_namespace_aclcheck(namespaceId, GetUserId(), ACL_CREATE);
        if (aclresult != ACLCHECK_OK)
            aclcheck_error(aclresult, ACL_KIND_NAMESPACE, get_namespace_name(namespaceId));
        rettype = TypeShellMake(typname, namespaceId, GetUserId());
        Assert(OidIsValid(rettype));
    }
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
    if (languageOid == INTERNALlanguageId && (*prosrc_str_p)[0] == '\0')
        *prosrc_str_p = pstrdup(funcname);
}

} // namespace

void CreateFunction(CreateFunctionStmt *stmt, const char *)
{
    char *funcname;
    Oid namespaceId = QualifiedNameGetCreationNamespace(stmt->funcname, &funcname);
    AclResult aclresult = qx_namespace_aclcheck(namespaceId, GetUserId(), ACL_CREATE);
    if (aclresult != ACLCHECK_OK)
        aclcheck_error(aclresult, ACL_KIND_NAMESPACE, get_namespace_name(namespaceId));

    FunctionAttributes attrs;
    compute_attributes_sql_style(stmt->options, &attrs);

    HeapTuple languageTuple = SearchSysCache1(LANGUAGE_BY_NAME, CStringGetDatum(attrs.language));
    if (languageTuple == nullptr)
        /* TODO(standin:commands): the CREATE LANGUAGE hint waits for the language templates. */
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT), errmsg("language \"%s\" does not exist", attrs.language)));
    Oid languageOid = HeapTupleGetOid(languageTuple);
    bool isnull;
    bool trusted = DatumGetBool(SysCacheGetAttr(LANGUAGE_BY_NAME, languageTuple, Anum_lanpltrusted, &isnull));
    Oid languageValidator =
        DatumGetObjectId(SysCacheGetAttr(LANGUAGE_BY_NAME, languageTuple, Anum_lanvalidator, &isnull));
    ReleaseSysCache(languageTuple);

    if (trusted) {
        aclresult = qx_language_aclcheck(languageOid, GetUserId(), ACL_USAGE);
        if (aclresult != ACLCHECK_OK)
            aclcheck_error(aclresult, ACL_KIND_LANGUAGE, attrs.language);
    } else if (!superuser()) {
        /* An untrusted language runs whatever the function names with the server's rights. */
        aclcheck_error(ACLCHECK_NO_PRIV, ACL_KIND_LANGUAGE, attrs.language);
    }

    if (attrs.leakproof && !superuser())
        ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                        errmsg("only superuser can define a leakproof function")));

    ParameterList params = examine_parameter_list(stmt->parameters, languageOid);

    /* Without OUT parameters there is no result type to take in place of RETURNS. */
    if (stmt->return_type == nullptr)
        ereport(ERROR, (errcode(ERRCODE_INVALID_FUNCTION_DEFINITION),
                        errmsg("function result type must be specified")));
    bool returnsSet;
    Oid prorettype = compute_return_type(stmt->return_type, languageOid, &returnsSet);

    compute_attributes_with_style(stmt->with_options, &attrs);

    char *prosrc_str, *probin_str;
    interpret_AS_clause(languageOid, attrs.language, funcname, attrs.as, &prosrc_str, &probin_str);

    float4 procost = (languageOid == INTERNALlanguageId || languageOid == ClanguageId) ? 1 : 100;
    float4 prorows = returnsSet ? 1000 : 0;

    (void) ProcedureCreate(funcname, namespaceId, stmt->replace, returnsSet, prorettype, GetUserId(), languageOid,
                           languageValidator, prosrc_str, probin_str, false, attrs.window,
                           attrs.security_definer, attrs.leakproof, attrs.strict, attrs.volatility, params.types,
                           Datum(0), Datum(0), params.names, NIL, Datum(0), procost, prorows);
}

void RemoveFunctionById(Oid funcOid)
{
    constexpr int Anum_proisagg = catalog_column(Schema_qx_proc, "proisagg");
    /*
     * Deletes the row the cache finds by the function's OID, reading proisagg
     * first when asked; a missing row is the internal error "<missing> <OID>".
     */
    auto delete_row = [funcOid](Oid catalog, int cacheId, const char *missing, bool *isagg) {
        Relation relation = heap_open(catalog, RowExclusiveLock);
        HeapTuple tup = SearchSysCache1(cacheId, ObjectIdGetDatum(funcOid));
        if (tup == nullptr)
            elog(ERROR, "%s %u", missing, funcOid);
        bool isnull;
        if (isagg != nullptr)
            *isagg = DatumGetBool(SysCacheGetAttr(cacheId, tup, Anum_proisagg, &isnull));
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
