// The cost parameters and switches at their configured defaults before any
// test of this binary runs: the cost formulas are checked against them.
#include "corvex.h"

#include "utils/guc.h"

#include <gtest/gtest.h>

namespace {

class GucDefaults : public ::testing::Environment {
  public:
    void SetUp() override { InitializeGUCOptions(); }
};

const ::testing::Environment *const guc_defaults = ::testing::AddGlobalTestEnvironment(new GucDefaults);

} // namespace
