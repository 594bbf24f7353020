// Set-up that tests of every area share: a scratch directory removed
// afterwards, a temporary change of directory, a temporary environment
// variable. Usable in client-flavour tests too (no server headers).
#pragma once

#include <filesystem>
#include <string>

#include <stdlib.h>
#include <unistd.h>

// The test binary's own directory for scratch files, made by its main
// routine and removed when it ends. Death-test children end without running
// destructors; what they make there goes with it instead of staying in /tmp.
inline const char *SCRATCH_ROOT_ENV = "CORVEX_TEST_SCRATCH";

// A mkdtemp/mkstemp template ("name_XXXXXX") under the scratch root, or under
// /tmp where no root was made (client tests, fuzz targets, benchmarks).
inline std::string scratch_template(const char *name)
{
    const char *root = getenv(SCRATCH_ROOT_ENV);
    return std::string(root != nullptr && *root != '\0' ? root : "/tmp") + "/" + name;
}

class ScratchDir {
  public:
    ScratchDir()
    {
        std::string tmpl = scratch_template("qxport_test.XXXXXX");
        char *made = mkdtemp(tmpl.data());
        path_ = made ? made : "";
    }
    ~ScratchDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::string &path() const { return path_; }
    std::string operator/(const std::string &name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

// Changes the working directory for a scope.
class ChangeDir {
  public:
    explicit ChangeDir(const std::string &dir) : saved_(std::filesystem::current_path())
    {
        std::filesystem::current_path(dir);
    }
    ~ChangeDir() { std::filesystem::current_path(saved_); }

  private:
    std::filesystem::path saved_;
};

// Sets an environment variable for a scope.
class EnvVar {
  public:
    EnvVar(const char *name, const char *value) : name_(name)
    {
        const char *old = getenv(name);
        had_ = old != nullptr;
        if (had_)
            old_ = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~EnvVar()
    {
        if (had_)
            setenv(name_.c_str(), old_.c_str(), 1);
        else
            unsetenv(name_.c_str());
    }

  private:
    std::string name_;
    std::string old_;
    bool had_ = false;
};
