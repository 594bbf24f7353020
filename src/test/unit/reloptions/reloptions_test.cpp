// Relation options: the text-array form built from option lists and read
// back, parsing against the options of one kind of relation with and
// without validation, the binary records, and options that modules add.
#include "corvex.h"

#include "support/template1_checks.h"

#include "access/gist_private.h"
#include "access/reloptions.h"
#include "access/tupdesc.h"
#include "catalog/qx_oids.h"
#include "nodes/makefuncs.h"
#include "nodes/value.h"
#include "utils/array.h"
#include "utils/varlena.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <string>
#include <vector>

namespace {

class RelOptionsTest : public Template1Suite<RelOptionsTest> {
  protected:
    // A text[] of the given elements (0 for none).
    static Datum array_of(const std::vector<std::string> &elems)
    {
        // No elements means the null Datum, not an empty array. This is the form the option
        // functions take for "no options set", and elements() turns it back into an empty vector.
        if (elems.empty())
            return (Datum) 0;
        std::vector<Datum> d;
        for (const auto &e : elems)
            d.push_back(PointerGetDatum(cstring_to_text(e.c_str())));
        // The element type is described by hand: text has variable length (-1), is passed by
        // reference and is aligned as an int. elements() must use the same four values, or it
        // would step through the array wrongly.
        return PointerGetDatum(construct_array(d.data(), (int) d.size(), TEXTOID, -1, false, 'i'));
    }
    static std::vector<std::string> elements(Datum array)
    {
        std::vector<std::string> out;
        if (array == (Datum) 0)
            return out;
        Datum *elems;
        int n;
        // No null flags are asked for, since the arrays handled here hold no null elements.
        deconstruct_array(DatumGetArrayTypeP(array), TEXTOID, -1, false, 'i', &elems, nullptr, &n);
        for (int i = 0; i < n; i++)
            out.emplace_back(text_to_cstring((const text *) DatumGetPointer(elems[i])));
        return out;
    }
    // A null value leaves the argument null, which is how an option written without "=" looks.
    // That is different from an empty string, and the cases depend on the difference: without a
    // value an option is set to true, or it is what RESET requires.
    static DefElem *def(const char *name, const char *value = nullptr, const char *ns = nullptr)
    {
        Node *arg = value ? (Node *) makeString(pstrdup(value)) : nullptr;
        return makeDefElemExtended(ns ? pstrdup(ns) : nullptr, pstrdup(name), arg, OA_UNSPECIFIED);
    }
    static List *defs(std::initializer_list<DefElem *> items)
    {
        // A null pointer is the empty list, and lappend() makes the first cell from it. The order
        // of the items is kept, and the results below are compared in that order.
        List *l = nullptr;
        for (DefElem *d : items)
            l = lappend(l, d);
        return l;
    }
    // Builds the options record of a relation of the given kind. With validate off it behaves as
    // for values read back from the catalog: faults are passed over, not raised. The result is
    // null for a kind that has no options, such as a sequence.
    static StandardRelOptions *heap(const std::vector<std::string> &elems, bool validate = true, char relkind = 'r')
    {
        return (StandardRelOptions *) heap_reloptions(relkind, array_of(elems), validate);
    }

    ScratchContext scratch_;
};

TEST_F(RelOptionsTest, TransformBuildsNameValueElementsAndKeepsUnnamedOldOnes)
{
    check_in_template1(*db_, [&] {
        Datum old = array_of({"fillfactor=50", "autovacuum_enabled=false"});
        // Names are matched without regard to case, so "FillFactor" replaces "fillfactor=50", but
        // the new element keeps the spelling it was given. Old elements that remain come first and
        // the new ones follow in list order.
        Datum result = transformRelOptions(old, defs({def("FillFactor", "70"), def("security_barrier")}), nullptr,
                                           nullptr, false, false);
        // The old element the list names is replaced; a definition without a value means true.
        EXPECT_EQ(elements(result),
                  (std::vector<std::string>{"autovacuum_enabled=false", "FillFactor=70", "security_barrier=true"}));

        // Numbers given as numbers are written as text.
        DefElem *num = makeDefElem(pstrdup("fillfactor"), (Node *) makeInteger(42));
        // The integer node 42 becomes the two characters "42"; a value's node type is not kept in
        // the array.
        EXPECT_EQ(elements(transformRelOptions((Datum) 0, defs({num}), nullptr, nullptr, false, false)),
                  (std::vector<std::string>{"fillfactor=42"}));

        // No definitions: the old array itself; nothing left: no array.
        EXPECT_EQ(transformRelOptions(old, nullptr, nullptr, nullptr, false, false), old);
        // With the fifth argument set, a definition named "oids" is left out. It was the only one,
        // so the result is the null Datum and not an array without elements.
        EXPECT_EQ(transformRelOptions((Datum) 0, defs({def("oids", "true")}), nullptr, nullptr, true, false),
                  (Datum) 0);
        // An element that only starts with the name is not replaced.
        EXPECT_EQ(elements(transformRelOptions(array_of({"fillfactorx=1"}), defs({def("fillfactor", "20")}), nullptr,
                                               nullptr, false, false)),
                  (std::vector<std::string>{"fillfactorx=1", "fillfactor=20"}));
    });
}

// The last argument turns the call into RESET: the named elements are dropped and nothing is added
// in their place.
TEST_F(RelOptionsTest, ResetRemovesElementsAndRefusesValues)
{
    check_in_template1(*db_, [&] {
        Datum old = array_of({"fillfactor=50", "autovacuum_enabled=false"});
        EXPECT_EQ(elements(transformRelOptions(old, defs({def("fillfactor")}), nullptr, nullptr, false, true)),
                  (std::vector<std::string>{"autovacuum_enabled=false"}));
        // Upper case names match here too. The only element goes, and the result is again the null
        // Datum.
        EXPECT_EQ(transformRelOptions(array_of({"fillfactor=50"}), defs({def("FILLFACTOR")}), nullptr, nullptr, false,
                                      true),
                  (Datum) 0);

        // The value equals the stored one and is still refused: RESET objects to the presence of a
        // value, not to what it is.
        auto err = catch_error([&] { transformRelOptions(old, defs({def("fillfactor", "50")}), nullptr, nullptr, false, true); });
        ASSERT_TRUE(err);
        EXPECT_EQ(err->sqlstate_text(), "42601");
        EXPECT_EQ(err->message, "RESET must not include values for parameters");
    });
}

TEST_F(RelOptionsTest, NamespacesSelectWhichDefinitionsApply)
{
    check_in_template1(*db_, [&] {
        // The list of permitted namespaces ends with a null pointer, which stops the search
        // through it.
        static const char *const validnsps[] = {"toast", nullptr};
        // One list serves both calls, as when a single statement sets options for a table and its
        // TOAST table. Each call takes only the definitions of its own namespace, and "TOAST"
        // matches "toast" whatever the case.
        List *list = defs({def("autovacuum_enabled", "false", "TOAST"), def("fillfactor", "60")});

        EXPECT_EQ(elements(transformRelOptions((Datum) 0, list, "toast", validnsps, false, false)),
                  (std::vector<std::string>{"autovacuum_enabled=false"}));
        EXPECT_EQ(elements(transformRelOptions((Datum) 0, list, nullptr, validnsps, false, false)),
                  (std::vector<std::string>{"fillfactor=60"}));
        // RESET (toast.x) removes x from the TOAST array and leaves the table's x alone, and the other way round.
        Datum old = array_of({"autovacuum_enabled=true"});
        List *toast_reset = defs({def("autovacuum_enabled", nullptr, "toast")});
        List *own_reset = defs({def("autovacuum_enabled")});
        // With the right namespace the definition empties the array; with the other one it is
        // skipped and the old element is kept. The array has no namespace in its elements, so the
        // caller must pass the array that belongs to the namespace it names.
        EXPECT_EQ(transformRelOptions(old, toast_reset, "toast", validnsps, false, true), (Datum) 0);
        EXPECT_EQ(elements(transformRelOptions(old, toast_reset, nullptr, validnsps, false, true)),
                  (std::vector<std::string>{"autovacuum_enabled=true"}));
        EXPECT_EQ(transformRelOptions(old, own_reset, nullptr, validnsps, false, true), (Datum) 0);
        EXPECT_EQ(elements(transformRelOptions(old, own_reset, "toast", validnsps, false, true)),
                  (std::vector<std::string>{"autovacuum_enabled=true"}));

        // An unknown namespace is an error even though the call asks for unqualified definitions,
        // which would not have included it. Passing no list at all means that no namespace is
        // permitted.
        for (const char *const *accepted : {validnsps, (const char *const *) nullptr}) {
            auto err = catch_error([&] {
                transformRelOptions((Datum) 0, defs({def("fillfactor", "60", "heap")}), nullptr, accepted, false, false);
            });
            ASSERT_TRUE(err);
            EXPECT_EQ(err->sqlstate_text(), "22023");
            EXPECT_EQ(err->message, "unrecognized parameter namespace \"heap\"");
        }
    });
}

TEST_F(RelOptionsTest, UntransformSplitsAtTheFirstEquals)
{
    // Three shapes of element: only the first "=" separates, so "a=b=c" is the name "a" with the
    // value "b=c"; an element without "=" has a null argument; "x=" has an argument that is an
    // empty string.
    List *l = untransformRelOptions(array_of({"a=b=c", "flag", "x="}));
    ASSERT_EQ(list_length(l), 3);
    auto *d0 = (DefElem *) linitial(l);
    EXPECT_STREQ(d0->defname, "a");
    EXPECT_STREQ(strVal(d0->arg), "b=c");
    auto *d1 = (DefElem *) lsecond(l);
    EXPECT_STREQ(d1->defname, "flag");
    EXPECT_EQ(d1->arg, nullptr);
    auto *d2 = (DefElem *) llast(l);
    EXPECT_STREQ(strVal(d2->arg), "");
    // The null Datum gives the empty list, the counterpart of what transformRelOptions() returns
    // when nothing is left.
    EXPECT_EQ(untransformRelOptions((Datum) 0), nullptr);
}

TEST_F(RelOptionsTest, TableRecordHoldsDefaultsAndSetValues)
{
    // No options still yields a full record, filled with defaults, when the options are asked for
    // directly. extractRelOptions() differs: it returns null for a row without options.
    StandardRelOptions *o = heap({});
    ASSERT_NE(o, nullptr);
    // A table's options include no strings, so nothing is stored behind the fixed struct.
    EXPECT_EQ(VARSIZE(o), sizeof(StandardRelOptions));
    EXPECT_EQ(o->fillfactor, 100);
    EXPECT_TRUE(o->autovacuum.enabled);
    // -1 marks a setting the table does not have. It lies below the smallest value that can be
    // entered for these options, so it cannot be confused with one that was set.
    EXPECT_EQ(o->autovacuum.vacuum_threshold, -1);
    EXPECT_EQ(o->autovacuum.freeze_max_age, -1);
    EXPECT_EQ(o->autovacuum.vacuum_scale_factor, -1);
    EXPECT_FALSE(o->security_barrier);

    // Each number is different, so a value written to the wrong field would be seen. The
    // freeze_max_age value is large because its lower bound is 100000000, and "FILLFACTOR" shows
    // that names are matched without regard to case.
    o = heap({"FILLFACTOR=70", "autovacuum_enabled=off", "autovacuum_vacuum_threshold=12",
              "autovacuum_analyze_threshold=13", "autovacuum_vacuum_cost_delay=14", "autovacuum_vacuum_cost_limit=15",
              "autovacuum_freeze_min_age=16", "autovacuum_freeze_max_age=170000000",
              "autovacuum_freeze_table_age=18", "autovacuum_vacuum_scale_factor=0.25",
              "autovacuum_analyze_scale_factor=1.5"});
    EXPECT_EQ(o->fillfactor, 70);
    EXPECT_FALSE(o->autovacuum.enabled);
    EXPECT_EQ(o->autovacuum.vacuum_threshold, 12);
    EXPECT_EQ(o->autovacuum.analyze_threshold, 13);
    EXPECT_EQ(o->autovacuum.vacuum_cost_delay, 14);
    EXPECT_EQ(o->autovacuum.vacuum_cost_limit, 15);
    EXPECT_EQ(o->autovacuum.freeze_min_age, 16);
    EXPECT_EQ(o->autovacuum.freeze_max_age, 170000000);
    EXPECT_EQ(o->autovacuum.freeze_table_age, 18);
    // 0.25 and 1.5 have exact binary forms, so comparing for equality is sound.
    EXPECT_EQ(o->autovacuum.vacuum_scale_factor, 0.25);
    EXPECT_EQ(o->autovacuum.analyze_scale_factor, 1.5);

    // The same record type serves views, where security_barrier is the option that applies. A
    // sequence gets no record at all, and the fillfactor given to it raises no error.
    o = heap({"security_barrier=true"}, true, 'v');
    EXPECT_TRUE(o->security_barrier);
    EXPECT_EQ(heap({"fillfactor=50"}, true, 'S'), nullptr);

    RelationData rel{};
    // Without a record in rd_options, the macro's second argument is the answer; with one, the
    // stored fill factor is used and the argument is ignored.
    EXPECT_EQ(RelationGetFillFactor(&rel, 100), 100);
    rel.rd_options = (varlena *) heap({"fillfactor=50"});
    EXPECT_EQ(RelationGetFillFactor(&rel, 100), 50);
    // A fill factor of 50 leaves half of an 8192-byte page free: 8192 * (100 - 50) / 100 = 4096.
    EXPECT_EQ(RelationGetTargetPageFreeSpace(&rel, 100), 4096u);
}

TEST_F(RelOptionsTest, ToastRecordForcesFillfactorAndAnalyzeSettings)
{
    auto *o = heap({"autovacuum_enabled=false", "autovacuum_vacuum_threshold=5"}, true, 't');
    ASSERT_NE(o, nullptr);
    // TOAST tables have no fillfactor option, yet the record's field must hold something usable,
    // so it is set to 100. The analyze fields are set to -1 for the same reason, while the vacuum
    // settings come from the options.
    EXPECT_EQ(o->fillfactor, 100);
    EXPECT_EQ(o->autovacuum.analyze_threshold, -1);
    EXPECT_EQ(o->autovacuum.analyze_scale_factor, -1);
    EXPECT_FALSE(o->autovacuum.enabled);
    EXPECT_EQ(o->autovacuum.vacuum_threshold, 5);
    // Stored values read without validation do not get through either.
    o = heap({"fillfactor=50", "autovacuum_analyze_threshold=9", "autovacuum_analyze_scale_factor=2"}, false, 't');
    // The three stored values 50, 9 and 2 are all absent from the record: without validation the
    // unknown names are skipped, and the fixed values are the same as before.
    EXPECT_EQ(o->fillfactor, 100);
    EXPECT_EQ(o->autovacuum.analyze_threshold, -1);
    EXPECT_EQ(o->autovacuum.analyze_scale_factor, -1);
    // Table-only options are unknown on a TOAST table.
    auto err = catch_error([&] { heap({"fillfactor=50"}, true, 't'); });
    ASSERT_TRUE(err);
    EXPECT_EQ(err->message, "unrecognized parameter \"fillfactor\"");
}

struct BoundCase {
    const char *option;
    // One option name can exist for several kinds, each with an entry of its own, so the name
    // alone does not say which bounds apply.
    relopt_kind kind;
    const char *accepted;
    // Kept as text because the error message quotes the value as it was entered, for example
    // "-0.001" and not a reformatted number.
    const char *refused;
    // Only the beginning of the detail text. Where the upper bound is the largest double, printed
    // in full it runs to hundreds of digits, so the expected text stops after "1797693".
    const char *detail;
};

// Every bound of the built-in numeric options: the limit accepted, one step past it refused.
const BoundCase bound_cases[] = {
    {"fillfactor", RELOPT_KIND_HEAP, "10", "9", "Valid values are between \"10\" and \"100\"."},
    {"fillfactor", RELOPT_KIND_HEAP, "100", "101", "Valid values are between \"10\" and \"100\"."},
    {"fillfactor", RELOPT_KIND_BTREE, "10", "9", "Valid values are between \"10\" and \"100\"."},
    {"fillfactor", RELOPT_KIND_BTREE, "100", "101", "Valid values are between \"10\" and \"100\"."},
    {"fillfactor", RELOPT_KIND_HASH, "10", "9", "Valid values are between \"10\" and \"100\"."},
    {"fillfactor", RELOPT_KIND_HASH, "100", "101", "Valid values are between \"10\" and \"100\"."},
    {"fillfactor", RELOPT_KIND_GIST, "10", "9", "Valid values are between \"10\" and \"100\"."},
    {"fillfactor", RELOPT_KIND_GIST, "100", "101", "Valid values are between \"10\" and \"100\"."},
    {"fillfactor", RELOPT_KIND_SPGIST, "10", "9", "Valid values are between \"10\" and \"100\"."},
    {"fillfactor", RELOPT_KIND_SPGIST, "100", "101", "Valid values are between \"10\" and \"100\"."},
    {"autovacuum_vacuum_threshold", RELOPT_KIND_TOAST, "0", "-1", "Valid values are between \"0\" and \"2147483647\"."},
    {"autovacuum_analyze_threshold", RELOPT_KIND_HEAP, "0", "-1", "Valid values are between \"0\" and \"2147483647\"."},
    {"autovacuum_vacuum_cost_delay", RELOPT_KIND_HEAP, "0", "-1", "Valid values are between \"0\" and \"100\"."},
    {"autovacuum_vacuum_cost_delay", RELOPT_KIND_TOAST, "100", "101", "Valid values are between \"0\" and \"100\"."},
    {"autovacuum_vacuum_cost_limit", RELOPT_KIND_HEAP, "1", "0", "Valid values are between \"1\" and \"10000\"."},
    {"autovacuum_vacuum_cost_limit", RELOPT_KIND_HEAP, "10000", "10001", "Valid values are between \"1\" and \"10000\"."},
    {"autovacuum_freeze_min_age", RELOPT_KIND_HEAP, "0", "-1", "Valid values are between \"0\" and \"1000000000\"."},
    {"autovacuum_freeze_min_age", RELOPT_KIND_TOAST, "1000000000", "1000000001",
     "Valid values are between \"0\" and \"1000000000\"."},
    {"autovacuum_freeze_max_age", RELOPT_KIND_HEAP, "100000000", "99999999",
     "Valid values are between \"100000000\" and \"2000000000\"."},
    {"autovacuum_freeze_max_age", RELOPT_KIND_HEAP, "2000000000", "2000000001",
     "Valid values are between \"100000000\" and \"2000000000\"."},
    {"autovacuum_freeze_table_age", RELOPT_KIND_HEAP, "0", "-1", "Valid values are between \"0\" and \"2000000000\"."},
    {"autovacuum_freeze_table_age", RELOPT_KIND_TOAST, "2000000000", "2000000001",
     "Valid values are between \"0\" and \"2000000000\"."},
    {"autovacuum_vacuum_scale_factor", RELOPT_KIND_HEAP, "0", "-0.001",
     "Valid values are between \"0.000000\" and \"100.000000\"."},
    {"autovacuum_vacuum_scale_factor", RELOPT_KIND_TOAST, "100", "100.001",
     "Valid values are between \"0.000000\" and \"100.000000\"."},
    {"autovacuum_analyze_scale_factor", RELOPT_KIND_HEAP, "0", "-0.5",
     "Valid values are between \"0.000000\" and \"100.000000\"."},
    {"autovacuum_analyze_scale_factor", RELOPT_KIND_HEAP, "100", "100.5",
     "Valid values are between \"0.000000\" and \"100.000000\"."},
    {"seq_page_cost", RELOPT_KIND_TABLESPACE, "0", "-0.1", "Valid values are between \"0.000000\" and \"1797693"},
    {"random_page_cost", RELOPT_KIND_TABLESPACE, "0", "-0.1", "Valid values are between \"0.000000\" and \"1797693"},
    {"n_distinct", RELOPT_KIND_ATTRIBUTE, "-1", "-1.01", "Valid values are between \"-1.000000\" and \"1797693"},
    {"n_distinct_inherited", RELOPT_KIND_ATTRIBUTE, "-1", "-1.01",
     "Valid values are between \"-1.000000\" and \"1797693"},
};

// Uses parseRelOptions() directly and not heap(), because the table ranges over kinds that have no
// common function to build their record.
TEST_F(RelOptionsTest, EveryBoundAcceptsTheLimitAndRefusesOnePast)
{
    for (const BoundCase &c : bound_cases) {
        SCOPED_TRACE(std::string(c.option) + " kind " + std::to_string(c.kind) + " " + c.refused);
        std::string ok = std::string(c.option) + "=" + c.accepted;
        int n;
        // The result has one entry for each option that exists for the kind, set or not, and n is
        // their number. The loop therefore looks for the entry with the right name and asks
        // whether it is marked as set.
        relopt_value *vals = parseRelOptions(array_of({ok}), true, c.kind, &n);
        bool set = false;
        for (int i = 0; i < n; i++)
            set |= vals[i].isset && strcmp(vals[i].gen->name, c.option) == 0;
        EXPECT_TRUE(set);

        std::string bad = std::string(c.option) + "=" + c.refused;
        auto err = catch_error([&] { parseRelOptions(array_of({bad}), true, c.kind, &n); });
        ASSERT_TRUE(err);
        // A value out of bounds has the code XX000, whereas an unknown or repeated name has 22023.
        // Callers that tell the two apart depend on it.
        EXPECT_EQ(err->sqlstate_text(), "XX000");
        EXPECT_EQ(err->message, std::string("value ") + c.refused + " out of bounds for option \"" + c.option + "\"");
        // rfind() with start position 0 can only match at the beginning, so this is a test for a
        // prefix.
        EXPECT_EQ(err->detail.rfind(c.detail, 0), 0u) << err->detail;
    }
}

TEST_F(RelOptionsTest, FillfactorFiveFailsWhenValidatingAndIsTakenWhenReadBack)
{
    auto err = catch_error([&] { heap({"fillfactor=5"}); });
    ASSERT_TRUE(err);
    EXPECT_EQ(err->message, "value 5 out of bounds for option \"fillfactor\"");
    EXPECT_EQ(err->detail, "Valid values are between \"10\" and \"100\".");

    // Bounds are checked only when validating, so 5 is stored although the minimum is 10. A value
    // that is no number cannot be stored at all, and the default of 100 remains.
    EXPECT_EQ(heap({"fillfactor=5"}, false)->fillfactor, 5);
    EXPECT_EQ(heap({"fillfactor=abc"}, false)->fillfactor, 100);
    // An unparsable value after a good one leaves the good one.
    EXPECT_EQ(heap({"fillfactor=40", "fillfactor=abc"}, false)->fillfactor, 40);
}

TEST_F(RelOptionsTest, BadValuesAreReportedByType)
{
    // An option is recognized only if its full name is followed at once by "=". That is why
    // "fillfactorx=70" and a bare "fillfactor" are unknown names, while "fillfactor=" is known and
    // fails on its empty value. An integer option takes no unit, so "50MB" is refused.
    struct {
        const char *elem;
        char relkind;
        const char *message;
    } cases[] = {
        {"autovacuum_enabled=maybe", 'r', "invalid value for boolean option \"autovacuum_enabled\": maybe"},
        {"fillfactor=abc", 'r', "invalid value for integer option \"fillfactor\": abc"},
        {"fillfactor=50MB", 'r', "invalid value for integer option \"fillfactor\": 50MB"},
        {"fillfactor=", 'r', "invalid value for integer option \"fillfactor\": "},
        {"autovacuum_vacuum_scale_factor=x", 'r',
         "invalid value for floating point option \"autovacuum_vacuum_scale_factor\": x"},
        {"fillfactorx=70", 'r', "unrecognized parameter \"fillfactorx\""},
        {"fillfactor", 'r', "unrecognized parameter \"fillfactor\""},
        {"fillfactor=50", 'v', "unrecognized parameter \"fillfactor\""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.elem);
        auto err = catch_error([&] { heap({c.elem}, true, c.relkind); });
        ASSERT_TRUE(err);
        EXPECT_EQ(err->message, c.message);
        // The expected code follows from the message: unknown names have 22023, values that cannot
        // be parsed have XX000.
        EXPECT_EQ(err->sqlstate_text(), strncmp(c.message, "unrecognized", 12) == 0 ? "22023" : "XX000");
        // Read back without validation, the same element changes nothing.
        auto *o = heap({c.elem}, false, c.relkind);
        // The comparison runs over the whole record, so a bad element that changed some other
        // field would be noticed as well as one that changed its own.
        EXPECT_EQ(memcmp(o, heap({}, true, c.relkind), sizeof(StandardRelOptions)), 0);
    }
}

TEST_F(RelOptionsTest, OptionsOfAnotherKindAreUnrecognized)
{
    // The option exists, but not for this kind. The message is the same as for a name that exists
    // nowhere.
    auto err = catch_error([&] { default_reloptions(array_of({"fastupdate=on"}), true, RELOPT_KIND_BTREE); });
    ASSERT_TRUE(err);
    EXPECT_EQ(err->sqlstate_text(), "22023");
    EXPECT_EQ(err->message, "unrecognized parameter \"fastupdate\"");

    auto *o = (StandardRelOptions *) default_reloptions(array_of({"fillfactor=30"}), true, RELOPT_KIND_BTREE);
    EXPECT_EQ(o->fillfactor, 30);
    // With no options given, the defaults differ by kind: 75 for hash and 80 for SP-GiST, against
    // 100 for tables. A default belongs to the entry for the kind, not to the record's field.
    EXPECT_EQ(((StandardRelOptions *) default_reloptions((Datum) 0, true, RELOPT_KIND_HASH))->fillfactor, 75);
    EXPECT_EQ(((StandardRelOptions *) default_reloptions((Datum) 0, true, RELOPT_KIND_SPGIST))->fillfactor, 80);
    // A kind no option applies to has no record.
    int n = -1;
    // n starts at -1 to show that the function writes the count even when it returns null; a
    // caller may then loop up to n without looking at the pointer.
    EXPECT_EQ(parseRelOptions(array_of({"fillfactor=30"}), false, (relopt_kind) (1u << 29), &n), nullptr);
    EXPECT_EQ(n, 0);
}

TEST_F(RelOptionsTest, RepeatedOptionFailsWhenValidatingAndTheLastWinsOtherwise)
{
    // Both spellings name one option, so this is a repetition. The message uses the registered
    // lower case name and not the spelling of either element.
    auto err = catch_error([&] { heap({"fillfactor=50", "FillFactor=60"}); });
    ASSERT_TRUE(err);
    EXPECT_EQ(err->sqlstate_text(), "22023");
    EXPECT_EQ(err->message, "parameter \"fillfactor\" specified more than once");
    // Without validation the elements are applied in array order, so the second value overwrites
    // 50 with 60.
    EXPECT_EQ(heap({"fillfactor=50", "FillFactor=60"}, false)->fillfactor, 60);
}

TEST_F(RelOptionsTest, ColumnAndTablespaceRecords)
{
    auto *a = (AttributeOptions *) attribute_reloptions(array_of({"n_distinct=-0.5"}), true);
    EXPECT_EQ(VARSIZE(a), sizeof(AttributeOptions));
    EXPECT_EQ(a->n_distinct, -0.5);
    // Only one of the two column options was given; the other keeps its default of 0.
    EXPECT_EQ(a->n_distinct_inherited, 0);
    auto *t = (TablespaceOptions *) tablespace_reloptions(array_of({"seq_page_cost=2", "random_page_cost=1e300"}), true);
    EXPECT_EQ(t->seq_page_cost, 2);
    // The upper bound of the cost options is the largest double, so 1e300 is accepted. It must
    // arrive unchanged, which the comparison for equality checks.
    EXPECT_EQ(t->random_page_cost, 1e300);
    t = (TablespaceOptions *) tablespace_reloptions((Datum) 0, true);
    // -1 means that the tablespace sets no cost of its own. The lower bound of both options is 0,
    // so a user cannot enter it.
    EXPECT_EQ(t->seq_page_cost, -1);
    EXPECT_EQ(t->random_page_cost, -1);
}

// A relation's catalog row of 27 columns, as far as options are read from it: relkind and reloptions.
HeapTuple class_row(TupleDesc desc, char relkind, Datum reloptions)
{
    // The array index is one less than the column number: relkind is column 17 and goes to index
    // 16, reloptions is column 27 and goes to index 26. The other columns are zero and not null,
    // since options are not read from them.
    Datum values[27] = {};
    bool nulls[27] = {};
    values[16] = CharGetDatum(relkind);
    values[26] = reloptions;
    // A row without options has a null column, not an empty array, so the null Datum has to be
    // turned into the null flag.
    nulls[26] = reloptions == (Datum) 0;
    return heap_form_tuple(desc, values, nulls);
}

TEST_F(RelOptionsTest, ExtractReadsTheCatalogRowWithoutValidating)
{
    check_in_template1(*db_, [&] {
        TupleDesc desc = CreateTemplateTupleDesc(27, false);
        // The descriptor must agree with class_row(): columns 17 and 27 get the types of the
        // values stored there, and all others are plain integers. A wrong type would shift the
        // position of the columns behind it in the tuple.
        for (int16 i = 1; i <= 27; i++)
            TupleDescInitEntry(desc, i, nullptr, i == 17 ? CHAROID : i == 27 ? TEXTARRAYOID : INT4OID, -1, 0);

        // One array for all the kinds below. It contains a fill factor under the minimum and
        // options that do not apply to each kind, so any validation here would raise an error
        // instead of returning a record.
        Datum opts = array_of({"fillfactor=5", "security_barrier=on", "autovacuum_enabled=off"});
        auto *o = (StandardRelOptions *) extractRelOptions(class_row(desc, 'r', opts), desc, InvalidOid);
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(o->fillfactor, 5);
        EXPECT_FALSE(o->autovacuum.enabled);
        // security_barrier is not a table option: it is skipped for 'r', and only the view's
        // record further down has it set.
        EXPECT_FALSE(o->security_barrier);
        o = (StandardRelOptions *) extractRelOptions(class_row(desc, 't', opts), desc, InvalidOid);
        EXPECT_EQ(o->fillfactor, 100);
        EXPECT_FALSE(o->autovacuum.enabled);
        o = (StandardRelOptions *) extractRelOptions(class_row(desc, 'v', opts), desc, InvalidOid);
        EXPECT_TRUE(o->security_barrier);
        EXPECT_EQ(extractRelOptions(class_row(desc, 'S', opts), desc, InvalidOid), nullptr);
        EXPECT_EQ(extractRelOptions(class_row(desc, 'r', (Datum) 0), desc, InvalidOid), nullptr);
        // An index without options never reaches its method's options function.
        EXPECT_EQ(extractRelOptions(class_row(desc, 'i', (Datum) 0), desc, InvalidOid), nullptr);
        // The method's id is invalid, so a call that tried to look it up could not give this
        // result; the missing options are noticed first.
        EXPECT_EQ(index_reloptions(InvalidOid, (Datum) 0, true), nullptr);
    });
}

// A record with a string field, as index methods with records of their own build.
struct BufferingRecord {
    // The length word comes first, as in any variable-length value, so VARSIZE() can be used on
    // the record. It covers the struct and the strings stored behind it.
    int32 vl_len_;
    int fillfactor;
    int buffering; /* offset of the text, 0 for none */
};

TEST_F(RelOptionsTest, StringOptionsAreCheckedAndStoredAfterTheFixedPart)
{
    static const relopt_parse_elt tab[] = {
        {"fillfactor", RELOPT_TYPE_INT, offsetof(BufferingRecord, fillfactor)},
        {"buffering", RELOPT_TYPE_STRING, offsetof(BufferingRecord, buffering)},
    };
    // The three steps that belong together: parse the array, allocate the record, fill it. The
    // allocation needs the parsed values because it adds room for each string, and both calls must
    // be given the same base size, since the strings begin right after it.
    auto build = [&](const std::vector<std::string> &elems, bool validate) {
        int n;
        relopt_value *vals = parseRelOptions(array_of(elems), validate, RELOPT_KIND_GIST, &n);
        auto *rec = (BufferingRecord *) allocateReloptStruct(sizeof(BufferingRecord), vals, n);
        fillRelOptions(rec, sizeof(BufferingRecord), vals, n, validate, tab, lengthof(tab));
        return rec;
    };
    BufferingRecord *rec = build({}, true);
    // The default "auto" takes 4 characters and a terminating zero byte. The struct is 12 bytes,
    // so the record has 17 and the text starts at offset 12.
    EXPECT_EQ(VARSIZE(rec), sizeof(BufferingRecord) + 5);
    EXPECT_EQ(rec->buffering, (int) sizeof(BufferingRecord));
    EXPECT_STREQ((char *) rec + rec->buffering, "auto");
    EXPECT_EQ(rec->fillfactor, 90);

    rec = build({"buffering=off", "fillfactor=20"}, true);
    EXPECT_STREQ((char *) rec + rec->buffering, "off");
    // "off" needs one byte less than "auto": the room is measured from the value that was set, not
    // from the default.
    EXPECT_EQ(VARSIZE(rec), sizeof(BufferingRecord) + 4);
    EXPECT_EQ(rec->fillfactor, 20);

    auto err = catch_error([&] { build({"buffering=sometimes"}, true); });
    ASSERT_TRUE(err);
    EXPECT_EQ(err->sqlstate_text(), "22023");
    // This error comes from the check function attached to the option, not from the parser. The
    // parser accepts any text for a string option.
    EXPECT_EQ(err->message, "invalid value for \"buffering\" option");
    EXPECT_EQ(err->detail, "Valid values are \"on\", \"off\", and \"auto\".");
    // Unchecked, a stored string is taken as it is.
    EXPECT_STREQ((char *) build({"buffering=sometimes"}, false) + sizeof(BufferingRecord), "sometimes");
}

TEST_F(RelOptionsTest, AnOptionMissingFromTheFillTableFailsOnlyWhenValidating)
{
    // Only the first entry is passed: the one after it must not be looked at.
    static const relopt_parse_elt tab[] = {
        {"fillfactor", RELOPT_TYPE_INT, offsetof(StandardRelOptions, fillfactor)},
        {"autovacuum_enabled", RELOPT_TYPE_BOOL, offsetof(StandardRelOptions, autovacuum)},
    };
    int n;
    // No options are passed in, yet vals lists all table options with their defaults, and filling
    // the record looks up each of them in the table.
    relopt_value *vals = parseRelOptions((Datum) 0, true, RELOPT_KIND_HEAP, &n);
    void *rec = allocateReloptStruct(sizeof(StandardRelOptions), vals, n);
    // The count 1 hides the second entry, so autovacuum_enabled is reported as missing although it
    // is there in the array and was not set by anyone.
    auto err = catch_error([&] { fillRelOptions(rec, sizeof(StandardRelOptions), vals, n, true, tab, 1); });
    ASSERT_TRUE(err);
    EXPECT_EQ(err->message, "reloption \"autovacuum_enabled\" not found in parse table");
    // The same record is filled again, now without validation: options that have no entry are
    // skipped, and fillfactor still gets its default of 100.
    fillRelOptions(rec, sizeof(StandardRelOptions), vals, n, false, tab, 1);
    EXPECT_EQ(((StandardRelOptions *) rec)->fillfactor, 100);
    EXPECT_EQ(VARSIZE(rec), sizeof(StandardRelOptions));
}

// Module options share the process-wide registry, so they are exercised in one place.
TEST_F(RelOptionsTest, ModuleOptionsAndKinds)
{
    // Kinds and their options are registered for the life of the process (the first kind a
    // process makes is 1024): each run registers from a fresh one. Failures inside are
    // reported by the child; the test fails with it.
    std::string got = run_in_child([] {
        // A kind is a single bit, so that one option can belong to several kinds. The first free
        // one is 1024, which is 2^10; the built-in kinds have the bits below it.
        relopt_kind mykind = add_reloption_kind();
        EXPECT_EQ(mykind, (relopt_kind) 1024);

        add_bool_reloption(mykind, "m_flag", "a flag", true);
        // The numbers are default, minimum and maximum: 3, from 1 to 5. The description may be
        // null.
        add_int_reloption(mykind, "m_level", nullptr, 3, 1, 5);
        add_real_reloption(mykind, "m_ratio", "a ratio", 0.5, 0, 1);
        add_string_reloption(mykind, "m_label", "a label", nullptr, nullptr);
        // The registry grows past its first eight entries.
        for (int i = 0; i < 9; i++)
            add_int_reloption(mykind, psprintf("m_extra%d", i), "extra", i, 0, 100);

        // The check function is run on the default value at registration, so a bad default fails
        // here and not at its first use. The option is not added either, as the count of 13 below
        // shows.
        auto err = catch_error([&] { add_string_reloption(mykind, "m_buf", nullptr, "bad", gistValidateBufferingOption); });
        // ASSERT cannot be used in a function that returns a string. The early return spares the
        // code below a missing error, and its text makes the comparison with "ok" in the parent
        // fail.
        if (!err)
            return std::string("no error raised");
        EXPECT_EQ(err->message, "invalid value for \"buffering\" option");

        // Has room for one of the nine extra options only, the last. That one was registered after
        // the registry had grown, so it shows that entries added then can be used.
        struct Rec {
            int32 vl_len_;
            bool flag;
            int level;
            double ratio;
            int label;
            int extra8;
        };
        static const relopt_parse_elt tab[] = {
            {"m_flag", RELOPT_TYPE_BOOL, offsetof(Rec, flag)},   {"m_level", RELOPT_TYPE_INT, offsetof(Rec, level)},
            {"m_ratio", RELOPT_TYPE_REAL, offsetof(Rec, ratio)}, {"m_label", RELOPT_TYPE_STRING, offsetof(Rec, label)},
            {"m_extra8", RELOPT_TYPE_INT, offsetof(Rec, extra8)},
        };
        int n;
        relopt_value *vals = parseRelOptions(array_of({"m_flag=no", "m_level=5", "m_ratio=1", "m_extra8=77"}), true,
                                             mykind, &n);
        // 4 named options and 9 extra ones, although only 4 of the 13 are set. They come in the
        // order of registration, which is why the first is m_flag.
        EXPECT_EQ(n, 13);
        EXPECT_STREQ(vals[0].gen->name, "m_flag");
        auto *rec = (Rec *) allocateReloptStruct(sizeof(Rec), vals, n);
        // Validation is off because m_extra0 to m_extra7 have no entry in the table; with it on,
        // the first of them would raise the "not found in parse table" error.
        fillRelOptions(rec, sizeof(Rec), vals, n, false, tab, lengthof(tab));
        EXPECT_FALSE(rec->flag);
        EXPECT_EQ(rec->level, 5);
        EXPECT_EQ(rec->ratio, 1);
        EXPECT_EQ(rec->label, 0); // a null default stores no text
        EXPECT_EQ(rec->extra8, 77);
        // The string option stored nothing, so the record has no bytes after the struct. An offset
        // of 0 is free to mean "no text" because the length word is there.
        EXPECT_EQ(VARSIZE(rec), sizeof(Rec));

        err = catch_error([&] { parseRelOptions(array_of({"m_level=6"}), true, mykind, &n); });
        if (!err)
            return std::string("no error raised");
        EXPECT_EQ(err->detail, "Valid values are between \"1\" and \"5\".");
        // Built-in kinds do not see them.
        err = catch_error([&] { heap({"m_level=2"}); });
        if (!err)
            return std::string("no error raised");
        EXPECT_EQ(err->message, "unrecognized parameter \"m_level\"");

        // Kinds run out after 2^30.
        relopt_kind last = mykind;
        // Each call takes the next bit, so from 2^10 the loop gets 20 more kinds and ends at 2^30.
        // The call after that raises the error, and last keeps its value since the assignment is
        // not reached.
        for (;;) {
            auto e = catch_error([&] { last = add_reloption_kind(); });
            if (e) {
                EXPECT_EQ(e->sqlstate_text(), "54000");
                EXPECT_EQ(e->message, "user-defined relation parameter types limit exceeded");
                break;
            }
        }
        EXPECT_EQ(last, RELOPT_KIND_MAX);
        // Failures recorded in the child do not reach the parent's test result by themselves, so
        // they are folded into the returned text.
        return std::string(::testing::Test::HasFailure() ? "failed" : "ok");
    });
    EXPECT_EQ(got, "ok");
}

} // namespace
