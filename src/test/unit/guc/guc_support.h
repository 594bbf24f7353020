// Shared set-up of the parameter tests: every test starts from a freshly
// initialised registry, and a few helpers read values as SHOW would.
#pragma once

#include "corvex.h"

#include "test_support.h"
#include "utils/guc_tables.h"

#include <gtest/gtest.h>

#include <string>

class GucTest : public ::testing::Test {
  protected:
    void SetUp() override { InitializeGUCOptions(); }
};

// The display text with units, as SHOW gives it.
inline std::string show(const char *name)
{
    GucVariable *record = find_option(name, false, ERROR);
    EXPECT_NE(record, nullptr) << name;
    if (record == nullptr)
        return "";
    char *text = _ShowOption(record, true);
    std::string result = text;
    pfree(text);
    return result;
}

// A SET by a superuser session: ERROR on refusal.
inline int set_session(const char *name, const char *value)
{
    return set_config_option(name, value, QXC_SUPERUSER, GUC_SOURCE_SESSION, GUC_APPLY_SET, true,
                             0);
}

inline std::string current(const char *name)
{
    const char *v = GetConfigOption(name, false, false);
    return v ? v : "(null)";
}
