// Settings arrays of "name=value" items: adding, deleting and resetting
// items, and applying an array, for the bootstrap superuser.
#include "guc_support.h"

#include "catalog/qx_oids.h"
#include "miscadmin.h"
#include "support/report_recorder.h"
#include "utils/array.h"
#include "utils/varlena.h"

#include <string>
#include <vector>

namespace {

// The superuser matters here: a stored placeholder, log_duration and a full reset all depend on
// that right.
class SettingsArray : public GucTest {
  protected:
    void SetUp() override
    {
        GucTest::SetUp();
        SetUserIdAndSecContext(BOOTSTRAP_SUPERUSERID, 0);
    }
};

// Items as {"x=1", ...}; an item "NULL" is a null element.
ArrayType *array_of(const std::vector<std::string> &items)
{
    std::vector<Datum> elems;
    std::vector<bool> nulls;
    for (const std::string &s : items) {
        // Both vectors get one entry per item, so an index means the same item in each; the zero
        // datum of a null element is never read as text.
        nulls.push_back(s == "NULL");
        elems.push_back(s == "NULL" ? (Datum) 0 : PointerGetDatum(cstring_to_text(s.c_str())));
    }
    // std::vector<bool> packs its bits and cannot give a bool pointer, so the flags are copied to
    // a plain array. The extra slot keeps the request above zero bytes for an empty list.
    bool *nullp = (bool *) palloc(sizeof(bool) * (items.size() + 1));
    for (size_t i = 0; i < items.size(); i++)
        nullp[i] = nulls[i];
    int dims[1] = {(int) items.size()};
    int lbs[1] = {1};
    // The type facts for text (length -1, not by value, int alignment) must be the same here and
    // in items_of, or the elements would be read at wrong offsets.
    return construct_md_array(elems.data(), nullp, 1, dims, lbs, TEXTOID, -1, false, 'i');
}

// The items, "NULL" for null ones; "(none)" for no array.
std::string items_of(ArrayType *a)
{
    // Deleting the last item gives a null pointer and not an empty array, so this comes before
    // anything reads the header.
    if (a == nullptr)
        return "(none)";
    // Each array printed is checked to be one-dimensional and to start at 1, so a result with odd
    // bounds fails even if its items are right.
    EXPECT_EQ(ARR_NDIM(a), 1);
    EXPECT_EQ(ARR_LBOUND(a)[0], 1);
    Datum *elems;
    bool *nulls;
    int n;
    deconstruct_array(a, TEXTOID, -1, false, 'i', &elems, &nulls, &n);
    std::string out;
    for (int i = 0; i < n; i++) {
        if (i > 0)
            out += " ";
        out += nulls[i] ? "NULL" : text_to_cstring((text *) DatumGetPointer(elems[i]));
    }
    return out;
}

TEST_F(SettingsArray, AddReplacesTheItemOfTheCanonicalNameOrAppends)
{
    ArrayType *a = array_of({"work_mem=1MB", "geqo=off"});
    EXPECT_EQ(items_of(GUCArrayAdd(a, "work_mem", "2MB")), "work_mem=2MB geqo=off");
    // The name is looked up first and the item is written under the table's spelling, so Work_Mem,
    // and sort_mem below, replace the work_mem item in place.
    EXPECT_EQ(items_of(GUCArrayAdd(a, "Work_Mem", "3MB")), "work_mem=3MB geqo=off");
    EXPECT_EQ(items_of(GUCArrayAdd(a, "sort_mem", "4MB")), "work_mem=4MB geqo=off");
    // A name with no item yet goes to the end, and the order of the others is kept.
    EXPECT_EQ(items_of(GUCArrayAdd(a, "search_path", "x")), "work_mem=1MB geqo=off search_path=x");
    EXPECT_EQ(items_of(GUCArrayAdd(nullptr, "geqo", "on")), "geqo=on");
    // Only an item of exactly that name followed by '=' is replaced.
    EXPECT_EQ(items_of(GUCArrayAdd(array_of({"geqo_threshold=5", "NULL"}), "geqo", "on")),
              "geqo_threshold=5 NULL geqo=on");
    // The first of two items of the name is the one replaced.
    EXPECT_EQ(items_of(GUCArrayAdd(array_of({"geqo=on", "geqo=off"}), "geqo", "off")), "geqo=off geqo=off");
    // The array given is not changed.
    EXPECT_EQ(items_of(a), "work_mem=1MB geqo=off");
}

TEST_F(SettingsArray, AddValidatesTheNameAndValue)
{
    // The three cases fail at different checks: the name is unknown, the value cannot be read as a
    // number, and the parameter can only be set at server start.
    struct {
        const char *name;
        const char *value;
        const char *sqlstate;
        const char *message;
    } cases[] = {
        {"no_such", "1", "42704", "unrecognized configuration parameter \"no_such\""},
        {"work_mem", "lots", "22023", "invalid value for parameter \"work_mem\": \"lots\""},
        {"shared_buffers", "16MB", "55P02",
         "parameter \"shared_buffers\" cannot be changed without restarting the server"},
    };
    for (const auto &c : cases) {
        auto err = catch_error([&] { GUCArrayAdd(nullptr, c.name, c.value); });
        // Stops the test here when no error was raised, since the next lines dereference err.
        ASSERT_TRUE(err.has_value()) << c.name;
        EXPECT_EQ(err->sqlstate_text(), c.sqlstate);
        EXPECT_EQ(err->message, c.message);
    }
    // A placeholder may be stored by a superuser; testing the value changes nothing.
    EXPECT_EQ(items_of(GUCArrayAdd(nullptr, "myext.level", "5")), "myext.level=5");
    // The lookup is told to accept a missing name, so nullptr means that storing the item created
    // no placeholder.
    EXPECT_EQ(GetConfigOption("myext.level", true, false), nullptr);
    EXPECT_EQ(show("work_mem"), "1MB");
}

TEST_F(SettingsArray, DeleteDropsEveryItemOfTheName)
{
    ArrayType *a = array_of({"work_mem=1MB", "NULL", "geqo=off", "WORK_MEM=2MB"});
    // The name asked for is canonicalised, but the text of the stored items is compared exactly,
    // so WORK_MEM=2MB stays. The null element is dropped on the way.
    EXPECT_EQ(items_of(GUCArrayDelete(a, "work_mem")), "geqo=off WORK_MEM=2MB");
    EXPECT_EQ(items_of(GUCArrayDelete(array_of({"geqo=off"}), "Geqo")), "(none)");
    EXPECT_EQ(items_of(GUCArrayDelete(nullptr, "geqo")), "(none)");
    // A known name without an item is no error and leaves the array as it was, while an unknown
    // name below is refused.
    EXPECT_EQ(items_of(GUCArrayDelete(array_of({"geqo=off"}), "search_path")), "geqo=off");
    auto err = catch_error([&] { GUCArrayDelete(a, "no_such"); });
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->message, "unrecognized configuration parameter \"no_such\"");
}

TEST_F(SettingsArray, ResetByASuperuserRemovesEverything)
{
    // A superuser needs no check item by item, so the whole array goes and nothing, not even an
    // empty array, is left.
    EXPECT_EQ(GUCArrayReset(array_of({"work_mem=1MB", "log_duration=on"})), nullptr);
    EXPECT_EQ(GUCArrayReset(nullptr), nullptr);
}

TEST_F(SettingsArray, ValidateItemSkipsOrRefuses)
{
    // With the last argument true, an item that may not be set gives false instead of an error.
    EXPECT_FALSE(validate_option_array_item("no_such", nullptr, true));
    EXPECT_TRUE(validate_option_array_item("work_mem", "2MB", true));
    // Not settable by a session at all: skipped, or tested (and refused) otherwise.
    EXPECT_FALSE(validate_option_array_item("shared_buffers", nullptr, true));
    EXPECT_TRUE(validate_option_array_item("log_duration", nullptr, true));
    EXPECT_TRUE(validate_option_array_item("myext.x", "y", false));
}

TEST_F(SettingsArray, ProcessAppliesItemsInOrderAndWarnsOnBadOnes)
{
    // The recorder has to exist before the array is applied, as it collects the warnings raised
    // meanwhile.
    ReportRecorder rec;
    // One bad item must not stop the rest: work_mem becomes 2MB, then 3MB, and the failing "lots"
    // leaves 3MB in place. The null element is passed over.
    ProcessGUCArray(array_of({"work_mem=2MB", "NULL", "nonsense", "geqo-threshold=20", "work_mem=3MB",
                              "work_mem=lots", "no_such=1"}),
                    QXC_USER, GUC_SOURCE_DATABASE, GUC_APPLY_SET);
    EXPECT_EQ(show("work_mem"), "3MB");
    EXPECT_EQ(show("geqo_threshold"), "20"); // dashes in names become underscores
    EXPECT_STREQ(GucSource_Names[find_option("work_mem", false, ERROR)->source], "database");
    // The whole list is compared, so it also proves the order of the warnings and that the null
    // element caused none.
    EXPECT_EQ(rec.messages(WARNING),
              (std::vector<std::string>{"could not parse setting for parameter \"nonsense\"",
                                        "invalid value for parameter \"work_mem\": \"lots\"",
                                        "unrecognized configuration parameter \"no_such\""}));
    for (const RecordedReport &r : rec.reports()) {
        if (r.message == "could not parse setting for parameter \"nonsense\"") {
            // An item without '=' has its own code, as no name and value could be split from it.
            EXPECT_EQ(r.sqlstate, ERRCODE_SYNTAX_ERROR);
        }
    }
}

} // namespace
