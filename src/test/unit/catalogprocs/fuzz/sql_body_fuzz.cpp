// libFuzzer target of SQL function bodies through the validator (built with
// clang only): each input is the body of a LANGUAGE sql function s.f(int4)
// created, with body checks on, in a stand-alone backend of a template1
// booted once (schema s committed there first); the checks are those of
// sql_body_fuzz_driver.h, and a backend that dies is a finding.
#include "sql_body_fuzz_driver.h"

#include "catalog/namespace.h"
#include "catalog/qx_namespace.h"
#include "support/template1_fuzz.h"

namespace {
Template1 *db;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    db = StartFuzzTemplate1([] { NamespaceCreate("s", BOOTSTRAP_SUPERUSERID, false); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string body(reinterpret_cast<const char *>(data), size);
    RunFuzzStep(*db, [&body] {
        return sql_body_fuzz::step(get_namespace_oid("s", false), body, {INT4OID}).problem;
    });
    return 0;
}
