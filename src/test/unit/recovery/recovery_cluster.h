// What the recovery tests share: a cluster whose data directory outlives
// the shared memory it ran with, so that a test can kill every process and
// start the cluster again on fresh shared memory, as a real restart does.
#pragma once

#include "corvex.h"

#include "access/xact.h"
#include "access/xlog.h"
#include "access/xlog_internal.h"
#include "bootstrap/bootstrap.h"
#include "catalog/qx_control.h"
#include "miscadmin.h"
#include "qxmaster/bgwriter.h"
#include "utils/elog.h"
#include "support/buffer_relation.h"
#include "support/proc_harness.h"
#include "support/scratch_dir.h"
#include "support/time_zones.h"
#include "utils/qx_crc.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

inline std::string lsn_text(XLogRecPtr p)
{
    char buf[32];
    snprintf(buf, sizeof(buf), "%X/%X", p.xlogid, p.xrecoff);
    return buf;
}

inline bool exists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

inline bool log_has(const std::string &log, const std::string &text)
{
    return log.find(text) != std::string::npos;
}

// The position a "<text> X/Y" line names; 0/0 when there is none.
inline XLogRecPtr position_after(const std::string &log, const std::string &text)
{
    std::smatch m;
    std::regex re(text + " ([0-9A-F]+)/([0-9A-F]+)");
    if (!std::regex_search(log, m, re))
        return {0, 0};
    return {uint32(std::stoul(m[1], nullptr, 16)), uint32(std::stoul(m[2], nullptr, 16))};
}

// Inserts and flushes one record of the given data; its start.
inline XLogRecPtr insert_record(uint8 rmid, uint8 info, const void *data, uint32 len)
{
    XLogRecordChunk chunk{static_cast<char *>(const_cast<void *>(data)), len, 0, false, nullptr};
    XLogFlush(XLogInsert(rmid, info, &chunk));
    return LastInsertedRecordStart;
}

// A transaction that writes one record carrying its xid and commits; reported as "<xid> <commit record start>" once
// the commit returned.
inline void commit_and_report(HarnessChild &self)
{
    // The server's default, synchronous_commit = on: a commit returns once its record is flushed.
    synchronous_commit = 3;
    StartTransactionCommand();
    TransactionId xid = GetCurrentTransactionId();
    const char payload[16] = "commit";
    (void) insert_record(RM_XLOG_ID, WAL_NOOP, payload, sizeof(payload));
    CommitTransactionCommand();
    self.report(std::to_string(xid) + " " + lsn_text(LastInsertedRecordStart));
}

// Runs body in a backend, collects its reports up to "done", then kills it with SIGKILL.
inline std::vector<std::string> run_and_kill(ProcHarness &harness, const std::function<void(HarnessChild &)> &body)
{
    HarnessChild &child = harness.fork_child(ChildKind::Backend, [body](HarnessChild &self) {
        body(self);
        self.report("done");
        (void) self.await();
    });
    std::vector<std::string> reports;
    EXPECT_EQ(child.next_report(), "ready");
    // Generous: a sanitizer build under load takes many times as long.
    for (std::string line = child.next_report(120000); line != "done"; line = child.next_report(120000)) {
        if (line == "<timeout>" || line == "<eof>") {
            ADD_FAILURE() << "writer: " << line << "\n" << child.stderr_text();
            break;
        }
        reports.push_back(line);
    }
    kill(child.pid(), SIGKILL);
    harness.wait_child(child);
    return reports;
}

inline XLogRecPtr parse_lsn(const std::string &text)
{
    uint32 hi = 0, lo = 0;
    EXPECT_EQ(sscanf(text.c_str(), "%X/%X", &hi, &lo), 2) << text;
    return {hi, lo};
}

/*
 * One cluster across server lifetimes. Each lifetime is a harness (shared
 * memory, semaphores, a data directory); stop() keeps the data directory's
 * files and start() copies them into the next lifetime's directory.
 */
class RecoveryCluster {
  public:
    RecoveryCluster()
    {
        std::string tmpl_buf = scratch_template("corvex_recovery_XXXXXX");
        char *tmpl = tmpl_buf.data();
        if (mkdtemp(tmpl) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        saved_ = tmpl;
        // The stop reports carry times in the log time zone.
        EnsureTimeZones();
        EnsureFileAccess();
        ProcHarnessOptions options;
        options.bootstrap_xlog = true;
        harness_ = std::make_unique<ProcHarness>(options);
        // Where relations live (database 1 among them); cluster creation makes them.
        std::string dirs = "cd '" + harness_->data_dir() + "' && mkdir -p base/1 qx_tblspc && chown -R --reference=global base qx_tblspc";
        if (system(dirs.c_str()) != 0)
            throw std::runtime_error("creating base and qx_tblspc failed");
    }
    ~RecoveryCluster()
    {
        harness_.reset();
        (void) system(("rm -rf '" + saved_ + "'").c_str());
    }
    ProcHarness &harness() { return *harness_; }

    // Ends this lifetime (its processes must have ended) and begins the next on the same files.
    void restart()
    {
        copy_files_to(saved_);
        harness_.reset();
        harness_ = std::make_unique<ProcHarness>(ProcHarnessOptions());
        replace_files_from(saved_);
    }

    // Copies the cluster's files (with recovery.conf or recovery.done where there is one) into dir, emptied first.
    void copy_files_to(const std::string &dir) const
    {
        std::string save = "cd '" + harness_->data_dir() + "' && rm -rf '" + dir +
                           "'/* && cp -a global base qx_tblspc qx_xlog qx_clog qx_subtrans qx_multixact qx_twophase qx_snapshots $(ls recovery.conf "
                           "recovery.done 2>/dev/null) '" + dir + "'/";
        ASSERT_EQ(system(save.c_str()), 0);
    }
    // Puts the files copy_files_to saved in dir in place of the cluster's own.
    void replace_files_from(const std::string &dir)
    {
        std::string load = "cd '" + harness_->data_dir() +
                           "' && rm -rf global base qx_tblspc qx_xlog qx_clog qx_subtrans qx_multixact qx_twophase qx_snapshots recovery.conf "
                           "recovery.done && cp -a '" + dir + "'/* .";
        ASSERT_EQ(system(load.c_str()), 0);
    }

    // Runs StartupXLOG in a start-up process, then more in the same process; its exit status and log.
    struct StartResult {
        int status = -1;
        std::string log;
        std::string after; // what the body after start-up reported
    };
    // before runs first in the start-up process (to arm a fault, say), before_checkpointer first in the
    // checkpointer, which runs in archive recovery only.
    StartResult start(const std::function<std::string()> &after = nullptr, const std::function<void()> &before = nullptr,
                      const std::function<void()> &before_checkpointer = nullptr)
    {
        // In archive recovery the supervisor starts the checkpointer when replay begins; the start-up
        // process leaves its fsync requests and the end-of-recovery checkpoint to it. Its log joins the
        // start-up process's.
        HarnessChild *checkpointer = nullptr;
        if (access((harness_->data_dir() + "/recovery.conf").c_str(), F_OK) == 0) {
            checkpointer = &harness_->fork_child(ChildKind::Auxiliary, [before_checkpointer](HarnessChild &) {
                log_min_messages = LOG;
                if (before_checkpointer)
                    before_checkpointer();
                MyAuxProcType = CheckpointerProcess;
                CheckpointerMain();
            });
            EXPECT_EQ(checkpointer->next_report(), "ready");
        }
        HarnessChild &child = harness_->fork_child(ChildKind::Auxiliary, [after, before](HarnessChild &self) {
            // As a server logs: the start-up reports are LOG lines.
            log_min_messages = LOG;
            if (before)
                before();
            StartupXLOG();
            self.report(after ? after() : std::string("started"));
        });
        StartResult r;
        EXPECT_EQ(child.next_report(), "ready");
        r.after = "<timeout>";
        for (int waited = 0; waited < 30000 && r.after == "<timeout>"; waited += 100) {
            r.after = child.next_report(100);
            // A checkpointer that died makes the supervisor end the other children, as after any crash.
            if (r.after == "<timeout>" && checkpointer != nullptr && checkpointer->next_report(0) == "<eof>") {
                kill(child.pid(), SIGQUIT);
                r.after = child.next_report(10000);
            }
        }
        r.status = harness_->wait_child(child);
        r.log = child.stderr_text();
        if (checkpointer != nullptr) {
            kill(checkpointer->pid(), SIGKILL);
            (void) harness_->wait_child(*checkpointer);
            r.log += checkpointer->stderr_text();
        }
        return r;
    }

    // Writes a file into the data directory, owned as the cluster's own files are.
    void write_data_file(const std::string &name, const std::string &text)
    {
        const std::string path = harness_->data_dir() + "/" + name;
        std::ofstream(path) << text;
        std::string own = "chown --reference='" + harness_->data_dir() + "/global' '" + path + "'";
        ASSERT_EQ(system(own.c_str()), 0);
    }

    // A backup label naming checkpoint as the one to start from; extra lines follow the two required ones.
    void write_backup_label(XLogRecPtr checkpoint, const std::string &extra = "")
    {
        char start[128];
        snprintf(start, sizeof(start), "START WAL LOCATION: %X/%X (file 00000001%08X%08X)\n", checkpoint.xlogid,
                 checkpoint.xrecoff, checkpoint.xlogid, checkpoint.xrecoff / 0x1000000);
        write_data_file("backup_label", start + ("CHECKPOINT LOCATION: " + lsn_text(checkpoint) + "\n") + extra);
    }

    // The control file as it is on disk.
    ControlFileData control_file() const
    {
        ControlFileData cf;
        memset(&cf, 0, sizeof(cf));
        FILE *f = fopen((harness_->data_dir() + "/" + XLOG_CONTROL_FILE).c_str(), "rb");
        if (f != nullptr) {
            EXPECT_EQ(fread(&cf, sizeof(cf), 1, f), 1u);
            fclose(f);
        }
        return cf;
    }

    // Rewrites the control file on disk (with its checksum) after change.
    void rewrite_control_file(const std::function<void(ControlFileData &)> &change)
    {
        ControlFileData cf = control_file();
        change(cf);
        cf.crc = qx_crc32(&cf, ControlFileCrcLength);
        FILE *f = fopen((harness_->data_dir() + "/" + XLOG_CONTROL_FILE).c_str(), "r+b");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(fwrite(&cf, sizeof(cf), 1, f), 1u);
        fclose(f);
    }

  private:
    std::string saved_;
    std::unique_ptr<ProcHarness> harness_;
};
