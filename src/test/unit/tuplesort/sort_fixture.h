// What the sort tests share: a template1 cluster per suite, operator and
// type numbers of the catalog data, and helpers that run int4 and text
// values through datum and heap sorts and read them back.
#pragma once

#include "corvex.h"

#include "access/tupdesc.h"
#include "catalog/qx_oids.h"
#include "executor/tuptable.h"
#include "support/template1_checks.h"
#include "test_support.h"
#include "utils/sortsupport.h"
#include "utils/tuplesort.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace sort_test {

// Rows of the catalog data: int4 and text ordering operators, int4 equality.
constexpr Oid INT4LT = 8012, INT4GT = 8014, INT4EQ = 8010, TEXTLT = 664, TEXTGT = 666;

using Value = std::optional<int32>; // nullopt is SQL null
using Values = std::vector<Value>;

inline std::string error_of(const std::function<void()> &fn)
{
    auto err = catch_error(fn);
    return err ? err->sqlstate_text() + " " + err->message : "";
}

inline void put_int4(TuplesortState *sort, const Values &in)
{
    for (const Value &v : in)
        tuplesort_putdatum(sort, Int32GetDatum(v.value_or(0)), !v.has_value());
}

inline Values read_int4(TuplesortState *sort, bool forward, size_t limit = SIZE_MAX)
{
    Values out;
    Datum d;
    bool isnull;
    while (out.size() < limit && tuplesort_getdatum(sort, forward, &d, &isnull))
        out.push_back(isnull ? Value() : Value(DatumGetInt32(d)));
    return out;
}

// Sorts in through a datum sort of int4 and returns the forward output.
inline Values datum_sorted(const Values &in, Oid op = INT4LT, bool nullsFirst = false, int workMem = 1024,
                           bool randomAccess = false)
{
    TuplesortState *sort = tuplesort_begin_datum(INT4OID, op, InvalidOid, nullsFirst, workMem, randomAccess);
    put_int4(sort, in);
    tuplesort_performsort(sort);
    Values out = read_int4(sort, true);
    tuplesort_end(sort);
    return out;
}

inline std::string method_of(TuplesortState *sort)
{
    const char *method, *space;
    long used;
    tuplesort_get_stats(sort, &method, &space, &used);
    return method;
}

// A row type of two int4 columns, a and b, and a slot of it.
struct TwoIntRows {
    TupleDesc desc;
    TupleTableSlot *slot;
    TwoIntRows()
    {
        desc = CreateTemplateTupleDesc(2, false);
        TupleDescInitEntry(desc, 1, "a", INT4OID, -1, 0);
        TupleDescInitEntry(desc, 2, "b", INT4OID, -1, 0);
        slot = MakeSingleTupleTableSlot(desc);
    }
    ~TwoIntRows() { ExecDropSingleTupleTableSlot(slot); }
    TupleTableSlot *row(Value a, Value b)
    {
        ExecClearTuple(slot);
        slot->tts_values[0] = Int32GetDatum(a.value_or(0));
        slot->tts_isnull[0] = !a.has_value();
        slot->tts_values[1] = Int32GetDatum(b.value_or(0));
        slot->tts_isnull[1] = !b.has_value();
        return ExecStoreVirtualTuple(slot);
    }
};

inline std::string text_of(Value v) { return v ? std::to_string(*v) : "null"; }

// "a:b" for the row in slot.
inline std::string row_text(TupleTableSlot *slot)
{
    bool na, nb;
    Datum a = slot_getattr(slot, 1, &na), b = slot_getattr(slot, 2, &nb);
    return text_of(na ? Value() : Value(DatumGetInt32(a))) + ":" + text_of(nb ? Value() : Value(DatumGetInt32(b)));
}

template <typename Derived> class SortSuite : public Template1Suite<Derived> {
  protected:
    static void in_backend(const std::function<void()> &body)
    {
        check_in_template1(*Template1Suite<Derived>::db_, [&] {
            ScratchContext scratch;
            body();
        });
    }
};

} // namespace sort_test
