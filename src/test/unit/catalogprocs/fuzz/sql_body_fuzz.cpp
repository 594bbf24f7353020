// libFuzzer target of SQL function bodies through the validator (built with
// clang only): each input is the body of a LANGUAGE sql function s.f(int4)
// created, with body checks on, in a stand-alone backend of a template1
// booted once (schema s committed there first); the checks are those of
// sql_body_fuzz_driver.h, and a backend that dies is a finding.
#include "sql_body_fuzz_driver.h"

#include "catalog/namespace.h"
#include "catalog/qx_namespace.h"
#include "support/template1_backend.h"
#include "utils/memutils.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {
Template1 *db;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    MemoryContextInit();
    set_stack_base();
    MyProcPid = getpid();
    log_min_messages = FATAL; // every refused body reports; they are noise here
    db = new Template1();
    std::vector<std::string> made = db->run(
        [] {
            NamespaceCreate("s", BOOTSTRAP_SUPERUSERID, false);
            return std::vector<std::string>{"ok"};
        },
        true);
    if (made.size() != 1 || made[0] != "ok") {
        fprintf(stderr, "schema: %s\n", made.empty() ? "no answer" : made.back().c_str());
        abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string body(reinterpret_cast<const char *>(data), size);
    std::vector<std::string> lines = db->run([&body] {
        sql_body_fuzz::StepResult r = sql_body_fuzz::step(get_namespace_oid("s", false), body, {INT4OID});
        return std::vector<std::string>{r.problem.empty() ? "ok" : r.problem};
    });
    if (lines.size() != 1 || lines[0] != "ok") {
        fprintf(stderr, "%s\n", lines.empty() ? "no answer" : lines.back().c_str());
        abort();
    }
    return 0;
}
