/*
 * The object-identifier alias types: an Oid read and printed as the name of
 * a function, operator, relation, type or text-search object.
 */
#include "corvex.h"

#include "catalog/namespace.h"
#include "miscadmin.h"
#include "nodes/value.h"
#include "parser/parse_type.h"
#include "utils/fmgrprotos.h"
#include "utils/format_type.h"
#include "utils/lsyscache.h"
#include "utils/oid.h"
#include "utils/regproc.h"
#include "utils/ruleutils.h"
#include "utils/syscache.h"
#include "utils/varlena.h"

#include "access/genam.h"
#include "access/heapam.h"
#include "access/nbtree.h"
#include "access/skey.h"
#include "catalog/qx_oids.h"
#include "lib/stringinfo.h"
#include "port/strcase.h"
#include "utils/catcache.h"
#include "utils/name.h"
#include "utils/rel.h"
#include "utils/snapmgr.h"

#include <cctype>
#include <vector>

namespace {

/* The schema of an operator (qx_operator's second column), or 0. */
Oid operator_namespace(Oid oprid)
{
    // A missing operator is not an error here; the caller gets 0.
    HeapTuple tup = SearchSysCache1(OPERATOR_BY_OID, ObjectIdGetDatum(oprid));
    if (tup == nullptr)
        return InvalidOid;
    bool isnull;
    // The value is read out before the tuple is released, as the tuple must not be touched
    // afterwards.
    Oid nsp = DatumGetObjectId(SysCacheGetAttr(OPERATOR_BY_OID, tup, 2, &isnull));
    ReleaseSysCache(tup);
    return nsp;
}

} // namespace

/* The most argument types a signature may list. */
constexpr int FUNC_MAX_ARGTYPES = 100;

/* A text of decimal digits only, starting with one: an identifier given as a number. */
static bool is_numeric_oid(const char *s)
{
    // Also turns away the empty string, whose first character is the terminator. The cast matters
    // because isdigit is undefined for negative char values.
    if (!isdigit((unsigned char) s[0]))
        return false;
    // The digits must reach the end of the string: "42" passes, while "42x" fails and is read as a
    // name.
    return strspn(s, "0123456789") == strlen(s);
}

/*
 * The common start of every input function: the invalid text gives 0 and
 * a number gives itself; true when *result is set.
 */
static bool read_oid_or_invalid(const char *s, const char *invalid_text, Oid *result,
                                const char *routine = __builtin_FUNCTION())
{
    // Tested before anything else, so the placeholder is never looked up as a name.
    if (strcmp(s, invalid_text) == 0) {
        *result = InvalidOid;
        return true;
    }
    // An object named with digits alone can thus be reached only by quoting it: 42 is an OID,
    // while "42" with its double quotes goes on to the name lookup. The routine name is passed on
    // so that errors appear under the input function.
    if (is_numeric_oid(s)) {
        *result = oidin_subr(s, nullptr, routine);
        return true;
    }
    return false;
}

// Turns "schema.name" into a list of string nodes. The caller's string is left alone, since the
// splitting works on a copy.
List *stringToQualifiedNameList(const char *string)
{
    char *rawname = pstrdup(string);
    List *namelist;
    // Input that yields no name at all is refused together with malformed input, so callers get a
    // list with at least one part.
    if (!SplitIdentifierString(rawname, '.', &namelist) || namelist == NIL)
        ereport(ERROR, (errcode(ERRCODE_INVALID_NAME), errmsg("invalid name syntax")));
    List *result = NIL;
    // The parts are copied so that the result does not depend on rawname, which is freed below.
    for (ListItem *l = list_head(namelist); l != nullptr; l = lnext(l))
        result = lappend(result, makeString(pstrdup((char *) lfirst(l))));
    pfree(rawname);
    list_free(namelist);
    return result;
}

// Takes the caller's name through the default argument, so the error is reported under the parsing
// function and not under this helper.
static void argument_syntax_error(const char *msg, const char *routine = __builtin_FUNCTION())
{
    ereport_as(routine, ERROR, (errcode(ERRCODE_INVALID_TEXT_REPRESENTATION), errmsg("%s", msg)));
}

/*
 * Splits "name(type, ...)" into the name parts and the argument types;
 * with allowNone the word NONE stands for a missing operand (Oid 0).
 */
static void parseNameAndArgTypes(const char *string, bool allowNone, List **names, int *nargs, Oid *argtypes)
{
    // The parser writes terminators into the text as it goes, so it needs its own copy.
    char *rawname = pstrdup(string);
    // A parenthesis inside double quotes belongs to the name. A doubled quote flips the flag twice
    // and so leaves it unchanged.
    bool in_quote = false;
    char *ptr;
    for (ptr = rawname; *ptr; ptr++) {
        if (*ptr == '"')
            in_quote = !in_quote;
        else if (*ptr == '(' && !in_quote)
            break;
    }
    if (*ptr == '\0')
        argument_syntax_error("expected a left parenthesis");
    *ptr++ = '\0';
    *names = stringToQualifiedNameList(rawname);

    // Looks backwards for the closing parenthesis, passing over trailing blanks. If nothing
    // follows the opening one, ptr2 ends on the terminator just written in its place, and the test
    // below reports the error.
    char *ptr2 = ptr + strlen(ptr);
    while (--ptr2 > ptr) {
        if (!isspace((unsigned char) *ptr2))
            break;
    }
    if (*ptr2 != ')')
        argument_syntax_error("expected a right parenthesis");
    *ptr2 = '\0';

    *nargs = 0;
    // Remembers that a comma came before the current position: "f(int4,)" is an error, while "f()"
    // is an empty argument list.
    bool had_comma = false;
    for (;;) {
        while (isspace((unsigned char) *ptr))
            ptr++;
        if (*ptr == '\0') {
            if (had_comma)
                argument_syntax_error("expected a type name");
            break;
        }
        char *typename_start = ptr;
        in_quote = false;
        // Commas inside parentheses or brackets do not separate arguments, so "numeric(10,2)"
        // remains one type name.
        int paren_count = 0;
        for (; *ptr; ptr++) {
            if (in_quote) {
                if (*ptr == '"')
                    in_quote = false;
            } else if (*ptr == '"') {
                in_quote = true;
            } else if (*ptr == '(' || *ptr == '[') {
                paren_count++;
            } else if (*ptr == ')' || *ptr == ']') {
                // A closing bracket without an opening one leaves the count at -1, which the check
                // after the loop reports.
                if (--paren_count < 0)
                    break;
            } else if (*ptr == ',' && paren_count == 0) {
                break;
            }
        }
        if (in_quote || paren_count != 0)
            argument_syntax_error("improper type name");
        // Kept before ptr moves past the comma; the trimming of trailing blanks starts from here.
        ptr2 = ptr;
        if (*ptr == ',') {
            had_comma = true;
            *ptr++ = '\0';
        } else {
            had_comma = false;
        }
        while (--ptr2 >= typename_start) {
            if (!isspace((unsigned char) *ptr2))
                break;
            *ptr2 = '\0';
        }
        Oid type_id;
        // Without allowNone the word is not special and is parsed as a type name like others.
        if (allowNone && qx_strcasecmp(typename_start, "none") == 0) {
            type_id = InvalidOid;
        } else {
            // A type modifier may be written but is dropped, as a signature is matched by type
            // OIDs alone.
            int32 typmod;
            parseTypeString(typename_start, &type_id, &typmod);
        }
        // Must come before the store: argtypes is the caller's array of FUNC_MAX_ARGTYPES entries.
        if (*nargs >= FUNC_MAX_ARGTYPES)
            ereport(ERROR, (errcode(ERRCODE_TOO_MANY_ARGUMENTS), errmsg("too many arguments")));
        argtypes[*nargs] = type_id;
        (*nargs)++;
    }
    // Allowed here because the name list holds copies and the types have been reduced to OIDs.
    pfree(rawname);
}

/*
 * Bootstrap processing: the catalog cannot be searched along a path yet, so
 * its rows named exactly name are read through its name index (a plain scan
 * when indexes are ignored); up to two OIDs are returned.
 */
static std::vector<Oid> bootstrap_scan_by_name(Oid catalogId, Oid indexId, int nameattnum, const char *name)
{
    NameData key_name;
    namestrcpy(&key_name, name);
    Relation rel = heap_open(catalogId, AccessShareLock);
    ScanKeyData key;
    ScanKeyInit(&key, (int16) nameattnum, BTEqualStrategyNumber, F_NAMEEQ, NameGetDatum(&key_name));
    SysScanDesc scan = systable_beginscan(rel, indexId, true, SnapshotNow, 1, &key);
    std::vector<Oid> found;
    // The size is tested first, so no further row is fetched once two are found. Two are enough to
    // show that a name is ambiguous.
    for (HeapTuple tup; found.size() < 2 && (tup = systable_getnext(scan)) != nullptr;)
        found.push_back(HeapTupleGetOid(tup));
    // The scan must end before the relation it reads is closed.
    systable_endscan(scan);
    heap_close(rel, AccessShareLock);
    return found;
}

/* A name qualified with its schema unless the object is visible; the schema is the object's. */
static char *qualified_unless_visible(bool visible, Oid nspid, const char *name)
{
    // A null schema makes the quoting function print the name alone.
    return quote_qualified_identifier(visible ? nullptr : get_namespace_name(nspid), name);
}

// Reads a function by name without its arguments, so the name must lead to exactly one function.
// An overloaded name is refused, and regprocedurein is the way to tell such functions apart.
Datum regprocin(QX_FUNCTION_ARGS)
{
    const char *pro_name_or_oid = QX_GETARG_CSTRING(0);
    Oid result;
    if (read_oid_or_invalid(pro_name_or_oid, "-", &result))
        QX_RETURN_OID(result);
    if (IsBootstrapProcessingMode()) {
        // The name is used as it stands in this mode: it is not split at dots and quotes are not
        // interpreted.
        std::vector<Oid> found = bootstrap_scan_by_name(ProcedureRelationId, ProcedureNameArgsNspIndexId, 1,
                                                        pro_name_or_oid);
        if (found.empty())
            ereport(ERROR, (errcode(ERRCODE_UNDEFINED_FUNCTION),
                            errmsg("function \"%s\" does not exist", pro_name_or_oid)));
        if (found.size() > 1)
            ereport(ERROR, (errcode(ERRCODE_AMBIGUOUS_FUNCTION),
                            errmsg("more than one function named \"%s\"", pro_name_or_oid)));
        QX_RETURN_OID(found.front());
    }
    List *names = stringToQualifiedNameList(pro_name_or_oid);
    // The text says nothing about arguments, so no count (-1) and no argument names are given, and
    // overloads appear as several candidates.
    FuncCandidateList clist = FuncnameGetCandidates(names, -1, NIL, false, false);
    if (clist == nullptr)
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_FUNCTION),
                        errmsg("function \"%s\" does not exist", pro_name_or_oid)));
    if (clist->next != nullptr)
        ereport(ERROR, (errcode(ERRCODE_AMBIGUOUS_FUNCTION),
                        errmsg("more than one function named \"%s\"", pro_name_or_oid)));
    QX_RETURN_OID(clist->oid);
}

/* The function's name, qualified when the search path does not single it out. */
static char *function_name(const QxProcRow *row, Oid proid)
{
    const char *proname = NameStr(row->proname);
    if (IsBootstrapProcessingMode())
        return pstrdup(proname);
    // Repeats the lookup that regprocin would do with the bare name. The bare name is printed only
    // if that finds this one function, so an overloaded function is shown with its schema even
    // when it is visible.
    List *names = list_make1(makeString(pstrdup(proname)));
    FuncCandidateList clist = FuncnameGetCandidates(names, -1, NIL, false, false);
    bool alone = clist != nullptr && clist->next == nullptr && clist->oid == proid;
    if (alone)
        return quote_qualified_identifier(nullptr, proname);
    return qualified_unless_visible(false, get_func_namespace(proid), proname);
}

Datum regprocout(QX_FUNCTION_ARGS)
{
    Oid proid = QX_GETARG_OID(0);
    if (proid == InvalidOid)
        QX_RETURN_CSTRING(pstrdup("-"));
    // An OID without a function prints as its number, which regprocin reads back, so dangling
    // references can be shown without an error.
    const QxProcRow *row = SearchProcRow(proid);
    if (row == nullptr)
        QX_RETURN_CSTRING(psprintf("%u", proid));
    // The name is built before the row is released, because function_name reads proname from it.
    char *result = function_name(row, proid);
    ReleaseProcRow(row);
    QX_RETURN_CSTRING(result);
}

// Reads "name(type, ...)" and so can pick one function among overloads.
Datum regprocedurein(QX_FUNCTION_ARGS)
{
    const char *pro_name_or_oid = QX_GETARG_CSTRING(0);
    Oid result;
    if (read_oid_or_invalid(pro_name_or_oid, "-", &result))
        QX_RETURN_OID(result);
    List *names;
    int nargs;
    Oid argtypes[FUNC_MAX_ARGTYPES];
    parseNameAndArgTypes(pro_name_or_oid, false, &names, &nargs, argtypes);
    // The lookup goes by name and argument count, so each candidate must still be compared type by
    // type. The match is exact: no implicit conversions are considered. With no arguments memcmp
    // compares zero bytes and the first candidate is taken.
    for (FuncCandidateList c = FuncnameGetCandidates(names, nargs, NIL, false, false); c != nullptr; c = c->next)
        if (memcmp(c->args, argtypes, (size_t) nargs * sizeof(Oid)) == 0)
            QX_RETURN_OID(c->oid);
    ereport(ERROR, (errcode(ERRCODE_UNDEFINED_FUNCTION), errmsg("function \"%s\" does not exist", pro_name_or_oid)));
}

// Gives the signature form that regprocedurein reads, such as "lower(text)", or the bare number if
// the function is gone.
char *format_procedure(Oid procedure_oid)
{
    const QxProcRow *row = SearchProcRow(procedure_oid);
    if (row == nullptr)
        return psprintf("%u", procedure_oid);
    StringInfoData buf;
    initStringInfo(&buf);
    // Visibility here concerns this signature, so unlike function_name an overloaded function may
    // still print without a schema.
    const char *nspname = FunctionIsVisible(procedure_oid) ? nullptr : get_namespace_name(get_func_namespace(procedure_oid));
    appendStringInfo(&buf, "%s(", quote_qualified_identifier(nspname, NameStr(row->proname)));
    for (int i = 0; i < row->pronargs; i++) {
        if (i > 0)
            appendStringInfoChar(&buf, ',');
        appendStringInfoString(&buf, format_type_be(row->proargtypes[i]));
    }
    appendStringInfoChar(&buf, ')');
    // Released only after the loop, since the argument types are read from the row.
    ReleaseProcRow(row);
    return buf.data;
}

// Zero is caught here because format_procedure would print it as "0" and not as "-".
Datum regprocedureout(QX_FUNCTION_ARGS)
{
    Oid proid = QX_GETARG_OID(0);
    if (proid == InvalidOid)
        QX_RETURN_CSTRING(pstrdup("-"));
    QX_RETURN_CSTRING(format_procedure(proid));
}

// The placeholder for no operator is "0" and not "-", since "-" is itself an operator name.
Datum regoperin(QX_FUNCTION_ARGS)
{
    const char *opr_name_or_oid = QX_GETARG_CSTRING(0);
    Oid result;
    if (read_oid_or_invalid(opr_name_or_oid, "0", &result))
        QX_RETURN_OID(result);
    if (IsBootstrapProcessingMode()) {
        std::vector<Oid> found =
            bootstrap_scan_by_name(OperatorRelationId, OperatorNameNspIndexId, 1, opr_name_or_oid);
        if (found.empty())
            ereport(ERROR, (errcode(ERRCODE_UNDEFINED_FUNCTION), errmsg("operator does not exist: %s", opr_name_or_oid)));
        if (found.size() > 1)
            ereport(ERROR, (errcode(ERRCODE_AMBIGUOUS_FUNCTION), errmsg("more than one operator named %s", opr_name_or_oid)));
        QX_RETURN_OID(found.front());
    }
    List *names = stringToQualifiedNameList(opr_name_or_oid);
    // No operand kind is given ('\0'), so forms of the operator with different operands count as
    // separate candidates and make the name ambiguous.
    FuncCandidateList clist = OpernameGetCandidates(names, '\0');
    if (clist == nullptr)
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_FUNCTION), errmsg("operator does not exist: %s", opr_name_or_oid)));
    if (clist->next != nullptr)
        ereport(ERROR, (errcode(ERRCODE_AMBIGUOUS_FUNCTION), errmsg("more than one operator named %s", opr_name_or_oid)));
    QX_RETURN_OID(clist->oid);
}

Datum regoperout(QX_FUNCTION_ARGS)
{
    Oid oprid = QX_GETARG_OID(0);
    if (oprid == InvalidOid)
        QX_RETURN_CSTRING(pstrdup("0"));
    // An operator that no longer exists prints as its number.
    char *name = get_opname(oprid);
    if (name == nullptr)
        QX_RETURN_CSTRING(psprintf("%u", oprid));
    /* Bootstrap knows no schemas: its operators print bare. */
    if (IsBootstrapProcessingMode())
        QX_RETURN_CSTRING(name);
    // The bare name is printed only if reading it back would find this operator and no other.
    // Otherwise the schema is added; it is quoted, while the operator's symbol is left as it is.
    FuncCandidateList clist = OpernameGetCandidates(list_make1(makeString(name)), '\0');
    if (clist != nullptr && clist->next == nullptr && clist->oid == oprid)
        QX_RETURN_CSTRING(name);
    QX_RETURN_CSTRING(psprintf("%s.%s", quote_identifier(get_namespace_name(operator_namespace(oprid))), name));
}

// Reads "name(left, right)", with NONE for the operand a unary operator lacks, so two entries are
// required in each case.
Datum regoperatorin(QX_FUNCTION_ARGS)
{
    const char *opr_name_or_oid = QX_GETARG_CSTRING(0);
    Oid result;
    if (read_oid_or_invalid(opr_name_or_oid, "0", &result))
        QX_RETURN_OID(result);
    List *names;
    int nargs;
    Oid argtypes[FUNC_MAX_ARGTYPES];
    parseNameAndArgTypes(opr_name_or_oid, true, &names, &nargs, argtypes);
    // Reported separately so that someone writing a unary operator with one type is told about
    // NONE.
    if (nargs == 1)
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_PARAMETER), errmsg("missing argument"),
                        errhint("Use NONE to denote the missing argument of a unary operator.")));
    if (nargs != 2)
        ereport(ERROR, (errcode(ERRCODE_TOO_MANY_ARGUMENTS), errmsg("too many arguments"),
                        errhint("Provide two argument types for operator.")));
    // Looks for exactly these operand types, with 0 standing for NONE.
    result = OpernameGetOprid(names, argtypes[0], argtypes[1]);
    if (!OidIsValid(result))
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_FUNCTION), errmsg("operator does not exist: %s", opr_name_or_oid)));
    QX_RETURN_OID(result);
}

// Prints the form regoperatorin reads, such as "+(integer,integer)", or "-(NONE,integer)" for a
// prefix operator. The OID's number is returned if the operator is missing.
char *format_operator(Oid operator_oid)
{
    char *name = get_opname(operator_oid);
    if (name == nullptr)
        return psprintf("%u", operator_oid);
    Oid left, right;
    // Read after the existence check; a side without an operand is expected as 0 and printed as
    // NONE below.
    op_input_types(operator_oid, &left, &right);
    StringInfoData buf;
    initStringInfo(&buf);
    // The schema is written with its dot and just the schema is quoted, because quoting the symbol
    // would make it unreadable as an operator.
    if (!OperatorIsVisible(operator_oid))
        appendStringInfo(&buf, "%s.", quote_identifier(get_namespace_name(operator_namespace(operator_oid))));
    appendStringInfo(&buf, "%s(", name);
    appendStringInfoString(&buf, OidIsValid(left) ? psprintf("%s,", format_type_be(left)) : "NONE,");
    appendStringInfoString(&buf, OidIsValid(right) ? psprintf("%s)", format_type_be(right)) : "NONE)");
    return buf.data;
}

Datum regoperatorout(QX_FUNCTION_ARGS)
{
    Oid oprid = QX_GETARG_OID(0);
    if (oprid == InvalidOid)
        QX_RETURN_CSTRING(pstrdup("0"));
    QX_RETURN_CSTRING(format_operator(oprid));
}

// Unlike functions and operators, relations need no test for ambiguity: the normal path resolves
// to one relation along the search path.
Datum regclassin(QX_FUNCTION_ARGS)
{
    const char *class_name_or_oid = QX_GETARG_CSTRING(0);
    Oid result;
    if (read_oid_or_invalid(class_name_or_oid, "-", &result))
        QX_RETURN_OID(result);
    if (IsBootstrapProcessingMode()) {
        std::vector<Oid> found = bootstrap_scan_by_name(RelationRelationId, ClassNameNspIndexId, 1, class_name_or_oid);
        if (found.empty())
            ereport(ERROR, (errcode(ERRCODE_UNDEFINED_TABLE),
                            errmsg("relation \"%s\" does not exist", class_name_or_oid)));
        // With more than one row of this name, the first one the scan returned is used.
        QX_RETURN_OID(found.front());
    }
    List *names = stringToQualifiedNameList(class_name_or_oid);
    // Passes 0 as the lock mode, with no missing-ok and no callback. The OID alone is wanted, so
    // the result does not keep the relation from being dropped later.
    QX_RETURN_OID(RangeVarGetRelidExtended(makeRangeVarFromNameList(names), 0, false, false, nullptr, nullptr));
}

Datum regclassout(QX_FUNCTION_ARGS)
{
    Oid classid = QX_GETARG_OID(0);
    if (classid == InvalidOid)
        QX_RETURN_CSTRING(pstrdup("-"));
    char *relname = get_rel_name(classid);
    // A relation that is gone prints as its number, which regclassin accepts again.
    if (relname == nullptr)
        QX_RETURN_CSTRING(psprintf("%u", classid));
    // Returns before the visibility test, which depends on a search path that bootstrap does not
    // have.
    if (IsBootstrapProcessingMode())
        QX_RETURN_CSTRING(relname);
    QX_RETURN_CSTRING(qualified_unless_visible(RelationIsVisible(classid), get_rel_namespace(classid), relname));
}

// Takes names only: "-" and digits get no special treatment here, unlike in regclassin.
Datum text_regclass(QX_FUNCTION_ARGS)
{
    text *relname = DatumGetTextPP(QX_GETARG_DATUM(0));
    List *names = textToQualifiedNameList(relname);
    QX_RETURN_OID(RangeVarGetRelidExtended(makeRangeVarFromNameList(names), 0, false, false, nullptr, nullptr));
}

Datum regtypein(QX_FUNCTION_ARGS)
{
    const char *typ_name_or_oid = QX_GETARG_CSTRING(0);
    Oid result;
    if (read_oid_or_invalid(typ_name_or_oid, "-", &result))
        QX_RETURN_OID(result);
    if (IsBootstrapProcessingMode()) {
        std::vector<Oid> found = bootstrap_scan_by_name(TypeRelationId, TypeNameNspIndexId, 1, typ_name_or_oid);
        if (found.empty())
            ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT), errmsg("type \"%s\" does not exist", typ_name_or_oid)));
        QX_RETURN_OID(found.front());
    }
    // Filled by the parser and then ignored, so "varchar(10)" and "varchar" read as the same type.
    int32 typmod;
    parseTypeString(typ_name_or_oid, &result, &typmod);
    QX_RETURN_OID(result);
}

Datum regtypeout(QX_FUNCTION_ARGS)
{
    Oid typid = QX_GETARG_OID(0);
    if (typid == InvalidOid)
        QX_RETURN_CSTRING(pstrdup("-"));
    // Looked up first so that an unknown OID prints as a number and not through format_type_be.
    const QxTypeRow *row = SearchTypeRow(typid);
    if (row == nullptr)
        QX_RETURN_CSTRING(psprintf("%u", typid));
    // Prints the catalog's own name, which is what regtypein searches for in this mode; the normal
    // path prints the formatted type name.
    if (IsBootstrapProcessingMode())
        QX_RETURN_CSTRING(pstrdup(row->typname));
    QX_RETURN_CSTRING(format_type_be(typid));
}

/* A text-search object's name (first column; schema second), qualified when not visible; its number when missing. */
static char *ts_object_name(int byOidCache, Oid oid, bool (*is_visible)(Oid))
{
    // Serves configurations and dictionaries alike: the caller supplies the cache and the matching
    // visibility test. Both catalogs must keep name and schema in their first two columns.
    HeapTuple tup = SearchSysCache1(byOidCache, ObjectIdGetDatum(oid));
    if (tup == nullptr)
        return psprintf("%u", oid);
    bool isnull;
    // Copied because the name points into the tuple, which is released before the text is put
    // together.
    char *name = pstrdup(NameStr(*DatumGetName(SysCacheGetAttr(byOidCache, tup, 1, &isnull))));
    Oid nspid = DatumGetObjectId(SysCacheGetAttr(byOidCache, tup, 2, &isnull));
    ReleaseSysCache(tup);
    return qualified_unless_visible(is_visible(oid), nspid, name);
}

Datum regconfigin(QX_FUNCTION_ARGS)
{
    const char *cfg_name_or_oid = QX_GETARG_CSTRING(0);
    Oid result;
    if (read_oid_or_invalid(cfg_name_or_oid, "-", &result))
        QX_RETURN_OID(result);
    // The false argument asks for an error when the name is unknown, so no zero is returned for a
    // misspelt configuration.
    QX_RETURN_OID(get_ts_config_oid(stringToQualifiedNameList(cfg_name_or_oid), false));
}

Datum regconfigout(QX_FUNCTION_ARGS)
{
    Oid cfgid = QX_GETARG_OID(0);
    if (cfgid == InvalidOid)
        QX_RETURN_CSTRING(pstrdup("-"));
    QX_RETURN_CSTRING(ts_object_name(TSCONFIG_BY_OID, cfgid, TSConfigIsVisible));
}

Datum regdictionaryin(QX_FUNCTION_ARGS)
{
    const char *dict_name_or_oid = QX_GETARG_CSTRING(0);
    Oid result;
    if (read_oid_or_invalid(dict_name_or_oid, "-", &result))
        QX_RETURN_OID(result);
    QX_RETURN_OID(get_ts_dict_oid(stringToQualifiedNameList(dict_name_or_oid), false));
}

Datum regdictionaryout(QX_FUNCTION_ARGS)
{
    Oid dictid = QX_GETARG_OID(0);
    if (dictid == InvalidOid)
        QX_RETURN_CSTRING(pstrdup("-"));
    QX_RETURN_CSTRING(ts_object_name(TSDICT_BY_OID, dictid, TSDictionaryIsVisible));
}

/* The binary forms are those of oid. */
Datum regprocrecv(QX_FUNCTION_ARGS) { return oidrecv(fcinfo); }
// The number travels and not the name, so a value sent to another database need not refer to the
// same object there.
Datum regprocsend(QX_FUNCTION_ARGS) { return oidsend(fcinfo); }
Datum regprocedurerecv(QX_FUNCTION_ARGS) { return oidrecv(fcinfo); }
Datum regproceduresend(QX_FUNCTION_ARGS) { return oidsend(fcinfo); }
Datum regoperrecv(QX_FUNCTION_ARGS) { return oidrecv(fcinfo); }
Datum regopersend(QX_FUNCTION_ARGS) { return oidsend(fcinfo); }
Datum regoperatorrecv(QX_FUNCTION_ARGS) { return oidrecv(fcinfo); }
Datum regoperatorsend(QX_FUNCTION_ARGS) { return oidsend(fcinfo); }
Datum regclassrecv(QX_FUNCTION_ARGS) { return oidrecv(fcinfo); }
Datum regclasssend(QX_FUNCTION_ARGS) { return oidsend(fcinfo); }
Datum regtyperecv(QX_FUNCTION_ARGS) { return oidrecv(fcinfo); }
Datum regtypesend(QX_FUNCTION_ARGS) { return oidsend(fcinfo); }
Datum regconfigrecv(QX_FUNCTION_ARGS) { return oidrecv(fcinfo); }
Datum regconfigsend(QX_FUNCTION_ARGS) { return oidsend(fcinfo); }
Datum regdictionaryrecv(QX_FUNCTION_ARGS) { return oidrecv(fcinfo); }
Datum regdictionarysend(QX_FUNCTION_ARGS) { return oidsend(fcinfo); }
