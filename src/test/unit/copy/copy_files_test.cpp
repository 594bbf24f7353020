// COPY and the files of the server: an output file is made for the server's
// account alone and never written through a symbolic link; a table made and
// loaded in one transaction under the minimal log level is whole after a
// crash after its commit, and absent after a crash before it; and the loader
// writes 2500 narrow rows in batches of 1000, 1000 and 500.
#include "corvex.h"

#include "access/xact.h"
#include "commands/copy.h"
#include "support/raw_protocol.h"
#include "test_support.h"
#include "support/template1_backend.h"
#include "tcop/dest.h"
#include "tcop/tcopprot.h"
#include "utils/memutils.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

class CopyFiles : public Template1Suite<CopyFiles> {};

// A file the backend (running as "corvex") may read.
std::string write_rows_file(const std::string &path, int rows)
{
    FILE *f = fopen(path.c_str(), "w");
    for (int i = 1; i <= rows; i++)
        fprintf(f, "%d\trow %d\n", i, i);
    fclose(f);
    chmod(path.c_str(), 0644);
    return path;
}

// A directory the backend may write in.
std::string server_writable_dir(const BootCluster &cluster, const char *name)
{
    std::string dir = cluster.data_dir() + "/../" + name;
    mkdir(dir.c_str(), 0777);
    chmod(dir.c_str(), 0777);
    return dir;
}

TEST_F(CopyFiles, OutputFileIsPrivateAndNoLinkIsFollowed)
{
    std::string dir = server_writable_dir(db_->cluster(), "copy_out");
    std::string made = dir + "/made.data";
    std::string target = dir + "/target";
    std::string link = dir + "/link";
    FILE *t = fopen(target.c_str(), "w");
    fputs("keep me\n", t);
    fclose(t);
    chmod(target.c_str(), 0666);
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);

    static std::string made_sql, link_sql;
    made_sql = "COPY (SELECT 1) TO '" + made + "'";
    link_sql = "COPY (SELECT 2) TO '" + link + "'";
    std::vector<std::string> lines = db_->run([] {
        umask(0);
        std::vector<std::string> out;
        std::vector<CaughtError> errors;
        simple_query_exchange({made_sql.c_str(), link_sql.c_str()}, &errors);
        for (const CaughtError &e : errors)
            out.push_back(e.sqlstate_text() + " " + e.message.substr(0, e.message.find(':')));
        return out;
    });
    ASSERT_EQ(lines.size(), 1u);
    /* refused with the file-access code of the open's failure: a link not followed is ELOOP, a wrong object type */
    EXPECT_EQ(lines[0], "42809 could not open file \"" + link + "\" for writing");

    struct stat st;
    ASSERT_EQ(stat(made.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::string kept(64, '\0');
    FILE *r = fopen(target.c_str(), "r");
    kept.resize(fread(kept.data(), 1, kept.size(), r));
    fclose(r);
    EXPECT_EQ(kept, "keep me\n");
}

TEST_F(CopyFiles, LoaderWritesBatchesOfAThousandRows)
{
    static std::string file;
    file = write_rows_file(db_->cluster().data_dir() + "/../batch_rows.txt", 2500);
    std::vector<std::string> lines = db_->run([] {
        static std::vector<std::string> batches;
        batches.clear();
        CopyBatchHook = [](int n) { batches.push_back(std::to_string(n)); };
        std::string sql = "CREATE TABLE kb (a int4, b text); COPY kb FROM '" + file + "'";
        simple_query_exchange({sql.c_str()});
        CopyBatchHook = nullptr;
        return batches;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{"1000", "1000", "500"}));
}

// The backend is killed at a step of the commit of a transaction that made
// and loaded the table (no log written for its rows): before the commit
// record is flushed the table is gone (also once the commit is visible, its
// flush still to come), once it is flushed every row is there.
TEST_F(CopyFiles, KillAroundCommitOfALoadWithoutLog)
{
    static std::string file;
    file = write_rows_file(db_->cluster().data_dir() + "/../kill_rows.txt", 3000);
    struct Case {
        const char *step;
        bool whole;
    };
    for (Case c : {Case{"RecordTransactionCommit", false}, Case{"ProcArrayEndTransaction", false},
                   Case{"FinishTopLevel", true}}) {
        SCOPED_TRACE(c.step);
        static const char *kill_step;
        kill_step = c.step;
        BootRun killed = RunStandAloneBackend(db_->cluster(), "template1", [] {
            if (MessageContext == nullptr)
                MessageContext = AllocSetContextCreate(TopMemoryContext, "MessageContext", ALLOCSET_DEFAULT_SIZES);
            whereToSendOutput = DestNone;
            std::string sql = "BEGIN; CREATE TABLE kk (a int4, b text); COPY kk FROM '" + file + "'; COMMIT";
            XactStepHook = [](const char *step) {
                if (strcmp(step, kill_step) == 0)
                    _exit(9);
            };
            exec_simple_query(sql.c_str());
            _exit(0);
        });
        ASSERT_EQ(killed.status, 9) << killed.output;

        /* The next backend recovers from the crash first. */
        std::vector<std::string> lines = db_->run(
            [] {
                std::vector<CaughtError> errors;
                std::vector<std::string> out =
                    simple_query_exchange({"SELECT count(*), sum(a), max(b) FROM kk"}, &errors);
                if (!errors.empty())
                    return std::vector<std::string>{errors[0].sqlstate_text()};
                simple_query_exchange({"DROP TABLE kk"});
                return std::vector<std::string>{out.at(1)};
            },
            true);
        if (c.whole)
            EXPECT_EQ(lines, (std::vector<std::string>{"D 3000|4501500|row 999"}));
        else
            EXPECT_EQ(lines, (std::vector<std::string>{"42P01"}));
    }
}

} // namespace
