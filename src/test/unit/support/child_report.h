// For tests whose code runs in a child of the process harness and answers
// with one report line: run a body in a backend child, and describe the
// ERROR a step raised (releasing the lightweight locks it held, as error
// recovery would).
#pragma once

#include "corvex.h"

#include "storage/lwlock.h"
#include "support/proc_harness.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

// The text with its line breaks as '|', so that it fits one report line.
inline std::string one_line(std::string s)
{
    for (char &c : s)
        if (c == '\n')
            c = '|';
    return s;
}

// "ok", or "<SQLSTATE> <message> / <detail>" of the ERROR fn raised.
inline std::string attempt(const std::function<void()> &fn)
{
    std::optional<CaughtError> err = catch_error(fn);
    if (!err)
        return "ok";
    LWLockReleaseAll();
    return one_line(err->sqlstate_text() + " " + err->message + " / " + err->detail);
}

// Runs body in an attached backend and returns the line it produced; the
// child must start, answer and end cleanly.
inline std::string run_in_backend(ProcHarness &harness, const std::function<std::string()> &body)
{
    HarnessChild &child = harness.fork_child(ChildKind::Backend, [body](HarnessChild &self) { self.report(body()); });
    EXPECT_EQ(child.next_report(), "ready");
    std::string line = child.next_report(30000);
    EXPECT_EQ(harness.wait_child(child), 0) << child.stderr_text();
    return line;
}
