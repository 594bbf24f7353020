// The type cache on the real catalogs of template1: operators and support
// functions from the default operator classes, element properties of
// arrays, row structures and their invalidation, the anonymous record
// registry, range data and enum order.
#include "corvex.h"

#include "access/heapam.h"
#include "access/tupdesc.h"
#include "access/tuptoaster.h"
#include "access/xact.h"
#include "catalog/indexing.h"
#include "catalog/namespace.h"
#include "catalog/qx_oids.h"
#include "catalog/qx_type_fn.h"
#include "miscadmin.h"
#include "nodes/bitmapset.h"
#include "support/child_report.h"
#include "support/template1_backend.h"
#include "utils/lsyscache.h"
#include "utils/name.h"
#include "utils/rel.h"
#include "utils/typcache.h"
#include "utils/varlena.h"
#include "varatt.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string opname(Oid opno)
{
    if (!OidIsValid(opno))
        return "-";
    const char *name = get_opname(opno);
    return name != nullptr ? name : "#" + std::to_string(opno);
}

std::string funcname(Oid funcid)
{
    if (!OidIsValid(funcid))
        return "-";
    const char *name = get_func_name(funcid);
    return name != nullptr ? name : "#" + std::to_string(funcid);
}

// "eq lt gt cmp hash" of the type's item, all requested at once.
std::string support_of(Oid type)
{
    TypeCacheItem *t = lookup_type_cache(type, TYPECACHE_EQ_OPR | TYPECACHE_LT_OPR | TYPECACHE_GT_OPR |
                                                   TYPECACHE_CMP_PROC | TYPECACHE_HASH_PROC);
    return opname(t->eq_opr) + " " + opname(t->lt_opr) + " " + opname(t->gt_opr) + " " + funcname(t->cmp_proc) +
           " " + funcname(t->hash_proc);
}

struct Case {
    Oid type;
    const char *expected;
};

TEST(TypeCache, OperatorsAndFunctionsOfTheDefaultClasses)
{
    const std::vector<Case> cases = {
        {INT4OID, "= < > btint4cmp hashint4"},
        {TEXTOID, "= < > bttextcmp hashtext"},
        {1007 /* int4[] */, "= < > btarraycmp hash_array"},
        // Its element type is int2, so it takes the array classes; its own hash class's equality is not the
        // array equality, so there is no hash function.
        {22 /* int2vector */, "= < > btarraycmp -"},
        // No class at all: nothing, for the array either.
        {600 /* point */, "- - - - -"},
        {1017 /* point[] */, "- - - - -"},
    };
    Template1 db;
    std::vector<std::string> lines = db.run([&] {
        std::vector<std::string> out;
        for (const Case &c : cases)
            out.push_back(support_of(c.type));
        return out;
    });
    ASSERT_EQ(lines.size(), cases.size()) << (lines.empty() ? "" : lines.back());
    for (size_t i = 0; i < cases.size(); i++)
        EXPECT_EQ(lines[i], cases[i].expected) << cases[i].type;
}

// Inserts a catalog row (columns in order) and returns its OID.
Oid insert_row(Oid relid, const std::vector<Datum> &values)
{
    Relation rel = heap_open(relid, RowExclusiveLock);
    bool isnull[16] = {};
    HeapTuple tup = heap_form_tuple(RelationGetDescr(rel), values.data(), isnull);
    Oid oid = simple_heap_insert(rel, tup);
    CatalogUpdateIndexes(rel, tup);
    heap_close(rel, RowExclusiveLock);
    CommandCounterIncrement();
    return oid;
}

// A default operator class of the access method for the type, in a family of its own, with its operators and
// one support function.
void add_class(Oid am, const char *name, Oid type, const std::vector<std::pair<int16, Oid>> &operators, Oid proc)
{
    NameData opname;
    namestrcpy(&opname, name);
    Oid family = insert_row(OperatorFamilyRelationId, {ObjectIdGetDatum(am), NameGetDatum(&opname),
                                                       ObjectIdGetDatum(QX_CATALOG_NAMESPACE),
                                                       ObjectIdGetDatum(BOOTSTRAP_SUPERUSERID)});
    (void) insert_row(OperatorClassRelationId,
                      {ObjectIdGetDatum(am), NameGetDatum(&opname), ObjectIdGetDatum(QX_CATALOG_NAMESPACE),
                       ObjectIdGetDatum(BOOTSTRAP_SUPERUSERID), ObjectIdGetDatum(family), ObjectIdGetDatum(type),
                       BoolGetDatum(true), ObjectIdGetDatum(InvalidOid)});
    for (auto [strategy, opr] : operators)
        (void) insert_row(AccessMethodOperatorRelationId,
                          {ObjectIdGetDatum(family), ObjectIdGetDatum(type), ObjectIdGetDatum(type),
                           Int16GetDatum(strategy), CharGetDatum('s'), ObjectIdGetDatum(opr), ObjectIdGetDatum(am),
                           ObjectIdGetDatum(InvalidOid)});
    (void) insert_row(AccessMethodProcedureRelationId, {ObjectIdGetDatum(family), ObjectIdGetDatum(type),
                                                        ObjectIdGetDatum(type), Int16GetDatum(1),
                                                        ObjectIdGetDatum(proc)});
}

// xid has an equality operator but no operator class of either method.
constexpr Oid XidEq = 9370, Int4Eq = 8010, Int4Lt = 8012, Int4Gt = 8014, HashInt4 = F_HASHINT4, BtTidCmp = F_BTTIDCMP,
              XidArray = 1011;

TEST(TypeCache, AHashClassGivesEqualityOnlyUntilAnOrderingClassComes)
{
    Template1 db;
    std::vector<std::string> lines = db.run([] {
        std::vector<std::string> out;
        // (The array's item is not made yet: element properties, once checked, are kept for the process.)
        out.push_back(support_of(XIDOID));
        // Any operator will do for the cache: a different one from the B-tree family's, to tell them apart.
        add_class(HASH_AM_OID, "xid_hash_ops", XIDOID, {{1, Int4Eq}}, HashInt4);
        TypeCacheItem *t = lookup_type_cache(XIDOID, TYPECACHE_EQ_OPR);
        out.push_back(std::to_string(t->eq_opr == Int4Eq));
        // An array of a type without B-tree ordering: equality (and hashing) only.
        out.push_back(support_of(XIDOID) + " / " + support_of(XidArray));
        // Any three-way function will do as the support function: the cache only records it.
        add_class(BTREE_AM_OID, "xid_btree_ops", XIDOID, {{1, Int4Lt}, {3, XidEq}, {5, Int4Gt}}, BtTidCmp);
        // The equality operator is taken again from the B-tree family; the hash family's function no longer fits.
        out.push_back(support_of(XIDOID));
        out.push_back(std::to_string(t->eq_opr == XidEq));
        return out;
    });
    std::vector<std::string> expected = {
        "- - - - -",
        "1",
        "= - - - hashint4 / = - - - hash_array",
        "= < > bttidcmp -",
        "1",
    };
    EXPECT_EQ(lines, expected);
}

TEST(TypeCache, RowsCompareWhenAllTheirColumnsDo)
{
    Template1 db;
    std::vector<std::string> lines = db.run([] {
        std::vector<std::string> out;
        // The built-in B-tree class of record.
        out.push_back(support_of(RECORDOID));
        // Every column of qx_namespace's row has equality and ordering, except its access list (aclitem[]).
        out.push_back(support_of(get_rel_type_id(NamespaceRelationId)));
        // qx_opclass's row has only ordered columns (names, OIDs and a flag).
        out.push_back(support_of(get_rel_type_id(OperatorClassRelationId)));
        return out;
    });
    std::vector<std::string> expected = {"= < > btrecordcmp -", "- - - - -", "= < > btrecordcmp -"};
    EXPECT_EQ(lines, expected);
}

TEST(TypeCache, PreparedDescriptorsFamiliesAndStorage)
{
    Template1 db;
    std::vector<std::string> lines = db.run([] {
        std::vector<std::string> out;
        // Only what is asked for is filled.
        TypeCacheItem *t = lookup_type_cache(INT8OID, TYPECACHE_HASH_OPFAMILY);
        out.push_back(std::to_string(OidIsValid(t->hash_opf)) + std::to_string(OidIsValid(t->btree_opf)) +
                      std::to_string(OidIsValid(t->eq_opr)) + std::to_string(OidIsValid(t->hash_proc)));
        t = lookup_type_cache(INT8OID, TYPECACHE_EQ_OPR_FINFO | TYPECACHE_CMP_PROC_FINFO | TYPECACHE_HASH_PROC_FINFO);
        out.push_back(std::to_string(t->eq_opr_finfo.function_oid == get_opcode(t->eq_opr)) +
                      std::to_string(t->cmp_proc_finfo.function_oid == t->cmp_proc) +
                      std::to_string(t->hash_proc_finfo.function_oid == t->hash_proc) +
                      std::to_string(OidIsValid(t->btree_opf)) + std::to_string(t->btree_opintype == INT8OID));
        out.push_back(std::to_string(t->typlen) + " " + std::to_string(t->typbyval) + " " + t->typalign + " " +
                      t->typstorage + " " + t->typtype);
        // The same item every time.
        out.push_back(std::to_string(lookup_type_cache(INT8OID, 0) == t));
        out.push_back(attempt([] { (void) lookup_type_cache(InvalidOid, 0); }));
        (void) TypeShellMake("shelly", QX_CATALOG_NAMESPACE, BOOTSTRAP_SUPERUSERID);
        CommandCounterIncrement();
        Oid shell = TypenameGetTypid("shelly");
        out.push_back(attempt([&] { (void) lookup_type_cache(shell, 0); }));
        return out;
    });
    std::vector<std::string> expected = {
        "1000", "11111", "8 1 d p b", "1", "XX000 cache lookup failed for type 0 / ",
        "42704 type \"shelly\" is only a shell / ",
    };
    EXPECT_EQ(lines, expected);
}

TEST(TypeCache, RangeData)
{
    Template1 db;
    std::vector<std::string> lines = db.run([] {
        std::vector<std::string> out;
        TypeCacheItem *t = lookup_type_cache(3904 /* int4range */, TYPECACHE_RANGE_INFO);
        out.push_back(std::to_string(t->rngelemtype != nullptr ? t->rngelemtype->type_id : 0) + " " +
                      funcname(t->rng_cmp_proc_finfo.function_oid) + " " +
                      funcname(t->rng_canonical_finfo.function_oid) + " " +
                      funcname(t->rng_subdiff_finfo.function_oid) + " " + std::to_string(t->rng_collation));
        // Not a range: nothing to load.
        t = lookup_type_cache(INT4OID, TYPECACHE_RANGE_INFO);
        out.push_back(std::to_string(t->rngelemtype == nullptr));
        return out;
    });
    std::vector<std::string> expected = {"23 btint4cmp int4range_canonical int4range_subdiff 0", "1"};
    EXPECT_EQ(lines, expected);
}

// A record descriptor of the column types, named f1, f2, ...
TupleDesc record_desc(const std::vector<Oid> &types)
{
    TupleDesc desc = CreateTemplateTupleDesc(int(types.size()), false);
    for (size_t i = 0; i < types.size(); i++)
        TupleDescInitEntry(desc, int16(i + 1), ("f" + std::to_string(i + 1)).c_str(), types[i], -1, 0);
    desc->tdtypeid = RECORDOID;
    desc->tdtypmod = -1;
    return desc;
}

TEST(TypeCache, AnonymousRecordRegistry)
{
    Template1 db;
    std::vector<std::string> lines = db.run([] {
        std::vector<std::string> out;
        out.push_back(attempt([] { (void) lookup_rowtype_tupdesc(RECORDOID, -1); }));
        out.push_back(attempt([] { (void) lookup_rowtype_tupdesc(RECORDOID, 0); }));
        out.push_back(std::to_string(lookup_rowtype_tupdesc_noerror(RECORDOID, 0, true) == nullptr));

        TupleDesc a = record_desc({INT4OID, TEXTOID});
        TupleDesc b = record_desc({INT4OID, TEXTOID});
        TupleDesc c = record_desc({INT4OID, INT8OID});
        std::vector<Oid> wide(17, INT4OID);
        wide[16] = TEXTOID;
        TupleDesc d = record_desc(wide);
        wide.back() = INT8OID;
        TupleDesc e = record_desc(wide);
        for (TupleDesc desc : {a, b, c, d, e, record_desc({INT4OID, TEXTOID})}) {
            assign_record_type_typmod(desc);
            out.push_back(std::to_string(desc->tdtypmod));
        }
        TupleDesc found = lookup_rowtype_tupdesc(RECORDOID, 3);
        out.push_back(std::to_string(found->natts) + " " + std::to_string(found->attrs[16]->atttypid) + " " +
                      std::to_string(found->tdrefcount));
        DecrTupleDescRefCount(found);
        TupleDesc copy = lookup_rowtype_tupdesc_copy(RECORDOID, 1);
        TupleDesc registered = lookup_rowtype_tupdesc_noerror(RECORDOID, 1, false);
        out.push_back(std::to_string(copy != registered) + " " + std::to_string(copy->attrs[1]->atttypid) + " " +
                      std::to_string(copy->tdrefcount));
        DecrTupleDescRefCount(registered);
        out.push_back(attempt([] { (void) lookup_rowtype_tupdesc(RECORDOID, 4); }));
        out.push_back(attempt([] { (void) lookup_rowtype_tupdesc(INT4OID, -1); }));
        out.push_back(std::to_string(lookup_rowtype_tupdesc_noerror(INT4OID, -1, true) == nullptr));
        return out;
    });
    std::vector<std::string> expected = {
        "42809 record type has not been registered / ",
        "42809 record type has not been registered / ",
        "1",
        "0", "0", "1", "2", "3", "0",
        "17 20 2",
        "1 20 -1",
        "42809 record type has not been registered / ",
        "42809 type integer is not composite / ",
        "1",
    };
    EXPECT_EQ(lines, expected);
}

// The column count of the relation, from its relation-cache entry.
int relation_natts(Oid relid)
{
    Relation rel = relation_open(relid, AccessShareLock);
    int natts = RelationGetDescr(rel)->natts;
    relation_close(rel, AccessShareLock);
    return natts;
}

// A composite value of a registered record (int4, text) holding the text.
Datum record_value(TupleDesc desc, Datum text)
{
    Datum values[2] = {Int32GetDatum(7), text};
    bool nulls[2] = {false, false};
    HeapTuple tup = heap_form_tuple(desc, values, nulls);
    HeapTupleHeader data = tup->t_data;
    HeapTupleHeaderSetDatumLength(data, tup->t_len);
    HeapTupleHeaderSetTypeId(data, desc->tdtypeid);
    HeapTupleHeaderSetTypMod(data, desc->tdtypmod);
    return PointerGetDatum(data);
}

TEST(TypeCache, CompositeValuesAreFlattenedThroughTheirRowType)
{
    Template1 db;
    std::vector<std::string> lines = db.run([] {
        std::vector<std::string> out;
        TupleDesc desc = record_desc({INT4OID, TEXTOID});
        assign_record_type_typmod(desc);
        std::string long_text(3000, 'a');
        Datum plain = PointerGetDatum(cstring_to_text(long_text.c_str()));
        Datum compressed = toast_compress_datum(plain);
        out.push_back(std::to_string(VARATT_IS_COMPRESSED(DatumGetPointer(compressed))));

        Datum flat = toast_flatten_tuple_attribute(record_value(desc, compressed), RECORDOID, desc->tdtypmod);
        auto *header = (HeapTupleHeader) DatumGetPointer(flat);
        HeapTupleData tup;
        tup.t_len = VARSIZE(header);
        tup.t_data = header;
        Datum values[2];
        bool nulls[2];
        heap_deform_tuple(&tup, desc, values, nulls);
        out.push_back(std::to_string(DatumGetInt32(values[0])) + " " +
                      std::to_string(VARATT_IS_COMPRESSED(DatumGetPointer(values[1]))) + " " +
                      std::to_string(text_to_cstring((text *) DatumGetPointer(values[1])) == long_text));
        // Nothing to expand, or no known row type: the value as given.
        Datum as_is = record_value(desc, plain);
        out.push_back(std::to_string(toast_flatten_tuple_attribute(as_is, RECORDOID, desc->tdtypmod) == as_is));
        out.push_back(std::to_string(toast_flatten_tuple_attribute(as_is, RECORDOID, 999) == as_is));
        // Flattening gives back the reference it took on the cached row type.
        TupleDesc cached = lookup_rowtype_tupdesc(RECORDOID, desc->tdtypmod);
        int before = cached->tdrefcount;
        (void) toast_flatten_tuple_attribute(record_value(desc, compressed), RECORDOID, desc->tdtypmod);
        (void) toast_flatten_tuple_attribute(as_is, RECORDOID, desc->tdtypmod);
        out.push_back(std::to_string(cached->tdrefcount - before));
        DecrTupleDescRefCount(cached);
        return out;
    });
    std::vector<std::string> expected = {"1", "7 0 1", "1", "1", "0"};
    EXPECT_EQ(lines, expected);
}

TEST(TypeCache, RowStructuresAreDroppedByRelationInvalidation)
{
    Template1 db;
    std::vector<std::string> lines = db.run([] {
        std::vector<std::string> out;
        Oid rowtype = get_rel_type_id(RelationRelationId);
        TupleDesc desc = lookup_rowtype_tupdesc(rowtype, -1);
        out.push_back(std::to_string(desc->natts == relation_natts(RelationRelationId)));
        DecrTupleDescRefCount(desc);
        TypeCacheItem *t = lookup_type_cache(rowtype, TYPECACHE_TUPDESC);
        out.push_back(std::to_string(t->tupDesc == desc) + " " + t->typtype);
        // Another relation's invalidation leaves it; its own (or all) drops it.
        TypeCacheRelCallback(Datum(0), NamespaceRelationId);
        out.push_back(std::to_string(t->tupDesc != nullptr));
        TypeCacheRelCallback(Datum(0), RelationRelationId);
        out.push_back(std::to_string(t->tupDesc == nullptr));
        (void) lookup_type_cache(rowtype, TYPECACHE_TUPDESC);
        TypeCacheRelCallback(Datum(0), InvalidOid);
        out.push_back(std::to_string(t->tupDesc == nullptr));
        desc = lookup_rowtype_tupdesc(rowtype, -1);
        out.push_back(std::to_string(desc->natts == relation_natts(RelationRelationId)));
        DecrTupleDescRefCount(desc);
        return out;
    });
    std::vector<std::string> expected = {"1", "1 c", "1", "1", "1", "1"};
    EXPECT_EQ(lines, expected);
}

// An enum type of that name with no values yet.
Oid make_enum_type(const char *name = "mood")
{
    Oid type = TypeCreate(InvalidOid, name, QX_CATALOG_NAMESPACE, InvalidOid, 0, BOOTSTRAP_SUPERUSERID, 4, 'e', 'E', false,
                          ',', F_ENUM_IN, F_ENUM_OUT, F_ENUM_RECV, F_ENUM_SEND, InvalidOid, InvalidOid, InvalidOid,
                          InvalidOid, false, InvalidOid, InvalidOid, nullptr, nullptr, true, 'i', 'p', -1, 0, false,
                          InvalidOid);
    CommandCounterIncrement();
    return type;
}

void add_enum_value(Oid type, Oid value, float4 sort_order, const char *label)
{
    Relation rel = heap_open(EnumRelationId, RowExclusiveLock);
    NameData name;
    namestrcpy(&name, label);
    Datum values[3] = {ObjectIdGetDatum(type), Float4GetDatum(sort_order), NameGetDatum(&name)};
    bool nulls[3] = {false, false, false};
    HeapTuple tup = heap_form_tuple(RelationGetDescr(rel), values, nulls);
    HeapTupleSetOid(tup, value);
    simple_heap_insert(rel, tup);
    CatalogUpdateIndexes(rel, tup);
    heap_close(rel, RowExclusiveLock);
    CommandCounterIncrement();
}

TEST(TypeCache, EnumOrder)
{
    Template1 db;
    std::vector<std::string> lines = db.run([] {
        std::vector<std::string> out;
        Oid mood = make_enum_type();
        // Created in order: OID order is sort order.
        add_enum_value(mood, 70000, 1, "sad");
        add_enum_value(mood, 70002, 2, "ok");
        add_enum_value(mood, 70004, 3, "happy");
        // Added later between sad and ok: a higher OID with a lower position.
        add_enum_value(mood, 70010, 1.5, "meh");
        TypeCacheItem *t = lookup_type_cache(mood, 0);
        auto cmp = [&](Oid a, Oid b) { return std::to_string(compare_values_of_enum(t, a, b)); };
        out.push_back(cmp(70000, 70004) + cmp(70004, 70002) + cmp(70002, 70002));
        out.push_back(cmp(70010, 70002) + cmp(70000, 70010) + cmp(70010, 70004));
        EnumOrderData *data = t->enumData;
        out.push_back(std::to_string(data->num_values) + " " + std::to_string(data->bitmap_base) + " " +
                      std::to_string(bms_num_members(data->sorted_values)));
        // A value committed after the data was loaded: read again.
        add_enum_value(mood, 69990, 0.5, "awful");
        out.push_back(cmp(69990, 70000) + cmp(70010, 69990));
        out.push_back(std::to_string(t->enumData->num_values));
        out.push_back(attempt([&] { (void) compare_values_of_enum(t, 70000, 12345); }));
        out.push_back(attempt([] { (void) compare_values_of_enum(lookup_type_cache(INT4OID, 0), 1, 2); }));
        // More values than the loader's first working array holds, in reverse OID order.
        Oid many = make_enum_type("many");
        for (int i = 0; i < 150; i++)
            add_enum_value(many, Oid(80000 + 2 * i), float4(150 - i), ("v" + std::to_string(i)).c_str());
        TypeCacheItem *m = lookup_type_cache(many, 0);
        std::string order = std::to_string(compare_values_of_enum(m, 80000, 80298)) +
                            std::to_string(compare_values_of_enum(m, 80100, 80102));
        out.push_back(order + " " + std::to_string(m->enumData->num_values) + " " +
                      std::to_string(bms_num_members(m->enumData->sorted_values)));
        return out;
    });
    std::vector<std::string> expected = {
        "-110",
        "-1-1-1",
        "4 70000 3",
        "-11",
        "5",
        "XX000 enum value 12345 not found in cache for enum mood / ",
        "42809 integer is not an enum / ",
        "11 150 0",
    };
    EXPECT_EQ(lines, expected);
}

} // namespace
