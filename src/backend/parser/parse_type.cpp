/*
 * Type names as written in SQL.
 */
#include "corvex.h"

#include "parser/parse_type.h"

#include "catalog/namespace.h"
#include "catalog/qx_columns.h"
#include "catalog/qx_oids.h"
#include "fmgr.h"
#include "lib/stringinfo.h"
#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "nodes/value.h"
#include "parser/parse_node.h"
#include "parser/parser.h"
#include "storage/lock.h"
#include "utils/array.h"
#include "utils/format_type.h"
#include "utils/lsyscache.h"
#include "utils/syscache.h"

#include <cstring>

namespace {

// A null attribute comes back as Datum(0), which the wrappers built on this read as InvalidOid,
// false or 0. A caller therefore can't tell a null column from a stored zero. By-reference results
// point at data reached through the tuple, so use or copy them before the tuple is released.
Datum type_attr(Type t, int attnum)
{
    bool isnull;
    Datum d = SysCacheGetAttr(TYPE_BY_OID, t, attnum, &isnull);
    return isnull ? Datum(0) : d;
}

Oid type_oid_attr(Type t, int attnum)
{
    return DatumGetObjectId(type_attr(t, attnum));
}

bool type_is_defined(Type t) { return DatumGetBool(type_attr(t, Anum_qx_type_typisdefined)); }

/* Errors raised while it lives (by functions that know no position) point at location. */
class TypeErrposition {
  public:
    // The callback is registered with the address of frame_, so the object has to stay in place
    // until the destructor cancels it. Scopes should stay as small as the call they cover, or
    // unrelated errors would get this position too.
    TypeErrposition(ParseState *pstate, int location) { setup_parser_errposition_callback(&frame_, pstate, location); }
    ~TypeErrposition() { cancel_parser_errposition_callback(&frame_); }
    // A copy would hold its own frame_ that was never set up, and its destructor would still
    // cancel it.
    TypeErrposition(const TypeErrposition &) = delete;
    TypeErrposition &operator=(const TypeErrposition &) = delete;

  private:
    ParserErrorPositionFrame frame_;
};

/* The modifier expression as the text the modifier input function reads; null when not acceptable. */
char *typmod_text(Node *tm)
{
    if (IsA(tm, A_Const)) {
        auto *ac = reinterpret_cast<A_Const *>(tm);
        if (ac->val.type == T_Integer) {
            char buf[32];
            snprintf(buf, sizeof(buf), "%ld", long(ac->val.val.ival));
            return pstrdup(buf);
        }
        if (ac->val.type == T_Float || ac->val.type == T_String)
            return pstrdup(ac->val.val.str);
        return nullptr;
    }
    if (IsA(tm, ColumnRef)) {
        auto *cr = reinterpret_cast<ColumnRef *>(tm);
        if (list_length(cr->fields) == 1 && IsA(linitial(cr->fields), String))
            return pstrdup(strVal(linitial(cr->fields)));
    }
    return nullptr;
}

/* The column type a %TYPE reference names. */
Oid pct_type_oid(const char *routine, ParseState *pstate, const TypeName *typeName)
{
    RangeVar *rel = makeRangeVar(nullptr, nullptr, typeName->location);
    const char *field = nullptr;
    switch (list_length(typeName->names)) {
    case 1:
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_SYNTAX_ERROR),
                    errmsg("improper %%TYPE reference (too few dotted names): %s", NameListToString(typeName->names)),
                    parser_errposition(pstate, typeName->location)));
        break;
    case 2:
        rel->relname = strVal(linitial(typeName->names));
        field = strVal(lsecond(typeName->names));
        break;
    case 3:
        rel->schemaname = strVal(linitial(typeName->names));
        rel->relname = strVal(lsecond(typeName->names));
        field = strVal(list_nth(typeName->names, 2));
        break;
    case 4:
        rel->databasename = strVal(linitial(typeName->names));
        rel->schemaname = strVal(lsecond(typeName->names));
        rel->relname = strVal(list_nth(typeName->names, 2));
        field = strVal(list_nth(typeName->names, 3));
        break;
    default:
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_SYNTAX_ERROR),
                    errmsg("improper %%TYPE reference (too many dotted names): %s", NameListToString(typeName->names)),
                    parser_errposition(pstate, typeName->location)));
        break;
    }
    /* No lock: the column's type is read once and not kept. */
    Oid relid = RangeVarGetRelid(rel, NoLock, false);
    int16 attnum = get_attnum(relid, field);
    // Only 0 means that no such column was found; any other number, negative ones included, goes
    // on to the type lookup.
    if (attnum == 0)
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_UNDEFINED_COLUMN),
                    errmsg("column \"%s\" of relation \"%s\" does not exist", field, rel->relname),
                    parser_errposition(pstate, typeName->location)));
    Oid typoid = get_atttype(relid, attnum);
    // The notice goes out on each resolution, so looking up the same %TYPE name twice reports it
    // twice.
    ereport_as(routine, NOTICE,
               (errmsg("type reference %s converted to %s", TypeNameToString(typeName), format_type_be(typoid))));
    return typoid;
}

/* The type a plain (possibly qualified) name names, 0 when none. */
Oid named_type_oid(const TypeName *typeName)
{
    char *schemaname;
    char *typname;
    DeconstructQualifiedName(typeName->names, &schemaname, &typname);
    if (schemaname != nullptr) {
        Oid namespaceId = LookupExplicitNamespace(schemaname);
        return GetSysCacheOid2(TYPE_BY_NAME_NAMESPACE, PointerGetDatum(typname), ObjectIdGetDatum(namespaceId));
    }
    return TypenameGetTypid(typname);
}

/* The error-context frame of parseTypeString's parse. */
void pts_error_callback(void *arg)
{
    const char *str = static_cast<const char *>(arg);
    errcontext("invalid type name \"%s\"", str);
    /* The position would point into the made-up query, not into str. */
    errposition(0);
}

/* The TypeName of "SELECT NULL::<name>" when that is all raw_parser found; else null. */
TypeName *bare_type_name(List *raw)
{
    if (list_length(raw) != 1 || !IsA(linitial(raw), SelectStmt))
        return nullptr;
    auto *stmt = static_cast<SelectStmt *>(linitial(raw));
    if (stmt->distinctClause != NIL || stmt->intoClause != nullptr || stmt->fromClause != NIL ||
        stmt->whereClause != nullptr || stmt->groupClause != NIL || stmt->havingClause != nullptr ||
        stmt->windowClause != NIL || stmt->withClause != nullptr || stmt->valuesLists != NIL ||
        stmt->sortClause != NIL || stmt->limitOffset != nullptr || stmt->limitCount != nullptr ||
        stmt->lockingClause != NIL || stmt->op != SO_NONE)
        return nullptr;
    if (list_length(stmt->targetList) != 1 || !IsA(linitial(stmt->targetList), ResTarget))
        return nullptr;
    auto *target = static_cast<ResTarget *>(linitial(stmt->targetList));
    if (target->name != nullptr || target->indirection != NIL || target->val == nullptr ||
        !IsA(target->val, TypeCast))
        return nullptr;
    auto *cast = reinterpret_cast<TypeCast *>(target->val);
    if (cast->arg == nullptr || !IsA(cast->arg, A_Const) || cast->typeName == nullptr || cast->typeName->setof)
        return nullptr;
    return cast->typeName;
}

} // namespace

// Resolves in one of three ways: by the OID already in the node when it has no names, through a
// column for %TYPE, or by name. An unknown type gives null and a typmod of -1 rather than an
// error, and a shell type without modifiers is returned like any other. A non-null result is a
// held cache tuple that the caller must give back with ReleaseSysCache.
Type LookupTypeName(ParseState *pstate, const TypeName *typeName, int32 *typmod_p)
{
    Oid typoid;
    if (typeName->names == NIL) {
        typoid = typeName->typeOid;
    } else if (typeName->pct_type) {
        typoid = pct_type_oid(QX_FUNCNAME_MACRO, pstate, typeName);
    } else {
        typoid = named_type_oid(typeName);
        /* Any number of brackets names the one array type. */
        if (typeName->arrayBounds != NIL)
            typoid = get_array_type(typoid);
    }
    if (!OidIsValid(typoid)) {
        if (typmod_p != nullptr)
            *typmod_p = -1;
        return nullptr;
    }
    Type tup = SearchSysCache1(TYPE_BY_OID, ObjectIdGetDatum(typoid));
    if (tup == nullptr)
        elog(ERROR, "cache lookup failed for type %u", typoid);
    /* Computed even when not asked for, so that a bad modifier is always refused. */
    int32 typmod = typenameTypeMod(pstate, typeName, tup);
    if (typmod_p != nullptr)
        *typmod_p = typmod;
    return tup;
}

// The strict form of LookupTypeName: it never returns null, and it refuses shell types as well.
// Callers own the returned tuple and must release it.
Type typenameType(ParseState *pstate, const TypeName *typeName, int32 *typmod_p)
{
    Type tup = LookupTypeName(pstate, typeName, typmod_p);
    if (tup == nullptr)
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
                        errmsg("type \"%s\" does not exist", TypeNameToString(typeName)),
                        parser_errposition(pstate, typeName->location)));
    if (!type_is_defined(tup)) {
        // The tuple is released first because ereport at ERROR does not return, so nothing after
        // it would run.
        ReleaseSysCache(tup);
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
                        errmsg("type \"%s\" is only a shell", TypeNameToString(typeName)),
                        parser_errposition(pstate, typeName->location)));
    }
    return tup;
}

Oid typenameTypeId(ParseState *pstate, const TypeName *typeName)
{
    Type tup = typenameType(pstate, typeName, nullptr);
    // The OID is copied out while the tuple is still held; after the release the tuple must not be
    // read.
    Oid typoid = HeapTupleGetOid(tup);
    ReleaseSysCache(tup);
    return typoid;
}

void typenameTypeIdAndMod(ParseState *pstate, const TypeName *typeName, Oid *typeid_p, int32 *typmod_p)
{
    Type tup = typenameType(pstate, typeName, typmod_p);
    *typeid_p = HeapTupleGetOid(tup);
    ReleaseSysCache(tup);
}

// Turns the written modifiers into the single int32 stored with a column or value. Each one
// becomes text, the texts are packed into a cstring array, and the type's own typmodin function
// interprets them. For numeric(10,2) that function receives the array {"10","2"}. This code
// neither checks their number nor their range; that is left to the function.
int32 typenameTypeMod(ParseState *pstate, const TypeName *typeName, Type typ)
{
    // With no modifier expressions, the node's ready-made typemod is passed through unchanged, so
    // the checks below don't apply, even for a shell type.
    if (typeName->typmods == NIL)
        return typeName->typemod;
    if (!type_is_defined(typ))
        ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
                        errmsg("type modifier cannot be specified for shell type \"%s\"",
                               TypeNameToString(typeName)),
                        parser_errposition(pstate, typeName->location)));
    Oid typmodin = type_oid_attr(typ, Anum_qx_type_typmodin);
    if (!OidIsValid(typmodin))
        ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
                        errmsg("type modifier is not allowed for type \"%s\"", TypeNameToString(typeName)),
                        parser_errposition(pstate, typeName->location)));

    int n = list_length(typeName->typmods);
    Datum *datums = palloc_array<Datum>(size_t(n));
    int i = 0;
    ListItem *cell;
    foreach(cell, typeName->typmods)
    {
        Node *tm = static_cast<Node *>(lfirst(cell));
        char *text = typmod_text(tm);
        if (text == nullptr)
            ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
                            errmsg("type modifiers must be simple constants or identifiers"),
                            parser_errposition(pstate, typeName->location)));
        datums[i++] = CStringGetDatum(text);
    }
    ArrayValue *arrtypmod = construct_array(datums, n, CSTRINGOID, -2, false, 'c');

    int32 result;
    {
        /* Errors of the modifier input function point at the type name. */
        TypeErrposition position(pstate, typeName->location);
        result = DatumGetInt32(OidFunctionCall1Coll(typmodin, InvalidOid, PointerGetDatum(arrtypmod)));
    }
    // The array was built from the strings, so they are freed only after the input function has
    // finished with it.
    for (int k = 0; k < n; k++)
        pfree(DatumGetPointer(datums[k]));
    pfree(datums);
    pfree(arrtypmod);
    return result;
}

// Used mainly for messages, so it does no lookup by name: it prints the names as given, joined by
// dots, or the formatted type when only an OID is present. Modifiers and SETOF are left out, and
// several brackets print as one pair, so s.t(5)[][] comes out as s.t[]. The result is a palloc'd
// string.
char *TypeNameToString(const TypeName *typeName)
{
    StringInfoData string;
    initStringInfo(&string);
    if (typeName->names != NIL) {
        ListItem *cell;
        foreach(cell, typeName->names)
        {
            // The separator goes before each cell except the first, which is recognised by its
            // address, so equal names in the list cause no confusion.
            if (cell != list_head(typeName->names))
                appendStringInfoChar(&string, '.');
            appendStringInfoString(&string, strVal(lfirst(cell)));
        }
    } else {
        appendStringInfoString(&string, format_type_be(typeName->typeOid));
    }
    if (typeName->pct_type)
        appendStringInfoString(&string, "%TYPE");
    if (typeName->arrayBounds != NIL)
        appendStringInfoString(&string, "[]");
    return string.data;
}

char *TypeNameListToString(List *typenames)
{
    StringInfoData string;
    initStringInfo(&string);
    ListItem *cell;
    foreach(cell, typenames)
    {
        if (cell != list_head(typenames))
            appendStringInfoChar(&string, ',');
        appendStringInfoString(&string, TypeNameToString(static_cast<const TypeName *>(lfirst(cell))));
    }
    return string.data;
}

// The lookup itself is given no position, so the callback supplies it while the call runs. Passing
// false for the last argument makes an unknown collation an error instead of an invalid OID.
Oid LookupCollation(ParseState *pstate, List *collnames, int location)
{
    TypeErrposition position(pstate, location);
    return get_collation_oid(collnames, false);
}

// An explicit COLLATE clause wins, then a collation OID already set on the column definition, then
// the type's default. The result is invalid only when the type has no collation and none was asked
// for.
Oid GetColumnDefCollation(ParseState *pstate, ColumnDef *coldef, Oid typeOid)
{
    Oid typcollation = get_typcollation(typeOid);
    Oid result;
    int location = -1;
    if (coldef->collClause != nullptr) {
        location = coldef->collClause->location;
        result = LookupCollation(pstate, coldef->collClause->collname, location);
    } else if (OidIsValid(coldef->collOid)) {
        result = coldef->collOid;
    } else {
        result = typcollation;
    }
    // A type without a default collation takes none at all, so COLLATE on an integer column ends
    // here. The type's own default can't trigger this, since result then equals typcollation.
    if (OidIsValid(result) && !OidIsValid(typcollation))
        ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                        errmsg("collations are not supported by type %s", format_type_be(typeOid)),
                        parser_errposition(pstate, location)));
    return result;
}

// For OIDs that should already be known to exist: a miss is an internal error raised with elog,
// unlike the user-facing one in CheckTypeOidExists. The caller must release the tuple.
Type typeidType(Oid id)
{
    Type tup = SearchSysCache1(TYPE_BY_OID, ObjectIdGetDatum(id));
    if (tup == nullptr)
        elog(ERROR, "cache lookup failed for type %u", id);
    return tup;
}

void CheckTypeOidExists(Oid id, const char *routine)
{
    if (!SearchSysCacheExists1(TYPE_BY_OID, ObjectIdGetDatum(id)))
        ereport_as(routine, ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT), errmsg("type with OID %u does not exist", id)));
}

Oid typeidTypeRelid(Oid type_id)
{
    Type tup = typeidType(type_id);
    Oid relid = typeTypeRelid(tup);
    ReleaseSysCache(tup);
    return relid;
}

Oid typeTypeId(Type tp)
{
    if (tp == nullptr)
        elog(ERROR, "typeTypeId() called with NULL type struct");
    return HeapTupleGetOid(tp);
}

int16 typeLen(Type t) { return DatumGetInt16(type_attr(t, Anum_qx_type_typlen)); }

bool typeByVal(Type t) { return DatumGetBool(type_attr(t, Anum_qx_type_typbyval)); }

// The name is copied because the attribute points into tuple data, and the copy stays valid after
// the caller releases the tuple.
char *typeTypeName(Type t) { return pstrdup(NameStr(*DatumGetName(type_attr(t, Anum_qx_type_typname)))); }

Oid typeTypeRelid(Type typ) { return type_oid_attr(typ, Anum_qx_type_typrelid); }

Oid typeTypeCollation(Type typ) { return type_oid_attr(typ, Anum_qx_type_typcollation); }

void stringTypeInputInfo(Type tp, Oid *typinput, Oid *typioparam)
{
    *typinput = type_oid_attr(tp, Anum_qx_type_typinput);
    /* An array type's input function reads its element type; others their own. */
    Oid typelem = type_oid_attr(tp, Anum_qx_type_typelem);
    *typioparam = OidIsValid(typelem) ? typelem : HeapTupleGetOid(tp);
}

// Converts a literal's text by the type's input function. That function also gets atttypmod, so it
// can apply a length or precision while reading.
Datum stringTypeDatum(Type tp, char *string, int32 atttypmod)
{
    Oid typinput, typioparam;
    stringTypeInputInfo(tp, &typinput, &typioparam);
    return OidInputFunctionCall(typinput, string, typioparam, atttypmod);
}

// Lets the SQL grammar do the work: the text is placed after "SELECT NULL::", parsed, and the
// cast's type name is taken from the tree. So "numeric(10,2)" or "s.t[]" is read as it would be in
// a query. Failures are raised as errors; there is no null or invalid result to check for.
void parseTypeString(const char *str, Oid *typeid_p, int32 *typmod_p)
{
    // Catches empty and all-blank text, where the leading run of blanks is as long as the whole
    // string: for three spaces, 3 == 3.
    if (strspn(str, " \t\n\r\f") == strlen(str))
        ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("invalid type name \"%s\"", str)));

    char *query = psprintf("SELECT NULL::%s", str);
    List *raw;
    {
        // The scope covers the parse alone, so later errors, such as an unknown type, don't get
        // the "invalid type name" context.
        ErrorContextScope ptserrcontext(pts_error_callback, const_cast<char *>(str));
        raw = raw_parser(query);
    }
    TypeName *typeName = bare_type_name(raw);
    if (typeName == nullptr)
        ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("invalid type name \"%s\"", str)));
    // There is no ParseState to pass, because any location in the tree refers to the built query
    // and not to text the user wrote.
    typenameTypeIdAndMod(nullptr, typeName, typeid_p, typmod_p);
    pfree(query);
}
