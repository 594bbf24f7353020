/*
 * qx_regress: the regression test driver for SQL scripts. Each test feeds
 * sql/<test>.sql to qxsh against the first test database and compares what
 * qxsh printed with expected/<test>.out.
 */
#include "qx_regress.h"

#include "c.h"

#include <cstdio>
#include <cstdlib>
#include <string>

/* Starts one test; its result and expected files go on the lists. */
static pid_t qxsh_start_test(const char *testname, _stringlist **resultfiles, _stringlist **expectfiles)
{
    /* Generated scripts and expected files (from ".source" templates) sit under the output directory. */
    std::string infile = std::string(outputdir) + "/sql/" + testname + ".sql";
    if (!file_exists(infile.c_str()))
        infile = std::string(inputdir) + "/sql/" + testname + ".sql";
    std::string outfile = std::string(outputdir) + "/results/" + testname + ".out";
    std::string expectfile = std::string(outputdir) + "/expected/" + testname + ".out";
    if (!file_exists(expectfile.c_str()))
        expectfile = std::string(inputdir) + "/expected/" + testname + ".out";
    add_stringlist_item(resultfiles, outfile.c_str());
    add_stringlist_item(expectfiles, expectfile.c_str());

    char qxsh_cmd[3072];
    int offset = 0;
    if (launcher != nullptr)
        offset = snprintf(qxsh_cmd, sizeof(qxsh_cmd), "%s ", launcher);
    snprintf(qxsh_cmd + offset, sizeof(qxsh_cmd) - offset, "\"%s%sqxsh\" -X -a -q -d \"%s\" < \"%s\" > \"%s\" 2>&1",
             qxshdir != nullptr ? qxshdir : "", qxshdir != nullptr ? "/" : "", dblist->str, infile.c_str(),
             outfile.c_str());
    pid_t pid = spawn_process(qxsh_cmd);
    if (pid == -1) {
        fprintf(stderr, "could not start process for test %s\n", testname);
        exit(2);
    }
    return pid;
}

static void qxsh_init()
{
    add_stringlist_item(&dblist, "regression");
}

int main(int argc, char *argv[])
{
    return regression_main(argc, argv, qxsh_init, qxsh_start_test);
}
