// Records the reports emitted while a recorder lives, for tests of every
// area that check what was logged (and keeps them off stderr).
#pragma once

#include "corvex.h"

#include <string>
#include <vector>

struct RecordedReport {
    int level;
    int sqlstate;
    std::string message;
    std::string detail;
    std::string context;
    std::string function; /* the routine the report names */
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
    // The messages of the reports at level, in order.
    std::vector<std::string> messages(int level) const
    {
        std::vector<std::string> result;
        for (const auto &r : reports_)
            if (r.level == level)
                result.push_back(r.message);
        return result;
    }
    void clear() { reports_.clear(); }
    // Every message and detail so far, one per line (to show that a text never appears).
    std::string all_text() const
    {
        std::string all;
        for (const auto &r : reports_)
            all += r.message + "\n" + r.detail + "\n";
        return all;
    }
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
            {edata->level, edata->sqlstate, edata->message ? edata->message : "",
             edata->detail ? edata->detail : "", edata->context ? edata->context : "",
             edata->function ? edata->function : ""});
        edata->to_server = false;
    }
    static inline ReportRecorder *current_ = nullptr;
    emit_log_hook_type saved_hook_;
    int saved_min_;
    std::vector<RecordedReport> reports_;
};
