// Fixtures shared by the portability tests: a scratch directory that is
// removed afterwards, a temporary change of directory, and a recorder of the
// reports the server flavour emits.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <stdlib.h>
#include <unistd.h>

#ifndef FRONTEND
#include "corvex.h"
#endif

class ScratchDir {
  public:
    ScratchDir()
    {
        char tmpl[] = "/tmp/qxport_test.XXXXXX";
        char *made = mkdtemp(tmpl);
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

#ifndef FRONTEND
struct RecordedReport {
    int level;
    int sqlstate;
    std::string message;
};

// Records every report emitted while it lives (and keeps them off stderr).
class ReportRecorder {
  public:
    ReportRecorder() : saved_hook_(emit_log_hook), saved_min_(log_min_messages)
    {
        current_ = this;
        emit_log_hook = record;
        log_min_messages = DEBUG5;
    }
    ~ReportRecorder()
    {
        emit_log_hook = saved_hook_;
        log_min_messages = saved_min_;
        current_ = nullptr;
    }
    const std::vector<RecordedReport> &reports() const { return reports_; }
    bool has(int level, const std::string &message) const
    {
        for (const auto &r : reports_)
            if (r.level == level && r.message == message)
                return true;
        return false;
    }

  private:
    static void record(ErrorData *edata)
    {
        current_->reports_.push_back(
            {edata->level, edata->sqlstate, edata->message ? edata->message : ""});
        edata->to_server = false;
    }
    static inline ReportRecorder *current_ = nullptr;
    emit_log_hook_type saved_hook_;
    int saved_min_;
    std::vector<RecordedReport> reports_;
};
#endif
