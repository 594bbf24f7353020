// What the tests of the generic index interface and the catalog scans share:
// the test access method's function rows (in template1's qx_proc) and access-method row, a heap of
// (a int4, pad text) with an index of the test method on it, and helpers
// that fill both.
#pragma once

#include "heap/heap_table.h"
#include "indexam/test_am.h"
#include "support/index_relation.h"
#include "support/template1_checks.h"
#include "support/template1_storage.h"

#include "access/genam.h"
#include "utils/oid.h"
#include "utils/syscache.h"
#include "utils/varlena.h"

#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

constexpr Oid kInt4EqProc = F_INT4EQ;
constexpr Oid kHeapOid = 16500, kIndexOid = 16510;

// Adds the test method's functions to qx_proc as C functions of the test module.
inline void register_test_am_functions()
{
    static const Oid internal_args[6] = {INTERNALOID, INTERNALOID, INTERNALOID, INTERNALOID, INTERNALOID,
                                         INTERNALOID};
    struct Fn {
        Oid oid;
        const char *symbol;
        int16 nargs;
    };
    static const Fn fns[] = {
        {kTestAmInsert, "testam_insert", 6},       {kTestAmBeginscan, "testam_beginscan", 3},
        {kTestAmGettuple, "testam_gettuple", 2},   {kTestAmGetbitmap, "testam_getbitmap", 2},
        {kTestAmRescan, "testam_rescan", 5},       {kTestAmEndscan, "testam_endscan", 1},
        {kTestAmMarkpos, "testam_markpos", 1},     {kTestAmRestrpos, "testam_restrpos", 1},
        {kTestAmBulkdelete, "testam_bulkdelete", 4}, {kTestAmVacuumcleanup, "testam_vacuumcleanup", 2},
        {kTestAmCanreturn, "testam_canreturn", 1},
    };
    for (const Fn &fn : fns)
        InsertCatalogRow(ProcedureRelationId,
                         {{"proname", CatalogNameValue(fn.symbol)},
                          {"pronamespace", ObjectIdGetDatum(QX_CATALOG_NAMESPACE)},
                          {"proowner", ObjectIdGetDatum(10)},
                          {"prolang", ObjectIdGetDatum(13)}, // C
                          {"procost", Float4GetDatum(1)},
                          {"provolatile", CharGetDatum('v')},
                          {"pronargs", Int16GetDatum(fn.nargs)},
                          {"prorettype", ObjectIdGetDatum(INTERNALOID)},
                          {"proargtypes", PointerGetDatum(buildoidvector(internal_args, fn.nargs))},
                          {"prosrc", PointerGetDatum(cstring_to_text(fn.symbol))},
                          {"probin", PointerGetDatum(cstring_to_text(INDEXAM_TEST_MODULE))}},
                         fn.oid);
}

// Runs test bodies in backends of one template1 cluster per suite, whose
// qx_proc has the test method's function rows (committed once, so that each
// body starts at its transaction's first command) and no test heap or index yet.
template <typename Derived> class IndexAmSuite : public Template1StorageSuite<Derived> {
  protected:
    static void SetUpTestSuite()
    {
        Template1Suite<Derived>::SetUpTestSuite();
        check_in_template1(*Template1Suite<Derived>::db_, register_test_am_functions, true);
    }
};

// The access-method row of the test method: every entry but the build ones, two support procedures.
inline FormData_qx_am test_am_row()
{
    FormData_qx_am am;
    memset(&am, 0, sizeof(am));
    snprintf(NameStr(am.amname), NAMEDATALEN, "testam");
    am.amsupport = 2;
    am.amcanbackward = true;
    am.aminsert = kTestAmInsert;
    am.ambeginscan = kTestAmBeginscan;
    am.amgettuple = kTestAmGettuple;
    am.amgetbitmap = kTestAmGetbitmap;
    am.amrescan = kTestAmRescan;
    am.amendscan = kTestAmEndscan;
    am.ammarkpos = kTestAmMarkpos;
    am.amrestrpos = kTestAmRestrpos;
    am.ambulkdelete = kTestAmBulkdelete;
    am.amvacuumcleanup = kTestAmVacuumcleanup;
    am.amcanreturn = kTestAmCanreturn;
    return am;
}

// A heap and an index of the test method on its columns.
class IndexedTable {
  public:
    explicit IndexedTable(std::initializer_list<int16> columns = {1}, const FormData_qx_am &am = test_am_row())
        : index_(kIndexOid, heap_.rel(), columns, am)
    {
        memset(&state_, 0, sizeof(state_));
        state_.insert_answer = true;
        index_.rel()->rd_amcache = &state_;
    }
    Relation heap() { return heap_.rel(); }
    Relation index() { return index_.rel(); }
    HeapTestTable &table() { return heap_; }
    IndexTestRelation &index_fixture() { return index_; }
    TestAmIndex &state() { return state_; }

    // Stores a row (a, pad) in the heap and, through index_insert, its entry; returns the row.
    HeapTuple insert(int32 a, int padlen = 0)
    {
        HeapTuple tup = heap_.row(a, padlen);
        simple_heap_insert(heap(), tup);
        index_entry(tup);
        return tup;
    }
    // The index entry of a stored row.
    void index_entry(HeapTuple tup)
    {
        Datum values[2];
        bool nulls[2];
        Form_qx_index row = index()->rd_index;
        for (int i = 0; i < row->indnatts; i++)
            values[i] = heap_getattr(tup, row->indkey.values[i], heap_.desc(), &nulls[i]);
        index_insert(index(), values, nulls, &tup->t_self, heap(), UNIQUE_CHECK_NO);
    }

  private:
    HeapTestTable heap_{kHeapOid};
    IndexTestRelation index_;
    TestAmIndex state_;
};

// The column a of every row a catalog scan returns, in order.
inline std::vector<int32> scan_values(SysScanDesc scan, TupleDesc desc)
{
    std::vector<int32> out;
    while (HeapTuple tup = systable_getnext(scan))
        out.push_back(HeapTestTable::a_of(tup, desc));
    return out;
}

// An equality key on heap column attno.
inline ScanKeyData int4_equals(int16 attno, int32 value)
{
    ScanKeyData key;
    ScanKeyInit(&key, attno, 3, kInt4EqProc, Int32GetDatum(value));
    return key;
}
