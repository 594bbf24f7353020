// The stored array layout: construction, deconstruction, bitmaps, the
// builder, the iterator and the dimension arithmetic.
#include "array_test_util.h"
#include "test_support.h"

#include "utils/varlena.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Passing its own name to the base gives each fixture a separate instantiation of ArraySuite, so
// static members of that template are not shared between suites.
class ArrayLayout : public ArraySuite<ArrayLayout> {};
class ArrayResultBuilder : public ArraySuite<ArrayResultBuilder> {};
class ArrayIterator : public ArraySuite<ArrayIterator> {};
class ArrayArithmetic : public ArraySuite<ArrayArithmetic> {};

TEST_F(ArrayLayout, HeaderSizesBitmapAndPadding)
{
    // A failed ASSERT inside the lambda returns from the lambda, not from the test body. This also
    // means the lambda has to return void.
    in_backend([&] {
        ScratchContext cxt;
        ArrayValue *empty = construct_md_array(nullptr, nullptr, 0, nullptr, nullptr, OIDOID, 4, true, 'i');
        // With zero dimensions there are no length or lower bound words, so the 16 fixed header
        // bytes are the whole value.
        EXPECT_EQ(VARSIZE(empty), 16u);
        EXPECT_EQ(ARR_NDIM(empty), 0);
        EXPECT_EQ(ARR_ELEMTYPE(empty), (Oid) OIDOID);

        // Null flags given but all false: no bitmap.
        Datum v[9];
        bool nulls[9] = {};
        for (int i = 0; i < 9; i++)
            v[i] = ObjectIdGetDatum(100 + i);
        int dims[1] = {9}, lbs[1] = {1};
        ArrayValue *nonull = construct_md_array(v, nulls, 1, dims, lbs, OIDOID, 4, true, 'i');
        EXPECT_EQ(nonull->dataoffset, 0);
        // The header is 16 bytes plus one 4-byte length and one 4-byte lower bound, 24 in all. The
        // data is 9 * 4 = 36 bytes.
        EXPECT_EQ(VARSIZE(nonull), 24u + 36u);

        // Nine elements, one null: 2-byte bitmap, header 26 rounded to 32.
        nulls[4] = true;
        ArrayValue *withnull = construct_md_array(v, nulls, 1, dims, lbs, OIDOID, 4, true, 'i');
        EXPECT_EQ(withnull->dataoffset, 32);
        // A null takes a bitmap bit but no data space, so 8 values of 4 bytes follow the 32-byte
        // header.
        EXPECT_EQ(VARSIZE(withnull), 32u + 32u);
        const bits8 *bm = ARR_NULLBITMAP(withnull);
        // A set bit means the element is present, and element 0 is the lowest bit. Clearing bit 4
        // of 0xFF gives 0xEF.
        EXPECT_EQ(bm[0], 0xEF);
        EXPECT_EQ(bm[1], 0x01); // bits past the last element are 0
        EXPECT_TRUE(array_contains_nulls(withnull));

        // Sixty-four elements fill an 8-byte bitmap exactly: 16 + 8 + 8 = 32.
        std::vector<Datum> many(64, ObjectIdGetDatum(1));
        // The flags are chars because std::vector<bool> packs its bits and has no bool pointer to
        // hand out.
        std::vector<char> many_nulls(64, 0);
        many_nulls[63] = 1;
        int dims64[1] = {64};
        ArrayValue *sixtyfour = construct_md_array(many.data(), (bool *) many_nulls.data(), 1, dims64, lbs, OIDOID, 4,
                                                   true, 'i');
        EXPECT_EQ(sixtyfour->dataoffset, 32);
        // Element 63 is bit 7 of byte 7, so a null there leaves 0xFF less 0x80, which is 0x7F.
        EXPECT_EQ(ARR_NULLBITMAP(sixtyfour)[7], 0x7F);

        // Alignment "d" with length 4 pads each element to 8 bytes.
        Datum w[3] = {Int32GetDatum(1), Int32GetDatum(2), Int32GetDatum(3)};
        ArrayValue *padded = construct_array(w, 3, OIDOID, 4, true, 'd');
        // The last element is padded too, so the data is 3 * 8 = 24 bytes rather than 20.
        EXPECT_EQ(VARSIZE(padded), 24u + 24u);
        Datum *out;
        int n;
        // The length, by-value flag and alignment must match those used to build the array. The
        // elements sit at data offsets 0, 8 and 16; reading with alignment "i" would step by 4 and
        // take the third one from offset 8, where the value 2 is stored.
        deconstruct_array(padded, OIDOID, 4, true, 'd', &out, nullptr, &n);
        ASSERT_EQ(n, 3);
        EXPECT_EQ(DatumGetInt32(out[2]), 3);
    });
}

TEST_F(ArrayLayout, DeconstructHandsBackNullsOrRefusesThem)
{
    in_backend([&] {
        ScratchContext cxt;
        ArrayValue *a = array_from_literal("{x,NULL,yy}");
        Datum *elems;
        bool *nulls;
        int n;
        // Length -1, by reference and "i" describe text: each element carries its own length and
        // starts on an int boundary.
        deconstruct_array(a, TEXTOID, -1, false, 'i', &elems, &nulls, &n);
        ASSERT_EQ(n, 3);
        EXPECT_FALSE(nulls[0]);
        EXPECT_TRUE(nulls[1]);
        // The Datum of a null is zero, which for a by-value type could also be a real value, so
        // callers must look at the flags.
        EXPECT_EQ(elems[1], (Datum) 0);
        EXPECT_STREQ(text_to_cstring((text *) DatumGetPointer(elems[2])), "yy");
        // By-reference elements point into the array itself.
        EXPECT_GT(DatumGetPointer(elems[0]), (char *) a);
        // Since nothing is copied out, the element pointers last only as long as the array does.
        EXPECT_LT(DatumGetPointer(elems[0]), (char *) a + VARSIZE(a));
        // Passing no place for the null flags says the caller cannot handle nulls. The array that
        // was accepted above now raises an error instead of losing the null silently.
        auto err = catch_error([&] { deconstruct_array(a, TEXTOID, -1, false, 'i', &elems, nullptr, &n); });
        ASSERT_TRUE(err);
        EXPECT_EQ(err->sqlstate_text(), "22004");
        EXPECT_EQ(err->message, "null array element not allowed in this context");
    });
}

TEST_F(ArrayLayout, ConstructionLimits)
{
    in_backend([&] {
        ScratchContext cxt;
        // Seven entries are supplied so that even the refused seven-dimension call has real
        // lengths and bounds behind its pointers.
        int dims[7] = {1, 1, 1, 1, 1, 1, 1}, lbs[7] = {1, 1, 1, 1, 1, 1, 1};
        Datum one = ObjectIdGetDatum(1);
        // Lengths of 1 multiply to one element whatever the dimension count, so a single Datum is
        // enough input.
        EXPECT_EQ(ARR_NDIM(construct_md_array(&one, nullptr, 6, dims, lbs, OIDOID, 4, true, 'i')), 6);
        auto err = catch_error([&] { construct_md_array(&one, nullptr, 7, dims, lbs, OIDOID, 4, true, 'i'); });
        ASSERT_TRUE(err);
        EXPECT_EQ(err->sqlstate_text(), "54000");
        EXPECT_EQ(err->message, "number of array dimensions (7) exceeds the maximum allowed (6)");
        // A negative count is an invalid parameter (22023), while too many dimensions is a limit
        // exceeded (54000).
        err = catch_error([&] { construct_md_array(&one, nullptr, -1, dims, lbs, OIDOID, 4, true, 'i'); });
        ASSERT_TRUE(err);
        EXPECT_EQ(err->sqlstate_text(), "22023");
        EXPECT_EQ(err->message, "invalid number of dimensions: -1");
        bool isnull = true;
        int d1[1] = {1};
        err = catch_error([&] {
            ArrayValue *a = construct_array(&one, 1, OIDOID, 4, true, 'i');
            // The array was built without nulls and so has no bitmap. CopyArrayEls has nowhere to
            // record the null and must refuse it.
            CopyArrayEls(a, &one, &isnull, 1, 4, true, 'i', false);
        });
        ASSERT_TRUE(err);
        EXPECT_EQ(err->message, "null array element where not supported");
        (void) d1;
        // The same value was accepted with length 4; only the by-value width of 3 makes this call
        // fail.
        err = catch_error([&] { construct_array(&one, 1, OIDOID, 3, true, 'i'); });
        ASSERT_TRUE(err);
        EXPECT_EQ(err->message, "unsupported byval length: 3");
    });
}

// Every dimension's last subscript, lower bound + length - 1, must be an int4:
// the exact top is accepted, one past it refused, in any dimension.
TEST_F(ArrayLayout, ConstructionRefusesBoundsPastInt4)
{
    in_backend([&] {
        ScratchContext cxt;
        Datum v[2] = {ObjectIdGetDatum(1), ObjectIdGetDatum(2)};
        // Each pair of lengths multiplies to 2, matching the two values in v. In the first row
        // dimension one ends at INT32_MAX + 1 - 1, just inside. In the third it would end at
        // INT32_MAX + 2 - 1, one too far, and the fourth row puts the same overflow in dimension
        // two.
        struct {
            int dims[2], lbs[2];
            bool ok;
        } cases[] = {
            {{1, 2}, {INT32_MAX, 1}, true},
            {{2, 1}, {INT32_MAX - 1, INT32_MAX}, true},
            {{2, 1}, {INT32_MAX, 1}, false},
            {{1, 2}, {1, INT32_MAX}, false},
            {{1, 2}, {INT32_MIN, INT32_MIN}, true},
        };
        for (const auto &c : cases) {
            // The pointer stays null when construction fails, so it is read only in the branch
            // without an error.
            ArrayValue *a = nullptr;
            auto err = catch_error([&] {
                a = construct_md_array(v, nullptr, 2, (int *) c.dims, (int *) c.lbs, OIDOID, 4, true, 'i');
            });
            EXPECT_EQ(!err, c.ok) << c.lbs[0] << " " << c.lbs[1];
            if (err) {
                EXPECT_EQ(err->sqlstate_text(), "22003");
                EXPECT_EQ(err->message, "integer out of range");
            } else {
                EXPECT_EQ(ARR_LBOUND(a)[0], c.lbs[0]);
                EXPECT_EQ(ARR_LBOUND(a)[1], c.lbs[1]);
            }
        }
    });
}

TEST_F(ArrayLayout, BitmapCopyKeepsNeighbours)
{
    in_backend([&] {
        bits8 dst[3] = {0x00, 0xFF, 0x00};
        // With no source bitmap the copied bits are set to present. Bits 6 and 7 turn 0x00 into
        // 0xC0, and bits 8 and 9 fall in a byte that was already full.
        array_bitmap_copy(dst, 6, nullptr, 0, 4); // bits 6..9 set present
        EXPECT_EQ(dst[0], 0xC0);
        EXPECT_EQ(dst[1], 0xFF);
        bits8 src[2] = {0x05, 0x01}; // bits 0, 2, 8
        // The destination starts as all ones, so copied zeros show up and any stray write to a
        // neighbour would too.
        bits8 d2[3] = {0xFF, 0xFF, 0xFF};
        // Nine bits from source bit 0 land on destination bits 3 to 11. Byte 0 becomes 0x07 | 0x28
        // = 0x2F, byte 1 becomes 0xF8, and byte 2 lies beyond the range.
        array_bitmap_copy(d2, 3, src, 0, 9);
        EXPECT_EQ(d2[0], (bits8) (0x07 | (0x05 << 3))); // bits 3..7 from src bits 0..4
        EXPECT_EQ(d2[1], (bits8) (0xF0 | 0x08)); // src bits 5..8 (0,0,0,1) land on bits 8..11
        EXPECT_EQ(d2[2], 0xFF);
        bits8 untouched = 0x5A;
        // A count of zero writes nothing, even with a source bitmap at hand.
        array_bitmap_copy(&untouched, 0, src, 0, 0);
        EXPECT_EQ(untouched, 0x5A);
        // All bits set: no nulls even with a bitmap.
        Datum v[9] = {};
        bool nulls[9] = {};
        // One null at construction makes the array carry a bitmap, which the steps below then edit
        // in place.
        nulls[0] = true;
        int dims[1] = {9}, lbs[1] = {1};
        ArrayValue *a = construct_md_array(v, nulls, 1, dims, lbs, OIDOID, 4, true, 'i');
        // Only the bitmap bit changes; no value is added to the data area. The array is therefore
        // fit for null checks from here on, but not for reading elements.
        array_set_isnull(ARR_NULLBITMAP(a), 0, false);
        EXPECT_FALSE(array_contains_nulls(a));
        // Element 8 is the lone bit in the second bitmap byte, so this covers the partly used last
        // byte.
        array_set_isnull(ARR_NULLBITMAP(a), 8, true);
        EXPECT_TRUE(array_contains_nulls(a));
    });
}

TEST_F(ArrayResultBuilder, CollectsCopiesAndGrowsPastItsFirstCapacity)
{
    in_backend([&] {
        ScratchContext cxt;
        // A null builder asks the first accumArrayResult call to create one. The returned pointer
        // must be kept from each call.
        ArrayBuilder *b = nullptr;
        for (int i = 0; i < 65; i++) {
            text *t = cstring_to_text(std::to_string(i).c_str());
            b = accumArrayResult(b, PointerGetDatum(t), i == 3, TEXTOID, CurrentMemoryContext);
            pfree(t); // the builder holds its own copy
        }
        // The 65th element no longer fits in 64 slots, so the capacity stands at 128.
        EXPECT_EQ(b->alen, 128);
        EXPECT_EQ(b->nelems, 65);
        ArrayValue *a = (ArrayValue *) DatumGetPointer(makeArrayResult(b, CurrentMemoryContext));
        EXPECT_EQ(ARR_DIMS(a)[0], 65);
        EXPECT_EQ(ARR_LBOUND(a)[0], 1);
        std::string lit = array_to_literal(a);
        EXPECT_EQ(lit.substr(0, 13), "{0,1,2,NULL,4");
        EXPECT_EQ(lit.substr(lit.size() - 4), ",64}");

        ArrayBuilder *m = nullptr;
        for (int i = 0; i < 6; i++)
            m = accumArrayResult(m, ObjectIdGetDatum(i), false, OIDOID, CurrentMemoryContext);
        int dims[2] = {2, 3}, lbs[2] = {0, 1};
        // The shape must account for the collected elements, here 2 * 3 = 6, which are laid out
        // row by row. The final false keeps the builder alive.
        Datum md = makeMdArrayResult(m, 2, dims, lbs, CurrentMemoryContext, false);
        EXPECT_EQ(array_to_literal((ArrayValue *) DatumGetPointer(md)), "[0:1][1:3]={{0,1,2},{3,4,5}}");
        EXPECT_EQ(m->nelems, 6); // kept without release
        // A builder that was not released still owns its memory context, so the caller deletes it.
        MemoryContextDelete(m->mcontext);
    });
}

TEST_F(ArrayIterator, ElementsAndSlices)
{
    in_backend([&] {
        ScratchContext cxt;
        ArrayValue *a = array_from_literal("[1:2][5:7]={{a,b,NULL},{d,e,f}}");
        // Slice dimension 0 means single elements, returned in storage order with the last
        // subscript moving fastest.
        ArrayIteratorState *it = array_create_iterator(a, 0);
        std::vector<std::string> seen;
        Datum v;
        bool isnull;
        while (array_iterate(it, &v, &isnull))
            seen.push_back(isnull ? "<null>" : text_to_cstring((text *) DatumGetPointer(v)));
        array_free_iterator(it);
        EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "<null>", "d", "e", "f"}));

        // Slice dimension 1 returns the innermost rows as arrays of their own, which keep that
        // dimension's bounds 5 to 7.
        it = array_create_iterator(a, 1);
        seen.clear();
        while (array_iterate(it, &v, &isnull))
            seen.push_back(array_to_literal((ArrayValue *) DatumGetPointer(v)));
        array_free_iterator(it);
        EXPECT_EQ(seen, (std::vector<std::string>{"[5:7]={a,b,NULL}", "[5:7]={d,e,f}"}));

        // A slice with as many dimensions as the array is the whole array, returned once.
        it = array_create_iterator(a, 2);
        ASSERT_TRUE(array_iterate(it, &v, &isnull));
        EXPECT_EQ(array_to_literal((ArrayValue *) DatumGetPointer(v)), array_to_literal(a));
        EXPECT_FALSE(array_iterate(it, &v, &isnull));

        auto err = catch_error([&] { array_create_iterator(a, 3); });
        ASSERT_TRUE(err);
        EXPECT_EQ(err->message, "invalid arguments to array_create_iterator");
        // An empty array has zero dimensions, so slice dimension 0 is still valid and the first
        // step reports the end.
        it = array_create_iterator(construct_empty_array(TEXTOID), 0);
        EXPECT_FALSE(array_iterate(it, &v, &isnull));
    });
}

TEST_F(ArrayArithmetic, CountsOffsetsAndTheSliceWalk)
{
    in_backend([&] {
        // One zero length makes the product zero, and having no dimensions also counts as no
        // elements rather than one.
        int d1[2] = {0, 5};
        EXPECT_EQ(ArrayGetNItems(2, d1), 0);
        EXPECT_EQ(ArrayGetNItems(0, d1), 0);
        int dmax[2] = {134217727, 1};
        EXPECT_EQ(ArrayGetNItems(2, dmax), 134217727);
        // 65536 * 2048 is 134217728, one over the limit. The three-way product needs wider
        // arithmetic than 32 bits, since 65536 * 65536 would already wrap to 0 there. A negative
        // length gets the same error.
        for (std::vector<int> bad : {std::vector<int>{65536, 2048}, {134217728}, {-1}, {65536, 65536, 65536}}) {
            auto err = catch_error([&] { ArrayGetNItems((int) bad.size(), bad.data()); });
            ASSERT_TRUE(err);
            EXPECT_EQ(err->sqlstate_text(), "54000");
            EXPECT_EQ(err->message, "array size exceeds the maximum allowed (134217727)");
        }

        int dims[2] = {3, 4}, lbs[2] = {1, 1}, sub[2] = {2, 3};
        // The offset is (2 - 1) * 4 + (3 - 1) = 6, after the lower bounds are taken off.
        EXPECT_EQ(ArrayGetOffset(2, dims, lbs, sub), 6);
        int prod[2];
        // Each product is the number of elements skipped by one step in that dimension: a row is 4
        // elements, a column 1.
        mda_get_prod(2, dims, prod);
        EXPECT_EQ(prod[0], 4);
        EXPECT_EQ(prod[1], 1);
        int tup[2] = {2, 1};
        // These subscripts are already zero-based, so the result is 2 * 4 + 1 * 1 = 9.
        EXPECT_EQ(ArrayGetOffset0(2, tup, prod), 9);

        int lo[2] = {1, 1}, hi[2] = {2, 2}, span[2], dist[2];
        mda_get_range(2, span, lo, hi);
        // The spans are 2 and 2. After the second element of a 2-wide slice row, 4 - 2 = 2
        // elements must be skipped to reach the next row of the slice.
        mda_get_offset_values(2, dist, prod, span);
        EXPECT_EQ(dist[0], 2);
        EXPECT_EQ(dist[1], 0);

        int spans[2] = {2, 3}, curr[2] = {0, 0};
        std::vector<int> steps;
        // Each call advances curr and returns the dimension that moved, or -1 once the walk has
        // wrapped. The start tuple is not reported, so the 2 * 3 = 6 tuples give five steps, and
        // the 0 marks the move from (0,2) to (1,0).
        for (int j; (j = mda_next_tuple(2, curr, spans)) != -1;)
            steps.push_back(j);
        EXPECT_EQ(steps, (std::vector<int>{1, 1, 0, 1, 1}));
        EXPECT_EQ(curr[0], 0);
        EXPECT_EQ(curr[1], 0);
        EXPECT_EQ(mda_next_tuple(0, curr, spans), -1);
    });
}

TEST_F(ArrayArithmetic, IntegerTypmods)
{
    in_backend([&] {
        ScratchContext cxt;
        Datum mods[2] = {CStringGetDatum("10"), CStringGetDatum("2")};
        // Length -2 with alignment "c" describes null-terminated strings stored one after another.
        ArrayValue *a = construct_array(mods, 2, CSTRINGOID, -2, false, 'c');
        int n;
        int32 *v = ArrayGetIntegerTypmods(a, &n);
        ASSERT_EQ(n, 2);
        EXPECT_EQ(v[0], 10);
        EXPECT_EQ(v[1], 2);

        Datum badmod = CStringGetDatum("1x");
        auto err = catch_error([&] { ArrayGetIntegerTypmods(construct_array(&badmod, 1, CSTRINGOID, -2, false, 'c'), &n); });
        ASSERT_TRUE(err);
        EXPECT_EQ(err->sqlstate_text(), "22P02");
        int dims[2] = {1, 1}, lbs[2] = {1, 1};
        // This 1 by 1 array holds just one element, so it is the number of dimensions that is
        // refused, not the element count.
        err = catch_error([&] {
            ArrayGetIntegerTypmods(construct_md_array(mods, nullptr, 2, dims, lbs, CSTRINGOID, -2, false, 'c'), &n);
        });
        ASSERT_TRUE(err);
        EXPECT_EQ(err->sqlstate_text(), "2202E");
        EXPECT_EQ(err->message, "typmod array must be one-dimensional");
        // The literal is read as text, so the element type fails even though "1" would parse as an
        // integer.
        err = catch_error([&] { ArrayGetIntegerTypmods(array_from_literal("{1}"), &n); });
        ASSERT_TRUE(err);
        EXPECT_EQ(err->message, "typmod array must be type cstring[]");
        bool nulls[1] = {true};
        int d1[1] = {1}, l1[1] = {1};
        err = catch_error([&] {
            ArrayGetIntegerTypmods(construct_md_array(mods, nulls, 1, d1, l1, CSTRINGOID, -2, false, 'c'), &n);
        });
        ASSERT_TRUE(err);
        EXPECT_EQ(err->sqlstate_text(), "22004");
    });
}

} // namespace
