// Row conversion maps: when no map is needed, how dropped columns pair up,
// the four mismatch details, and converted rows. The messages name the
// types, so the checks run in a template1 backend.
#include "corvex.h"

#include "access/tupconvert.h"
#include "support/template1_checks.h"
#include "test_support.h"
#include "utils/lsyscache.h"
#include "tuple_test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>

namespace {

// Builds pairs of row descriptors, asks convert_tuples_by_position or convert_tuples_by_name for a
// map, and checks either the map, the rows that do_convert_tuple makes with it, or the error. A
// null map means that the input rows can be used as they are. In attrMap the index is the output
// column counted from 0 and the value is the input column counted from 1, with 0 for an output
// column that has no source. Each test body runs through in_backend, which first adds the type
// rows that the error details need to print a name.
class RowConversion : public Template1Suite<RowConversion> {
  protected:
    // The row types these tests name beyond the built-in ones, added before body runs.
    static void in_backend(const std::function<void()> &body)
    {
        check_in_template1(*db_, [&] {
            for (auto [oid, name] : {std::pair<Oid, const char *>{81800, "vrow"}, {81900, "pair"}})
                InsertCatalogTuple(TypeRelationId, TypeRowOf(oid, name));
            // Makes the rows just inserted visible to the lookups in body. Without it the new
            // types could not be found by their identifiers.
            CommandCounterIncrement();
            body();
        });
    }
};

// Builds a descriptor with type modifier -1 in each column. The default type identifier 2249 is
// the anonymous record type, which is why details print "record" for descriptors made without one.
TupleDesc named(std::initializer_list<std::pair<const char *, Oid>> cols, Oid typid = 2249)
{
    TupleDesc d = CreateTemplateTupleDesc((int) cols.size(), false);
    int16 n = 1;
    for (auto &[name, type] : cols)
        TupleDescInitEntry(d, n++, name, type, -1, 0);
    d->tdtypeid = typid;
    return d;
}

// Sets the flag alone and leaves the length, alignment and type in place, as a dropped column
// still takes up its position in the row. attnum counts from 1.
void drop(TupleDesc d, int attnum)
{
    d->attrs[attnum - 1]->attisdropped = true;
}

// Descriptors are compared by content: a and b are separate objects, and both conversions still
// return null.
TEST_F(RowConversion, IdenticalDescriptorsNeedNoMap)
{
    in_backend([] {
        TupleDesc a = named({{"a", INT4}, {"b", TEXT}});
        TupleDesc b = named({{"a", INT4}, {"b", TEXT}});
        EXPECT_EQ(convert_tuples_by_position(a, b, "msg"), nullptr);
        EXPECT_EQ(convert_tuples_by_name(a, b, "msg"), nullptr);

        // Another type identifier forces a map, so that rows carry the output type.
        TupleDesc typed = named({{"a", INT4}, {"b", TEXT}}, 81700);
        RowConversionMap *m = convert_tuples_by_position(a, typed, "msg");
        ASSERT_NE(m, nullptr);
        Datum v[2] = {Int32GetDatum(5), make_varlena(10, 'r')};
        bool n[2] = {false, false};
        HeapTuple out = do_convert_tuple(heap_form_tuple(a, v, n), m);
        // The columns are the same on both sides, so this identifier is what the conversion
        // changes: an unconverted row would still carry 2249.
        EXPECT_EQ(HeapTupleHeaderGetTypeId(out->t_data), 81700u);
        free_conversion_map(m);
    });
}

// Matching by position counts live columns, so the second output column pairs with the third input
// column.
TEST_F(RowConversion, DroppedColumnsAreSkippedByPosition)
{
    in_backend([] {
        TupleDesc in = named({{"a", INT4}, {"gone", INT8}, {"b", TEXT}});
        drop(in, 2);
        TupleDesc out = named({{"a", INT4}, {"b", TEXT}});
        RowConversionMap *m = convert_tuples_by_position(in, out, "msg");
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->attrMap[0], 1);
        // 3 and not 2: the map keeps the physical input number, with the dropped column counted
        // in.
        EXPECT_EQ(m->attrMap[1], 3);
        // The dropped column still gets a value in the input row, so the conversion really has
        // something to leave out.
        Datum v[3] = {Int32GetDatum(9), Int64GetDatum(1), make_varlena(12, 'z')};
        bool n[3] = {false, false, false};
        HeapTuple conv = do_convert_tuple(heap_form_tuple(in, v, n), m);
        Datum ov[2];
        bool on[2];
        heap_deform_tuple(conv, out, ov, on);
        EXPECT_EQ(DatumGetInt32(ov[0]), 9);
        EXPECT_EQ(varlena_bytes(ov[1]), std::string(8, 'z'));

        // A dropped output column over a dropped input column of the same layout: no map.
        TupleDesc in2 = named({{"a", INT4}, {"x", INT4}});
        TupleDesc out2 = named({{"a", INT4}, {"y", INT4}});
        drop(in2, 2);
        drop(out2, 2);
        // Both second columns are dropped INT4, so the row's layout is the same on both sides and
        // no map is needed, although the names differ.
        EXPECT_EQ(convert_tuples_by_position(in2, out2, "msg"), nullptr);
        // Different alignment: a map, and the output column comes out null.
        TupleDesc out3 = named({{"a", INT4}, {"y", INT8}});
        drop(out3, 2);
        RowConversionMap *m3 = convert_tuples_by_position(in2, out3, "msg");
        ASSERT_NE(m3, nullptr);
        // 0 marks an output column without a source. The input row holds 2 in its own second
        // column, and that value must not turn up in the output.
        EXPECT_EQ(m3->attrMap[1], 0);
        Datum v2[2] = {Int32GetDatum(1), Int32GetDatum(2)};
        bool n2[2] = {false, false};
        HeapTuple c3 = do_convert_tuple(heap_form_tuple(in2, v2, n2), m3);
        EXPECT_TRUE(heap_attisnull(c3, 2));
        EXPECT_FALSE(heap_attisnull(c3, 1));
    });
}

// By position, an output modifier of -1 accepts an input with modifier 14, while by name the two
// must be equal.
TEST_F(RowConversion, TypeModifiersByPositionAndByName)
{
    in_backend([] {
        TupleDesc in = named({{"v", 1043}});
        in->attrs[0]->atttypmod = 14;
        TupleDesc out = named({{"v", 1043}}, 81800);  // modifier -1
        // The type identifiers differ as well, 2249 against 81800, so success here means a map and
        // not null.
        EXPECT_NE(convert_tuples_by_position(in, out, "msg"), nullptr);
        auto err = catch_error_in_subtransaction([&] { convert_tuples_by_name(in, out, "returned row mismatch"); });
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->sqlstate_text(), "42804");
        EXPECT_EQ(err->message, "returned row mismatch");
        // The detail is matched in pieces, so the test does not depend on how the types and their
        // modifiers are spelled.
        EXPECT_NE(err->detail.find("Attribute \"v\" of type "), std::string::npos);
        EXPECT_NE(err->detail.find(" does not match corresponding attribute of type "), std::string::npos);

        // The other way round a modifier mismatch is refused by position too.
        auto err2 = catch_error_in_subtransaction([&] { convert_tuples_by_position(out, in, "positional"); });
        ASSERT_TRUE(err2.has_value());
        EXPECT_EQ(err2->message, "positional");
        EXPECT_NE(err2->detail.find(" in column 1."), std::string::npos);
    });
}

// The arguments are input first, then output. The details keep that order: the returned count or
// type comes before the expected one.
TEST_F(RowConversion, MismatchDetails)
{
    in_backend([] {
        TupleDesc three = named({{"a", INT4}, {"b", INT4}, {"c", INT4}});
        TupleDesc two = named({{"a", INT4}, {"b", INT4}});
        auto err = catch_error_in_subtransaction([&] { convert_tuples_by_position(three, two, "count"); });
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->sqlstate_text(), "42804");
        EXPECT_EQ(err->message, "count");
        EXPECT_EQ(err->detail, "Number of returned columns (3) does not match expected column count (2).");
        err = catch_error_in_subtransaction([&] { convert_tuples_by_position(two, three, "count"); });
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->detail, "Number of returned columns (2) does not match expected column count (3).");

        TupleDesc texty = named({{"a", INT4}, {"b", TEXT}});
        err = catch_error_in_subtransaction([&] { convert_tuples_by_position(texty, two, "types"); });
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->detail, "Returned type text does not match expected type integer in column 2.");

        // Both sides have two INT4 columns, so they differ in the name "zz" alone. 81900 was
        // registered as "pair", and the input is an anonymous record.
        TupleDesc other = named({{"a", INT4}, {"zz", INT4}}, 81900);
        err = catch_error_in_subtransaction([&] { convert_tuples_by_name(two, other, "names"); });
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->message, "names");
        EXPECT_EQ(err->detail, "Attribute \"zz\" of type pair does not exist in type record.");

        // By name, unused input columns are allowed and order may differ.
        TupleDesc reordered = named({{"c", INT4}, {"a", INT4}});
        RowConversionMap *m = convert_tuples_by_name(three, reordered, "msg");
        ASSERT_NE(m, nullptr);
        // Output "c" comes from input column 3 and output "a" from column 1, so the map is {3, 1}
        // and "b" appears nowhere in it.
        EXPECT_EQ(m->attrMap[0], 3);
        EXPECT_EQ(m->attrMap[1], 1);
        Datum v[3] = {Int32GetDatum(1), Int32GetDatum(2), Int32GetDatum(3)};
        // The unused column "b" is the null one, so the converted row takes neither its value nor
        // its null flag, and 1 and 3 come out swapped.
        bool n[3] = {false, true, false};
        HeapTuple c = do_convert_tuple(heap_form_tuple(three, v, n), m);
        bool isnull;
        EXPECT_EQ(DatumGetInt32(heap_getattr(c, 1, reordered, &isnull)), 3);
        EXPECT_EQ(DatumGetInt32(heap_getattr(c, 2, reordered, &isnull)), 1);
    });
}

} // namespace
