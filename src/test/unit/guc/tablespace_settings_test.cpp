// default_tablespace and temp_tablespaces against the real catalogs: names
// resolved to tablespace OIDs (the database's default as 0), what each
// source of a value is told about a missing or unusable tablespace, the
// per-transaction list and the tablespace a new relation goes to.
#include "corvex.h"

#include "access/xact.h"
#include "commands/tablespace.h"
#include "miscadmin.h"
#include "storage/fd.h"
#include "support/child_report.h"
#include "support/report_recorder.h"
#include "support/template1_backend.h"
#include "support/template1_checks.h"
#include "utils/guc.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

extern char *default_tablespace;
extern char *temp_tablespaces;

namespace {

constexpr Oid GlobalTablespace = 1664;

class TablespaceSettings : public Template1Suite<TablespaceSettings> {};

// A role that is no superuser and holds no privilege on any tablespace.
Oid make_plain_role()
{
    Oid plain = InsertCatalogRow(AuthIdRelationId, {{"rolname", CatalogNameValue("plain")},
                                                    {"rolinherit", BoolGetDatum(true)},
                                                    {"rolconnlimit", Int32GetDatum(-1)}});
    CommandCounterIncrement();
    return plain;
}

// The OIDs of the checked list (as "oid oid ...") or "no list", with the
// outcome and what was reported: "accepted|rejected <list> [notices] detail".
std::string check_temp(const char *value, GucSource source)
{
    ReportRecorder rec;
    char *newval = strdup(value);
    void *extra = nullptr;
    std::string out;
    std::string err = attempt([&] {
        bool ok = check_temp_tablespaces(&newval, &extra, source);
        out = ok ? "accepted" : "rejected";
        if (extra == nullptr)
            out += " no list";
        else {
            /* The checked list installed, then read back through the rotation. */
            assign_temp_tablespaces(newval, extra);
            int n = *static_cast<int32 *>(extra);
            out += " [";
            for (int i = 0; i < n; i++)
                out += (i > 0 ? " " : "") + std::to_string(static_cast<Oid *>(extra)[1 + i]);
            out += "]";
        }
        if (!ok && GUC_check_errdetail_string != nullptr)
            out += std::string(" ") + GUC_check_errdetail_string;
    });
    for (const std::string &m : rec.messages(NOTICE))
        out += " NOTICE " + m;
    SetTempTablespaces(nullptr, 0);
    free(extra);
    free(newval);
    return err == "ok" ? out : err;
}

TEST_F(TablespaceSettings, TempTablespacesResolveNamesAndTellEachSourceWhatItMustKnow)
{
    std::vector<std::string> lines = db_->run([] {
        std::vector<std::string> out;
        // The database's default (by name or as "") is 0; another usable one its OID, in the order written.
        out.push_back(check_temp("qx_global, \"\", qx_default", GUC_SOURCE_SESSION));
        out.push_back(check_temp("", GUC_SOURCE_SESSION));
        // A missing name: an error for SET, a notice at the test source, silence below it.
        out.push_back(check_temp("nope, qx_global", GUC_SOURCE_SESSION));
        out.push_back(check_temp("nope, qx_global", GUC_SOURCE_TEST));
        out.push_back(check_temp("nope, qx_global", GUC_SOURCE_FILE));
        out.push_back(check_temp("a, \"unterminated", GUC_SOURCE_SESSION));
        // A role without CREATE on qx_global: an error from the interactive source on, else skipped.
        Oid plain = make_plain_role();
        SetUserIdAndSecContext(plain, 0);
        out.push_back(check_temp("qx_global, qx_default", GUC_SOURCE_SESSION));
        out.push_back(check_temp("qx_global, qx_default", GUC_SOURCE_INTERACTIVE));
        out.push_back(check_temp("qx_global, qx_default", GUC_SOURCE_OVERRIDE));
        SetUserIdAndSecContext(BOOTSTRAP_SUPERUSERID, 0);
        return out;
    });
    const std::vector<std::string> expected = {
        "accepted [1664 0 0]",
        "accepted []",
        "42704 tablespace \"nope\" does not exist / ",
        "accepted [1664] NOTICE tablespace \"nope\" does not exist",
        "accepted [1664]",
        "rejected no list List syntax is invalid.",
        "42501 permission denied for tablespace qx_global / ",
        "42501 permission denied for tablespace qx_global / ",
        "accepted [0]",
    };
    EXPECT_EQ(lines, expected);
}

// Without a checked list (a value set outside a transaction) the assign
// installs an empty list; with one, its entries are handed out in turn.
TEST_F(TablespaceSettings, TheAssignedListIsWhatTemporaryFilesRotateThrough)
{
    std::vector<std::string> lines = db_->run([] {
        std::vector<std::string> out;
        char *newval = strdup("qx_global, qx_default");
        void *extra = nullptr;
        check_temp_tablespaces(&newval, &extra, GUC_SOURCE_SESSION);
        assign_temp_tablespaces(newval, extra);
        std::string turns;
        for (int i = 0; i < 4; i++)
            turns += std::to_string(GetNextTempTableSpace()) + " ";
        out.push_back(turns);
        assign_temp_tablespaces(newval, nullptr);
        out.push_back(std::string(TempTablespacesAreSet() ? "set " : "unset ") +
                      std::to_string(GetNextTempTableSpace()));
        SetTempTablespaces(nullptr, 0);
        free(extra);
        free(newval);
        return out;
    });
    ASSERT_EQ(lines.size(), 2u);
    // Two entries alternate, whichever comes first.
    EXPECT_TRUE(lines[0] == "1664 0 1664 0 " || lines[0] == "0 1664 0 1664 ") << lines[0];
    EXPECT_EQ(lines[1], "set 0");
}

// The per-transaction list is built silently from the current value: what
// cannot be used is skipped, a malformed value gives an empty list.
TEST_F(TablespaceSettings, PrepareTempTablespacesSkipsWhatCannotBeUsed)
{
    struct Case {
        const char *value;
        bool as_plain_role;
        std::string expected; // two turns of the rotation
    };
    const std::vector<Case> cases = {
        {"nope, qx_global", false, "ok 1664 1664"},
        {"a, \"unterminated", false, "ok 0 0"},
        {"qx_default, \"\"", false, "ok 0 0"},
        {"qx_global", true, "ok 0 0"},
    };
    for (const Case &c : cases) {
        // Each in a backend of its own, as after a transaction's end (the setting's assign at start-up
        // installed an empty list for the first transaction).
        std::string line = db_->run1([&] {
            AtEOXact_Files();
            char *saved = temp_tablespaces;
            temp_tablespaces = const_cast<char *>(c.value);
            if (c.as_plain_role) {
                Oid plain = make_plain_role();
                SetUserIdAndSecContext(plain, 0);
            }
            ReportRecorder rec;
            std::string out = TempTablespacesAreSet() ? "already set " : "";
            out += attempt([] { PrepareTempTablespaces(); });
            for (int i = 0; i < 2; i++)
                out += " " + std::to_string(GetNextTempTableSpace());
            if (!rec.messages(NOTICE).empty() || !rec.messages(WARNING).empty())
                out += " with reports";
            // Chosen now: another value does not change the list within this transaction.
            temp_tablespaces = const_cast<char *>("qx_default");
            PrepareTempTablespaces();
            if (c.as_plain_role)
                SetUserIdAndSecContext(BOOTSTRAP_SUPERUSERID, 0);
            std::string again = std::to_string(GetNextTempTableSpace());
            temp_tablespaces = saved;
            return out + (again == out.substr(out.rfind(' ') + 1) ? "" : " rebuilt");
        });
        EXPECT_EQ(line, c.expected) << c.value;
    }
}

// default_tablespace: checked inside a transaction (a notice only for a
// stored value), and the tablespace a new relation goes to.
TEST_F(TablespaceSettings, DefaultTablespaceIsCheckedAndChosen)
{
    std::vector<std::string> lines = db_->run([] {
        std::vector<std::string> out;
        auto check = [&](const char *value, GucSource source) {
            ReportRecorder rec;
            char *newval = strdup(value);
            GUC_check_errdetail_string = nullptr;
            bool ok = check_default_tablespace(&newval, nullptr, source);
            out.push_back(std::string(ok ? "accepted" : "rejected") +
                          (ok || GUC_check_errdetail_string == nullptr ? "" : std::string(" ") +
                                                                                  GUC_check_errdetail_string) +
                          (rec.messages(NOTICE).empty() ? "" : " NOTICE " + rec.messages(NOTICE)[0]));
            free(newval);
        };
        check("qx_global", GUC_SOURCE_SESSION);
        check("", GUC_SOURCE_SESSION);
        check("nope", GUC_SOURCE_SESSION);
        check("nope", GUC_SOURCE_TEST);

        char *saved = default_tablespace;
        auto chosen = [&](const char *value, char persistence) {
            default_tablespace = const_cast<char *>(value);
            out.push_back(std::to_string(GetDefaultTablespace(persistence)));
        };
        chosen(nullptr, 'p'); // never set
        chosen("", 'p');
        chosen("qx_default", 'p'); // the database's own default is 0
        chosen("qx_global", 'u');
        chosen("nope", 'p');       // missing: 0, silently
        default_tablespace = saved;
        // A temporary relation takes the next temporary tablespace, whatever default_tablespace says.
        Oid spaces[1] = {GlobalTablespace};
        SetTempTablespaces(spaces, 1);
        chosen("qx_default", 't');
        default_tablespace = saved;
        SetTempTablespaces(nullptr, 0);
        return out;
    });
    const std::vector<std::string> expected = {
        "accepted",
        "accepted",
        "rejected Tablespace \"nope\" does not exist.",
        "accepted NOTICE tablespace \"nope\" does not exist",
        "0",
        "0",
        "0",
        "1664",
        "0",
        "1664",
    };
    EXPECT_EQ(lines, expected);
}

} // namespace
