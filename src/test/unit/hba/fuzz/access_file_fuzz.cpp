// libFuzzer target of the access and map files (built with clang only): any
// bytes load into rules that keep the parser's promises or fail to load
// leaving the previous rules, and map checks answer; nothing raises. File
// inclusions are defused so that no other file is read.
#include "hba/hba_fixture.h"

#include "miscadmin.h"
#include "test_support.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

std::string file_path;

void fail(const std::string &problem)
{
    fprintf(stderr, "%s\n", problem.c_str());
    abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    MemoryContextInit();
    set_stack_base();
    MyProcPid = getpid();
    log_min_messages = ERROR; // reports on bad lines are the rule here
    std::string tmpl = scratch_template("hba_fuzz_XXXXXX");
    if (mkdtemp(tmpl.data()) == nullptr)
        fail("cannot make a scratch directory");
    file_path = tmpl + "/qx_hba.conf";
    HbaFileName = file_path.data();
    IdentFileName = file_path.data();
    hbatest::write_file(file_path, "local all all peer\n");
    if (!load_hba())
        fail("the first rules do not load");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string text(reinterpret_cast<const char *>(data), size);
    for (char &c : text)
        if (c == '@')
            c = '_';
    hbatest::write_file(file_path, text);

    ScratchContext scratch("fuzz input");
    std::vector<std::string> before = hbatest::current_rules();
    auto err = catch_error([&] {
        if (load_hba()) {
            for (ListItem *c = list_head(parsed_hba_lines); c != nullptr; c = lnext(c)) {
                std::string problem = hbatest::rule_broken_promise(static_cast<AccessFileLine *>(lfirst(c)));
                if (!problem.empty())
                    fail("loaded rule: " + problem);
            }
        } else if (hbatest::current_rules() != before) {
            fail("a failed load changed the rules");
        }
        load_ident();
        for (bool ci : {false, true}) {
            int r = check_usermap("m", "alice", "alice_ext", ci);
            if (r != 0 && r != -1)
                fail("map check answered " + std::to_string(r));
        }
    });
    if (err)
        fail("raised " + err->sqlstate_text() + " " + err->message);
    return 0;
}
