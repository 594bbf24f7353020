// What a test program prints for the tests of a suite whose SetUpTestSuite
// failed, shared by the server-side and client-side test mains. GoogleTest
// skips such tests and prints "[  SKIPPED ]" for them, which CTest takes as a
// deliberate skip and passes; here they are reported failed instead, and
// deliberate skips are printed as before.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <stdio.h>
#include <string>
#include <vector>

namespace corvex_test {

// Forwards every event to GoogleTest's own printer, except the end of a test
// skipped because its suite's set-up failed, and the run's summary when
// there was one.
class SuiteSetUpFailurePrinter : public ::testing::EmptyTestEventListener {
  public:
    explicit SuiteSetUpFailurePrinter(::testing::TestEventListener *inner) : inner_(inner) {}

    void OnTestProgramStart(const ::testing::UnitTest &u) override { inner_->OnTestProgramStart(u); }
    void OnTestIterationStart(const ::testing::UnitTest &u, int i) override { inner_->OnTestIterationStart(u, i); }
    void OnEnvironmentsSetUpStart(const ::testing::UnitTest &u) override { inner_->OnEnvironmentsSetUpStart(u); }
    void OnEnvironmentsSetUpEnd(const ::testing::UnitTest &u) override { inner_->OnEnvironmentsSetUpEnd(u); }
    void OnTestSuiteStart(const ::testing::TestSuite &s) override { inner_->OnTestSuiteStart(s); }
    void OnTestStart(const ::testing::TestInfo &t) override { inner_->OnTestStart(t); }
    void OnTestPartResult(const ::testing::TestPartResult &r) override { inner_->OnTestPartResult(r); }
    void OnTestEnd(const ::testing::TestInfo &t) override
    {
        const ::testing::TestSuite *suite = ::testing::UnitTest::GetInstance()->current_test_suite();
        if (t.result()->Skipped() && suite != nullptr && suite->ad_hoc_test_result().Failed()) {
            std::string name = std::string(t.test_suite_name()) + "." + t.name();
            printf("[  FAILED  ] %s (the suite's set-up failed)\n", name.c_str());
            fflush(stdout);
            failed_by_set_up_.push_back(name);
            return;
        }
        inner_->OnTestEnd(t);
    }
    void OnTestSuiteEnd(const ::testing::TestSuite &s) override { inner_->OnTestSuiteEnd(s); }
    void OnEnvironmentsTearDownStart(const ::testing::UnitTest &u) override { inner_->OnEnvironmentsTearDownStart(u); }
    void OnEnvironmentsTearDownEnd(const ::testing::UnitTest &u) override { inner_->OnEnvironmentsTearDownEnd(u); }
    void OnTestIterationEnd(const ::testing::UnitTest &u, int i) override
    {
        if (failed_by_set_up_.empty()) {
            inner_->OnTestIterationEnd(u, i);
            return;
        }
        // GoogleTest's summary would list these tests as skipped.
        printf("[==========] %d tests from %d test suites ran.\n", u.test_to_run_count(), u.test_suite_to_run_count());
        printf("[  FAILED  ] %zu tests whose suite's set-up failed, listed below:\n", failed_by_set_up_.size());
        for (const std::string &name : failed_by_set_up_)
            printf("[  FAILED  ] %s\n", name.c_str());
        for (int s = 0; s < u.total_test_suite_count(); s++) {
            const ::testing::TestSuite *suite = u.GetTestSuite(s);
            if (suite->ad_hoc_test_result().Failed())
                printf("[  FAILED  ] %s: SetUpTestSuite or TearDownTestSuite\n", suite->name());
        }
        for (int s = 0; s < u.total_test_suite_count(); s++) {
            const ::testing::TestSuite *suite = u.GetTestSuite(s);
            for (int t = 0; t < suite->total_test_count(); t++) {
                const ::testing::TestInfo *info = suite->GetTestInfo(t);
                if (info->should_run() && info->result()->Failed())
                    printf("[  FAILED  ] %s.%s\n", suite->name(), info->name());
            }
        }
        fflush(stdout);
        failed_by_set_up_.clear();
    }
    void OnTestProgramEnd(const ::testing::UnitTest &u) override { inner_->OnTestProgramEnd(u); }

  private:
    std::unique_ptr<::testing::TestEventListener> inner_;
    std::vector<std::string> failed_by_set_up_;
};

// Call after InitGoogleTest, before RUN_ALL_TESTS.
inline void report_suite_set_up_failures()
{
    ::testing::TestEventListeners &listeners = ::testing::UnitTest::GetInstance()->listeners();
    ::testing::TestEventListener *printer = listeners.Release(listeners.default_result_printer());
    if (printer != nullptr)
        listeners.Append(new SuiteSetUpFailurePrinter(printer));
}

} // namespace corvex_test
