// SHOW, the settings view and what a user who is no superuser may see,
// set and store, in a backend of a booted template1 (roles are real rows).
#include "corvex.h"

#include "access/tupdesc.h"
#include "catalog/qx_oids.h"
#include "executor/executor.h"
#include "executor/tuptable.h"
#include "fmgr.h"
#include "miscadmin.h"
#include "nodes/parsenodes.h"
#include "parser/parser.h"
#include "nodes/execnodes.h"
#include "support/child_report.h"
#include "support/template1_backend.h"
#include "tcop/dest.h"
#include "utils/array.h"
#include "utils/fmgrprotos.h"
#include "utils/guc_tables.h"
#include "utils/varlena.h"
#include "varatt.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One Template1 serves the whole suite and is made once, before the first test. Test bodies run
// inside t1_->run and hand back plain strings; the assertions compare those strings outside it.
class GucShow : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { t1_ = new Template1(); }
    static void TearDownTestSuite()
    {
        delete t1_;
        // Cleared after the delete so that no stale pointer is left in the static member.
        t1_ = nullptr;
    }
    static Template1 *t1_;
};
Template1 *GucShow::t1_ = nullptr;

// A receiver that writes each row as "a|b|c" (null columns as "NULL"), after a header of column names.
struct LineReceiver {
    // Must stay the first member: the callbacks are handed a pointer to pub and cast it back to
    // LineReceiver.
    DestReceiver pub;
    // Borrowed from the caller, so the vector has to outlive the receiver.
    std::vector<std::string> *lines;
};

// Runs before any row, so the header is always element 0 of the lines; callers rely on this when
// they read super_rows[0] or subtract one from the size.
void line_startup(DestReceiver *self, CommandType, tupleDesc *desc)
{
    std::string header = "columns:";
    for (int i = 0; i < desc->natts; i++)
        header += std::string(i ? "," : "") + NameStr(desc->attrs[i]->attname);
    reinterpret_cast<LineReceiver *>(self)->lines->push_back(header);
}

void line_receive(TupleTableSlot *slot, DestReceiver *self)
{
    std::string row;
    for (int i = 0; i < slot->tts_tupleDescriptor->natts; i++) {
        if (i)
            row += "|";
        // Reads the slot's value arrays directly and takes each column that is not null as text,
        // which holds for SHOW output but not for rows of other types.
        row += slot->tts_isnull[i] ? "NULL" : text_to_cstring((text *) DatumGetPointer(slot->tts_values[i]));
    }
    reinterpret_cast<LineReceiver *>(self)->lines->push_back(row);
}

// The receiver is called through function pointers, so shutdown and destroy need a function even
// though there is nothing to release.
void line_shutdown(DestReceiver *) {}
void line_destroy(DestReceiver *) {}

LineReceiver line_receiver(std::vector<std::string> *lines)
{
    // Starts from all zeros, so a field not set below has a defined value. The receiver is
    // returned by value; callers keep it in a local and pass the address of its pub.
    LineReceiver r{};
    r.pub.receiveSlot = line_receive;
    r.pub.rStartup = line_startup;
    r.pub.rShutdown = line_shutdown;
    r.pub.rDestroy = line_destroy;
    r.pub.mydest = DestNone;
    r.lines = lines;
    return r;
}

bool contains(const std::vector<std::string> &lines, const std::string &line)
{
    // Compares whole lines, so a row with the right name but a different setting or description
    // does not count.
    for (const std::string &l : lines)
        if (l == line)
            return true;
    return false;
}

// A role that has no row is no superuser.
constexpr Oid kPlainUser = 4242;

TEST_F(GucShow, ShowOneParameterByItsCanonicalName)
{
    std::vector<std::string> lines = t1_->run([] {
        std::vector<std::string> out;
        LineReceiver r = line_receiver(&out);
        GetQXVariable("WORK_MEM", &r.pub);
        TupleDesc desc = GetQXVariableResultDesc("Work_Mem");
        // The descriptor alone must already show one column with the canonical name, without the
        // value being fetched.
        out.push_back(std::to_string(desc->natts) + " " + NameStr(desc->attrs[0]->attname));
        // The unknown name has to fail before the receiver is started: the expected lines hold
        // only one "columns:" header, from the first call.
        out.push_back(attempt([&] { GetQXVariable("no_such", &r.pub); }));
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{"columns:work_mem", "1MB", "1 work_mem",
                                               "42704 unrecognized configuration parameter \"no_such\" / "}));
}

TEST_F(GucShow, ShowAllListsWhatTheUserMaySee)
{
    std::vector<std::string> lines = t1_->run([] {
        std::vector<std::string> out;
        // Makes a placeholder as the superuser, before the user is switched, so that there is a
        // hidden entry the listing must leave out.
        SetConfigOption("myext.hidden", "x", QXC_USER, GUC_SOURCE_SESSION);
        std::vector<std::string> super_rows, user_rows;
        LineReceiver r = line_receiver(&super_rows);
        GetQXVariable("ALL", &r.pub);
        // The switch comes between the two listings, so the same settings are listed once for each
        // user. The user also stays in force for the lookup of hba_file at the end.
        SetUserIdAndSecContext(kPlainUser, 0);
        LineReceiver u = line_receiver(&user_rows);
        ShowAllGUCConfig(&u.pub);
        out.push_back(super_rows[0]);
        out.push_back(contains(super_rows, "work_mem|1MB|Sets the maximum memory to be used for query workspaces.")
                          ? "work_mem shown"
                          : "work_mem missing");
        // The expected number is counted from the parameter table, so adding a parameter does not
        // break the test.
        int shown = 0;
        for (int i = 0; i < GetNumConfigOptions(); i++)
            if (!(get_guc_variables()[i]->flags & GUC_FLAG_HIDDEN))
                shown++;
        // One is taken off for the header line.
        out.push_back(super_rows.size() - 1 == (size_t) shown ? "every unhidden one" : "count differs");
        bool any_hidden = false, any_su = false;
        // rfind with position 0 can match only at the start, which makes it a prefix test; the bar
        // keeps longer names from matching.
        for (const std::string &row : super_rows)
            any_hidden |= row.rfind("myext.hidden|", 0) == 0;
        for (const std::string &row : user_rows)
            any_su |= row.rfind("hba_file|", 0) == 0;
        out.push_back(any_hidden ? "placeholder shown" : "placeholder hidden");
        out.push_back(any_su ? "superuser-only shown" : "superuser-only left out");
        bool super_sees = false;
        for (const std::string &row : super_rows)
            super_sees |= row.rfind("hba_file|", 0) == 0;
        out.push_back(super_sees ? "superuser sees it" : "superuser does not");
        // Leaving hba_file out of the list is not enough: asking for it by name must fail for this
        // user as well.
        out.push_back(attempt([&] { GetConfigOptionByName("hba_file", nullptr); }));
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{"columns:name,setting,description", "work_mem shown",
                                               "every unhidden one", "placeholder hidden", "superuser-only left out",
                                               "superuser sees it",
                                               "42501 must be superuser to examine \"hba_file\" / "}));
}

// Each row of the settings view as "name|setting|unit|...", 16 columns.
std::vector<std::string> settings_rows(const std::vector<const char *> &names)
{
    std::vector<std::string> out;
    // The function returns one row per call. The frame is new in each round, so flinfo and rsi are
    // made once outside the loop and carry what has to last between calls.
    ResolvedFunction flinfo{};
    flinfo.entry_point = show_all_settings;
    flinfo.context = CurrentMemoryContext;
    ExprContext &econtext = *CreateStandaloneExprContext();
    SetResultInfo rsi{};
    rsi.type = T_SetResultInfo;
    rsi.econtext = &econtext;
    // The view's row type: text columns but for enumvals (text[]) and sourceline (int4).
    TupleDesc desc = CreateTemplateTupleDesc(NUM_QX_SETTINGS_ATTS, false);
    // Attribute numbers start at 1. The types matter because heap_getattr uses them to find where
    // each column begins; the name "c" is not used for reading.
    for (int i = 1; i <= NUM_QX_SETTINGS_ATTS; i++)
        TupleDescInitEntry(desc, (int16) i, "c", i == 12 ? TEXTARRAYOID : i == 16 ? INT4OID : TEXTOID, -1, 0);
    int rows = 0;
    for (;;) {
        FunctionCallFrame frame;
        InitFunctionCallFrame(frame, &flinfo, 0, InvalidOid, nullptr, (Node *) &rsi);
        Datum d = FunctionCallInvoke(&frame);
        // Tested before the datum is touched, because the call that reports the end brings no row.
        if (rsi.isDone == ExprEndResult)
            break;
        // Counts each row returned, wanted or not, so the total can be compared with the parameter
        // table.
        rows++;
        auto *tup = (HeapTupleHeader) DatumGetPointer(d);
        // heap_getattr wants a HeapTupleData, so one is wrapped around the returned row. The
        // length comes from the row's own header, and the data is pointed to, not copied.
        HeapTupleData tuple{};
        tuple.t_len = VARSIZE(&tup->t_choice.t_datum.datum_len_);
        tuple.t_data = tup;
        bool isnull;
        // Column 1 is the name; it is read first so that only the wanted rows are turned into
        // text.
        std::string name = text_to_cstring((text *) DatumGetPointer(heap_getattr(&tuple, 1, desc, &isnull)));
        bool wanted = false;
        for (const char *n : names)
            wanted |= name == n;
        if (wanted) {
            std::string line;
            for (int i = 1; i <= NUM_QX_SETTINGS_ATTS; i++) {
                Datum v = heap_getattr(&tuple, i, desc, &isnull);
                if (i > 1)
                    line += "|";
                // The null test has to come first, as the datum of a null column must not be
                // converted.
                if (isnull)
                    line += "NULL";
                else if (i == 12)
                    line += DatumGetCString(DirectFunctionCall1(array_out, v));
                else if (i == 16)
                    line += std::to_string(DatumGetInt32(v));
                else
                    line += text_to_cstring((text *) DatumGetPointer(v));
            }
            out.push_back(line);
        }
    }
    // The total goes last, after the wanted rows, so six names give seven lines.
    out.push_back(std::to_string(rows) + " rows");
    return out;
}

TEST_F(GucShow, TheSettingsViewGivesSixteenColumnsPerShownParameter)
{
    std::vector<std::string> lines = t1_->run([] {
        // Setting the value from the file also makes 15 the reset value. The file name and line
        // are recorded separately by the next call.
        SetConfigOption("geqo_threshold", "15", QXC_SIGHUP, GUC_SOURCE_FILE);
        set_config_sourcefile("geqo_threshold", const_cast<char *>("/data/corvex.conf"), 12);
        std::vector<std::string> out = settings_rows({"work_mem", "client_min_messages", "geqo_threshold", "geqo",
                                                      "seq_page_cost", "search_path"});
        int shown = 0;
        for (int i = 0; i < GetNumConfigOptions(); i++)
            if (!(get_guc_variables()[i]->flags & GUC_FLAG_HIDDEN))
                shown++;
        out.push_back(std::to_string(shown) + " rows");
        return out;
    });
    // Six wanted rows, the view's row count and the count from the table make eight. This must
    // hold before elements 6 and 7 are read.
    ASSERT_EQ(lines.size(), 8u) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines[6], lines[7]); // every shown parameter, no other
    std::vector<std::string> rows(lines.begin(), lines.begin() + 6);
    // The view gives the bare number and its unit in separate columns, 1024 and kB, where SHOW
    // prints 1MB. After the source come minimum, maximum, enum values, boot value, reset value,
    // file and line.
    EXPECT_TRUE(contains(rows, "work_mem|1024|kB|Resource Usage / Memory|"
                               "Sets the maximum memory to be used for query workspaces.|"
                               "This much memory can be used by each internal sort operation and hash table before "
                               "switching to temporary disk files.|user|integer|default|64|2147483647|NULL|1024|1024|"
                               "NULL|NULL"))
        << ::testing::PrintToString(rows);
    bool enum_ok = false, file_ok = false, bool_ok = false;
    for (const std::string &row : rows) {
        // These three tests pin the start and the end of a row and leave out the descriptions
        // between. find returning 0 means that the row begins with the text.
        enum_ok |= row.find("client_min_messages|notice|NULL|") == 0 &&
                   row.find("|enum|default|NULL|NULL|{debug5,debug4,debug3,debug2,debug1,log,notice,warning,error}|"
                            "notice|notice|NULL|NULL") != std::string::npos;
        // An integer without a unit has an empty unit column, while enum and bool rows have NULL.
        // The first 12 is the boot value, 15 the reset value from the file, and the last 12 the
        // line number.
        file_ok |= row.find("geqo_threshold|15||") == 0 &&
                   row.find("|configuration file|2|2147483647|NULL|12|15|/data/corvex.conf|12") != std::string::npos;
        // The bar after geqo keeps the geqo_threshold row from matching.
        bool_ok |= row.find("geqo|on|NULL|") == 0 && row.find("|bool|default|NULL|NULL|NULL|on|on|NULL|NULL") !=
                                                         std::string::npos;
    }
    EXPECT_TRUE(enum_ok) << ::testing::PrintToString(rows);
    EXPECT_TRUE(file_ok) << ::testing::PrintToString(rows);
    EXPECT_TRUE(bool_ok) << ::testing::PrintToString(rows);
}

TEST_F(GucShow, AUserWhoIsNoSuperuserStoresAndResetsOnlyWhatItMaySet)
{
    std::vector<std::string> lines = t1_->run([] {
        std::vector<std::string> out;
        // The user is switched first, so every check below is made against a role without
        // superuser rights.
        SetUserIdAndSecContext(kPlainUser, 0);
        std::vector<Datum> elems;
        for (const char *s : {"work_mem=2MB", "log_duration=on", "myext.x=1", "search_path=a"})
            elems.push_back(PointerGetDatum(cstring_to_text(s)));
        ArrayType *a = construct_array(elems.data(), (int) elems.size(), TEXTOID, -1, false, 'i');
        // Reset removes only what this user may set: work_mem and search_path go, while
        // log_duration and the placeholder myext.x stay. So the result is a real array and can be
        // taken apart below.
        ArrayType *kept = GUCArrayReset(a);
        Datum *items;
        int n;
        deconstruct_array(kept, TEXTOID, -1, false, 'i', &items, nullptr, &n);
        std::string k;
        // The space goes before each item but the first, so no trailing one has to be removed.
        for (int i = 0; i < n; i++)
            k += std::string(i ? " " : "") + text_to_cstring((text *) DatumGetPointer(items[i]));
        out.push_back(k);
        // Adding an item raises an error when the user lacks the right, for a superuser's
        // parameter and for a placeholder alike.
        out.push_back(attempt([] { GUCArrayAdd(nullptr, "log_duration", "on"); }));
        out.push_back(attempt([] { GUCArrayAdd(nullptr, "myext.y", "1"); }));
        // The same two refusals with the skip flag on: the answer is false and no error is raised.
        out.push_back(validate_option_array_item("myext.y", "1", true) ? "placeholder true" : "placeholder false");
        out.push_back(validate_option_array_item("log_duration", "on", true) ? "su-only true" : "su-only false");
        // The SET a user may do: its own parameters, not a superuser's.
        out.push_back(attempt([] { SetQXVariable("log_duration", NIL, false); }));
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{"log_duration=on myext.x=1",
                                               "42501 permission denied to set parameter \"log_duration\" / ",
                                               "42501 permission denied to set parameter \"myext.y\" / ",
                                               "placeholder false", "su-only false",
                                               "42501 permission denied to set parameter \"log_duration\" / "}));
}

// SET TIME ZONE INTERVAL: the interval, read with the modifier its cast
// names, reaches the parameter as its normalised output text.
TEST_F(GucShow, TimeZoneIntervalIsNormalisedThroughTheIntervalType)
{
    std::vector<std::string> lines = t1_->run([] {
        std::vector<std::string> out;
        // HOUR TO MINUTE cuts the seconds off and does not round them: -08:30:59 becomes
        // -08:30:00, not -08:31:00. The plus sign goes and the missing seconds are filled in, so
        // +02:00 becomes 02:00:00.
        for (const char *sql : {"SET TIME ZONE INTERVAL '+02:00' HOUR TO MINUTE",
                                "SET TIME ZONE INTERVAL '-08:30:59' HOUR TO MINUTE"}) {
            auto *stmt = (VariableSetStmt *) linitial(raw_parser(sql));
            // Only the argument text is built; the statement is not executed, so the time zone
            // stays as it was. The parser has already turned TIME ZONE into the parameter name
            // timezone.
            out.push_back(std::string(stmt->name) + " " + flatten_set_variable_args(stmt->name, stmt->args));
        }
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{"timezone INTERVAL '02:00:00'", "timezone INTERVAL '-08:30:00'"}));
}

} // namespace
