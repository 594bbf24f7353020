/*
 * qx_regress_ecqx: the regression test driver for embedded-SQL programs.
 * Each test runs the compiled program <inputdir>/<test> against the
 * temporary server and compares what it printed, standard output and error
 * together, with <inputdir>/expected/<test>.stdout.
 */
#include "qx_regress.h"

#include "c.h"

#include <cstdio>
#include <cstdlib>
#include <string>

static pid_t program_start_test(const char *testname, _stringlist **resultfiles, _stringlist **expectfiles)
{
    std::string program = std::string(inputdir) + "/" + testname;
    std::string outfile = std::string(outputdir) + "/results/" + testname + ".stdout";
    std::string expectfile = std::string(inputdir) + "/expected/" + testname + ".stdout";
    add_stringlist_item(resultfiles, outfile.c_str());
    add_stringlist_item(expectfiles, expectfile.c_str());

    std::string cmd;
    if (launcher != nullptr)
        cmd = std::string(launcher) + " ";
    cmd += "\"" + program + "\" > \"" + outfile + "\" 2>&1";
    pid_t pid = spawn_process(cmd.c_str());
    if (pid == -1) {
        fprintf(stderr, "could not start process for test %s\n", testname);
        exit(2);
    }
    return pid;
}

static void program_init()
{
    add_stringlist_item(&dblist, "regression");
}

int main(int argc, char *argv[])
{
    return regression_main(argc, argv, program_init, program_start_test);
}
