// A new cluster made the way cluster set-up makes it: a scratch data
// directory with the directories and version files a cluster has, and the
// generated bootstrap script (its set-up tokens substituted) run through
// `corvex --boot -x1 -F -D <dir>` as the unprivileged "corvex" account.
// Tests that need a bootstrapped template1 start from here.
#pragma once

#include <string>
#include <vector>

struct BootRun {
    int status = -1;     // the exit status, -1 when the program did not exit normally
    std::string output;  // standard output and standard error together
};

class BootCluster {
  public:
    // Makes the data directory (owned by "corvex" when the test runs as root).
    BootCluster();
    ~BootCluster();
    BootCluster(const BootCluster &) = delete;
    BootCluster &operator=(const BootCluster &) = delete;

    // Runs the server in bootstrap mode on the data directory with script on
    // standard input; args go between "--boot" and the -x1 -F -D switches.
    BootRun boot(const std::string &script, const std::vector<std::string> &args = {}) const;
    // Runs the server program with exactly these arguments (after the program name).
    BootRun run(const std::string &script, const std::vector<std::string> &args) const;

    const std::string &data_dir() const { return data_dir_; }

    // The generated script with the set-up tokens replaced: superuser
    // "corvex", the encoding of that number (SQL_ASCII by default), locale "C".
    static std::string generated_script(int encoding = 0);

  private:
    std::string dir_;
    std::string data_dir_;
};
