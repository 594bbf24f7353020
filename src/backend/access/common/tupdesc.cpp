/*
 * Tuple descriptors: construction, copies, reference counting, equality.
 */
#include "corvex.h"

#include "access/tupdesc.h"
#include "catalog/qx_columns.h"
#include "nodes/parsenodes.h"
#include "nodes/value.h"
#include "parser/parse_type.h"
#include "utils/lsyscache.h"
#include "utils/name.h"
#include "utils/resowner.h"
#include "utils/syscache.h"

namespace {

/* What a column takes from its type's catalog row. */
struct ColumnTypeInfo {
    // A positive value is a fixed width in bytes, -1 a variable-length value that carries its own
    // length, and -2 a null-terminated string.
    int16 typlen;
    // True when the Datum holds the value itself, false when it holds a pointer to it.
    bool typbyval;
    char typalign;
    char typstorage;
    // Zero for types that have no collation.
    Oid typcollation;
};

/*
 * The rows of the types the row and scalar code describes most, as the
 * catalog holds them: a descriptor of these needs no catalog lookup.
 */
struct BuiltinTypeInfo {
    Oid oid;
    ColumnTypeInfo info;
};
// A match here is returned without consulting the catalog, so each entry must agree with the
// catalog row for its type. The 8-byte types are marked by value, which requires a Datum of 8
// bytes.
constexpr BuiltinTypeInfo builtin_types[] = {
    {16, {1, true, 'c', 'p', 0}},                          /* bool */
    {17, {-1, false, 'i', 'x', 0}},                        /* bytea */
    {18, {1, true, 'c', 'p', 0}},                          /* "char" */
    {19, {NAMEDATALEN, false, 'c', 'p', 0}},               /* name */
    {20, {8, true, 'd', 'p', 0}},                          /* int8 */
    {21, {2, true, 's', 'p', 0}},                          /* int2 */
    {22, {-1, false, 'i', 'p', 0}},                        /* int2vector */
    {23, {4, true, 'i', 'p', 0}},                          /* int4 */
    {25, {-1, false, 'i', 'x', DEFAULT_COLLATION_OID}},    /* text */
    {26, {4, true, 'i', 'p', 0}},                          /* oid */
    {30, {-1, false, 'i', 'p', 0}},                        /* oidvector */
    {700, {4, true, 'i', 'p', 0}},                         /* float4 */
    {701, {8, true, 'd', 'p', 0}},                         /* float8 */
    {1042, {-1, false, 'i', 'x', DEFAULT_COLLATION_OID}},  /* bpchar */
    {1043, {-1, false, 'i', 'x', DEFAULT_COLLATION_OID}},  /* varchar */
    {1082, {4, true, 'i', 'p', 0}},                        /* date */
    {1114, {8, true, 'd', 'p', 0}},                        /* timestamp */
    {1184, {8, true, 'd', 'p', 0}},                        /* timestamptz */
    {1700, {-1, false, 'i', 'm', 0}},                      /* numeric */
    {2249, {-1, false, 'd', 'x', 0}},                      /* record */
    {2275, {-2, false, 'c', 'p', 0}},                      /* cstring */
};

// The default argument is evaluated at the call site, so a failed lookup is reported under the
// name of the calling function, such as TupleDescInitEntry, rather than this helper.
ColumnTypeInfo lookup_column_type(Oid typid, const char *routine = __builtin_FUNCTION())
{
    for (const BuiltinTypeInfo &t : builtin_types)
        if (t.oid == typid)
            return t.info;
    HeapTuple tup = SearchSysCache1(TYPE_BY_OID, ObjectIdGetDatum(typid));
    if (tup == nullptr)
        elog_as(routine, ERROR, "cache lookup failed for type %u", typid);
    auto column = [tup](int attnum) {
        bool isnull;
        return SysCacheGetAttr(TYPE_BY_OID, tup, attnum, &isnull);
    };
    ColumnTypeInfo info;
    info.typlen = DatumGetInt16(column(Anum_qx_type_typlen));
    info.typbyval = DatumGetBool(column(Anum_qx_type_typbyval));
    info.typalign = DatumGetChar(column(Anum_qx_type_typalign));
    info.typstorage = DatumGetChar(column(Anum_qx_type_typstorage));
    info.typcollation = DatumGetObjectId(column(Anum_qx_type_typcollation));
    // The fields were converted to plain scalars first, so info keeps no pointer into the cached
    // tuple after its release.
    ReleaseSysCache(tup);
    return info;
}

// Gives both constructors the same starting state: an anonymous record type without constraints.
// The copy functions overwrite the type id and modifier afterwards.
TupleDesc init_descriptor(TupleDesc desc, int natts, bool hasoid, Form_qx_attribute *attrs)
{
    desc->natts = natts;
    desc->attrs = attrs;
    desc->constr = nullptr;
    desc->tdtypeid = RECORDOID;
    desc->tdtypmod = -1;
    desc->tdhasoid = hasoid;
    // -1 means the descriptor is not reference counted. IncrTupleDescRefCount asserts a count of
    // at least zero, so an owner that wants counting must first set it to 0.
    desc->tdrefcount = -1;
    return desc;
}

} // namespace

// The attribute rows are left uninitialised; each must be filled, by TupleDescInitEntry or by
// copying a whole row, before anything reads it.
TupleDesc CreateTemplateTupleDesc(int natts, bool hasoid)
{
    AssertArg(natts >= 0);

    /* One allocation: the descriptor, the row pointers, then the rows on 8-byte boundaries. */
    Size attroffset = MAXALIGN(sizeof(tupleDesc));
    // The pointer array is rounded up too: three 4-byte pointers take 12 bytes, so the rows would
    // start 16 bytes after attroffset. Because everything shares one block, a single pfree of the
    // descriptor releases the rows as well.
    Size rowsoffset = MAXALIGN(attroffset + (Size) natts * sizeof(Form_qx_attribute));
    Size rowsize = MAXALIGN(sizeof(FormData_qx_attribute));
    char *mem = (char *) palloc(rowsoffset + (Size) natts * rowsize);

    TupleDesc desc = (TupleDesc) mem;
    Form_qx_attribute *attrs = nullptr;
    if (natts > 0) {
        attrs = (Form_qx_attribute *) (mem + attroffset);
        for (int i = 0; i < natts; i++)
            attrs[i] = (Form_qx_attribute) (mem + rowsoffset + (Size) i * rowsize);
    }
    return init_descriptor(desc, natts, hasoid, attrs);
}

// Adopts the caller's row pointers instead of copying them, so the array and its rows must outlive
// the descriptor, and changes to them show through it.
TupleDesc CreateTupleDesc(int natts, bool hasoid, Form_qx_attribute *attrs)
{
    AssertArg(natts >= 0);
    return init_descriptor(palloc_object<tupleDesc>(), natts, hasoid, natts > 0 ? attrs : nullptr);
}

// Constraints are not carried over. The not-null and default flags are cleared to match, since
// otherwise a column would claim a default that constr does not hold.
TupleDesc CreateTupleDescCopy(TupleDesc tupdesc)
{
    TupleDesc desc = CreateTemplateTupleDesc(tupdesc->natts, tupdesc->tdhasoid);
    for (int i = 0; i < desc->natts; i++) {
        // Rows are copied one at a time because the source may come from CreateTupleDesc, whose
        // rows need not be adjacent in memory.
        memcpy(desc->attrs[i], tupdesc->attrs[i], sizeof(FormData_qx_attribute));
        desc->attrs[i]->attnotnull = false;
        desc->attrs[i]->atthasdef = false;
    }
    // The reference count is not copied; the new descriptor starts uncounted whatever the state of
    // the source.
    desc->tdtypeid = tupdesc->tdtypeid;
    desc->tdtypmod = tupdesc->tdtypmod;
    return desc;
}

// Makes a deep copy, constraint strings included, so either descriptor can be freed without
// affecting the other. The column flags keep their values here because the constraints they refer
// to come along.
TupleDesc CreateTupleDescCopyConstr(TupleDesc tupdesc)
{
    TupleDesc desc = CreateTemplateTupleDesc(tupdesc->natts, tupdesc->tdhasoid);
    for (int i = 0; i < desc->natts; i++)
        memcpy(desc->attrs[i], tupdesc->attrs[i], sizeof(FormData_qx_attribute));

    if (const TupleConstr *constr = tupdesc->constr) {
        // Zeroed so that defval and check stay null when their counts are zero, which
        // FreeTupleDesc tests before freeing them.
        TupleConstr *cpy = palloc0_object<TupleConstr>();
        cpy->has_not_null = constr->has_not_null;
        if ((cpy->num_defval = constr->num_defval) > 0) {
            cpy->defval = palloc_array<AttrDefault>(cpy->num_defval);
            for (int i = 0; i < cpy->num_defval; i++) {
                cpy->defval[i].adnum = constr->defval[i].adnum;
                cpy->defval[i].adbin = constr->defval[i].adbin ? pstrdup(constr->defval[i].adbin) : nullptr;
            }
        }
        if ((cpy->num_check = constr->num_check) > 0) {
            cpy->check = palloc_array<ConstrCheck>(cpy->num_check);
            for (int i = 0; i < cpy->num_check; i++) {
                const ConstrCheck &src = constr->check[i];
                cpy->check[i].ccname = src.ccname ? pstrdup(src.ccname) : nullptr;
                cpy->check[i].ccbin = src.ccbin ? pstrdup(src.ccbin) : nullptr;
                cpy->check[i].ccvalid = src.ccvalid;
                cpy->check[i].ccnoinherit = src.ccnoinherit;
            }
        }
        desc->constr = cpy;
    }
    desc->tdtypeid = tupdesc->tdtypeid;
    desc->tdtypmod = tupdesc->tdtypmod;
    return desc;
}

// Does not look at tdrefcount, so a direct caller must know that no counted reference remains.
// Strings are freed before the arrays that point to them, and the arrays before the constraint
// struct.
void FreeTupleDesc(TupleDesc tupdesc)
{
    /* Template descriptors hold their rows in their own allocation; adopted arrays stay the caller's. */
    if (TupleConstr *constr = tupdesc->constr) {
        for (int i = 0; i < constr->num_defval; i++)
            if (constr->defval[i].adbin)
                pfree(constr->defval[i].adbin);
        if (constr->defval)
            pfree(constr->defval);
        for (int i = 0; i < constr->num_check; i++) {
            if (constr->check[i].ccname)
                pfree(constr->check[i].ccname);
            if (constr->check[i].ccbin)
                pfree(constr->check[i].ccbin);
        }
        if (constr->check)
            pfree(constr->check);
        pfree(constr);
    }
    pfree(tupdesc);
}

// Works only on counted descriptors, those whose count is zero or more; a freshly built one has -1
// and fails the assertion.
void IncrTupleDescRefCount(TupleDesc tupdesc)
{
    Assert(tupdesc->tdrefcount >= 0);
    /* Room first, so that a failure to enlarge leaves the count as it was. */
    ResourceOwnerEnlargeTupleDescs(CurrentResourceOwner);
    tupdesc->tdrefcount++;
    // Recording the reference with the owner lets it be released during cleanup if an error skips
    // the matching decrement.
    ResourceOwnerRememberTupleDesc(CurrentResourceOwner, tupdesc);
}

// Must run under the same CurrentResourceOwner as the matching increment, because that owner is
// asked to forget the reference. A count of 2 drops to 1 and the descriptor stays; a count of 1
// drops to 0 and it is freed, so the caller must not touch it afterwards.
void DecrTupleDescRefCount(TupleDesc tupdesc)
{
    Assert(tupdesc->tdrefcount > 0);
    ResourceOwnerForgetTupleDesc(CurrentResourceOwner, tupdesc);
    if (--tupdesc->tdrefcount == 0)
        FreeTupleDesc(tupdesc);
}

// The row type id is compared, but tdtypmod and the reference count are not, so descriptors
// differing only in those are equal.
bool equalTupleDescs(TupleDesc tupdesc1, TupleDesc tupdesc2)
{
    if (tupdesc1->natts != tupdesc2->natts || tupdesc1->tdtypeid != tupdesc2->tdtypeid ||
        tupdesc1->tdhasoid != tupdesc2->tdhasoid)
        return false;

    // Columns are compared position by position; the same columns in another order make the
    // descriptors unequal.
    for (int i = 0; i < tupdesc1->natts; i++) {
        const FormData_qx_attribute *a = tupdesc1->attrs[i];
        const FormData_qx_attribute *b = tupdesc2->attrs[i];
        /* attrelid, attnum and attcacheoff do not make the row types differ. */
        if (strcmp(NameStr(a->attname), NameStr(b->attname)) != 0 || a->atttypid != b->atttypid ||
            a->attstattarget != b->attstattarget || a->attlen != b->attlen || a->attndims != b->attndims ||
            a->atttypmod != b->atttypmod || a->attbyval != b->attbyval || a->attstorage != b->attstorage ||
            a->attalign != b->attalign || a->attnotnull != b->attnotnull || a->atthasdef != b->atthasdef ||
            a->attisdropped != b->attisdropped || a->attislocal != b->attislocal ||
            a->attinhcount != b->attinhcount || a->attcollation != b->attcollation)
            return false;
    }

    const TupleConstr *c1 = tupdesc1->constr;
    const TupleConstr *c2 = tupdesc2->constr;
    // A missing constraint struct equals only another missing one, not a struct whose counts are
    // all zero.
    if (c1 == nullptr)
        return c2 == nullptr;
    if (c2 == nullptr)
        return false;
    // The counts must agree before the searches below, which only look for entries of the first
    // descriptor in the second and would not notice extra ones there.
    if (c1->has_not_null != c2->has_not_null || c1->num_defval != c2->num_defval)
        return false;
    /* Defaults and checks may be listed in any order. */
    for (int i = 0; i < c1->num_defval; i++) {
        const AttrDefault &d1 = c1->defval[i];
        int j = 0;
        while (j < c2->num_defval && c2->defval[j].adnum != d1.adnum)
            j++;
        // The search ends with j at the default for the same column or at num_defval when there is
        // none; testing the bound first keeps strcmp from reading past the array.
        if (j >= c2->num_defval || strcmp(d1.adbin, c2->defval[j].adbin) != 0)
            return false;
    }
    if (c1->num_check != c2->num_check)
        return false;
    for (int i = 0; i < c1->num_check; i++) {
        // A check needs the same name and the same expression text to match; ccvalid and
        // ccnoinherit take no part.
        const ConstrCheck &k1 = c1->check[i];
        int j = 0;
        while (j < c2->num_check &&
               !(strcmp(k1.ccname, c2->check[j].ccname) == 0 && strcmp(k1.ccbin, c2->check[j].ccbin) == 0))
            j++;
        if (j >= c2->num_check)
            return false;
    }
    return true;
}

// Overwrites the whole column entry with defaults plus the properties of its type. Anything a
// caller wants to differ, such as collation, storage, not-null or inheritance fields, has to be
// set after this call. An unknown type raises an error.
void TupleDescInitEntry(TupleDesc desc, int16 attributeNumber, const char *attributeName, Oid oidtypeid,
                        int32 typmod, int attdim)
{
    // Column numbers start at 1 while the array starts at 0, so column 1 is attrs[0].
    AssertArg(attributeNumber >= 1 && attributeNumber <= desc->natts);
    Form_qx_attribute att = desc->attrs[attributeNumber - 1];

    att->attrelid = 0;
    if (attributeName != nullptr)
        namestrcpy(&att->attname, attributeName);
    else
        memset(NameStr(att->attname), 0, NAMEDATALEN);
    att->attstattarget = -1;
    // -1 means that the column's offset within a row has not been worked out yet.
    att->attcacheoff = -1;
    att->atttypmod = typmod;
    att->attnum = attributeNumber;
    att->attndims = attdim;
    att->attnotnull = false;
    att->atthasdef = false;
    att->attisdropped = false;
    att->attislocal = true;
    att->attinhcount = 0;

    ColumnTypeInfo type = lookup_column_type(oidtypeid);
    att->atttypid = oidtypeid;
    att->attlen = type.typlen;
    att->attbyval = type.typbyval;
    att->attalign = type.typalign;
    att->attstorage = type.typstorage;
    att->attcollation = type.typcollation;
}

// Replaces the type's default collation; called before TupleDescInitEntry, its value would be
// overwritten.
void TupleDescInitEntryCollation(TupleDesc desc, int16 attributeNumber, Oid collationid)
{
    AssertArg(attributeNumber >= 1 && attributeNumber <= desc->natts);
    desc->attrs[attributeNumber - 1]->attcollation = collationid;
}

// The four lists run in parallel, with element i of each describing column i + 1, so they must be
// equally long. Every column is given zero array dimensions, and the result is an anonymous record
// type.
TupleDesc BuildDescFromLists(List *names, List *types, List *typmods, List *collations)
{
    int natts = list_length(names);
    Assert(natts == list_length(types) && natts == list_length(typmods) && natts == list_length(collations));

    TupleDesc desc = CreateTemplateTupleDesc(natts, false);
    for (int i = 0; i < natts; i++) {
        int16 attnum = (int16) (i + 1);
        TupleDescInitEntry(desc, attnum, strVal(list_nth(names, i)), list_nth_oid(types, i),
                           list_nth_int(typmods, i), 0);
        TupleDescInitEntryCollation(desc, attnum, list_nth_oid(collations, i));
    }
    return desc;
}

// Turns a list of ColumnDef nodes into a descriptor numbered in list order. Of the constraints
// only not-null is recorded: no defaults or checks are attached, and atthasdef stays false.
TupleDesc BuildDescForRelation(List *schema)
{
    int natts = list_length(schema);
    TupleDesc desc = CreateTemplateTupleDesc(natts, false);
    bool has_not_null = false;
    int16 attnum = 0;
    ListItem *l;
    foreach(l, schema)
    {
        auto *entry = static_cast<ColumnDef *>(lfirst(l));
        attnum++;
        Oid atttypid;
        int32 atttypmod;
        typenameTypeIdAndMod(nullptr, entry->typeName, &atttypid, &atttypmod);
        // Checked after the type name has been resolved, so an error from resolving it is raised
        // first.
        if (entry->typeName->setof)
            ereport(ERROR, (errcode(ERRCODE_INVALID_TABLE_DEFINITION),
                            errmsg("column \"%s\" cannot be declared SETOF", entry->colname)));
        // The number of array bounds becomes the dimension count, so a column declared with two
        // pairs of brackets gets attndims 2.
        TupleDescInitEntry(desc, attnum, entry->colname, atttypid, atttypmod,
                           list_length(entry->typeName->arrayBounds));
        TupleDescInitEntryCollation(desc, attnum, GetColumnDefCollation(nullptr, entry, atttypid));
        Form_qx_attribute att = desc->attrs[attnum - 1];
        // Zero means that the column definition sets no storage of its own, and the type's value
        // from TupleDescInitEntry stands.
        if (entry->storage != 0)
            att->attstorage = entry->storage;
        // These assignments come after TupleDescInitEntry because it resets the same fields to
        // nullable, local and an inheritance count of zero.
        att->attnotnull = entry->is_not_null;
        has_not_null |= entry->is_not_null;
        att->attislocal = entry->is_local;
        att->attinhcount = entry->inhcount;
    }
    // Without a not-null column constr stays null rather than pointing to an empty struct, a
    // difference that equalTupleDescs would notice.
    if (has_not_null) {
        auto *constr = palloc0_object<TupleConstr>();
        constr->has_not_null = true;
        desc->constr = constr;
    }
    return desc;
}
