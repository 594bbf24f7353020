// The PAM wrapper library copies the service files into a directory
// /tmp/pam.<one character> per process that uses it, and a process that
// ends without running its library destructors (as forked backends do)
// leaves it behind; with few names to choose from, leftovers soon make new
// processes fail. This removes the leftovers of ended processes that hold
// the caller's marker file (a service file only that caller writes).
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include <signal.h>

inline void remove_pam_wrapper_leftovers(const std::string &marker)
{
    std::error_code ec;
    for (const auto &entry : std::filesystem::directory_iterator("/tmp", ec)) {
        std::string name = entry.path().filename().string();
        if (name.size() != 5 || name.compare(0, 4, "pam.") != 0)
            continue;
        if (!std::filesystem::exists(entry.path() / marker, ec))
            continue;
        long pid = 0;
        std::ifstream(entry.path() / "pid") >> pid;
        if (pid > 0 && (kill((pid_t) pid, 0) == 0 || errno == EPERM))
            continue;
        std::filesystem::remove_all(entry.path(), ec);
    }
}
