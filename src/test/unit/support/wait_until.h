// Waiting in a test for what another process does: polled against a
// deadline, so that a fault fails the test within seconds, with a failure
// that says what was waited for, instead of a test that waits for minutes.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>

// The bound for what follows at once when the code works (a waiter woken by
// a release, a child ending on its exit command), with room for a loaded
// machine and the sanitizer builds.
inline constexpr std::chrono::milliseconds kWaitBound = std::chrono::seconds(5);

// "5 s", "0.3 s": a bound as a failure message gives it.
inline std::string seconds_text(std::chrono::milliseconds bound)
{
    char text[32];
    snprintf(text, sizeof(text), "%g s", double(bound.count()) / 1000);
    return text;
}

// Asks done every few milliseconds until it answers true or bound has passed;
// then adds a test failure naming what ("waited 5 s for <what>"), followed
// by what seen tells of the state last found, when given. Whether done
// answered true.
inline bool wait_until(const std::string &what, const std::function<bool()> &done,
                       std::chrono::milliseconds bound = kWaitBound,
                       const std::function<std::string()> &seen = nullptr)
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            ADD_FAILURE() << "waited " << seconds_text(bound) << " for " << what
                          << (seen ? "; " + seen() : std::string());
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}
