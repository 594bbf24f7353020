// Online base backups of a running primary: the label and the history file,
// the refusals of a second start, of a leftover label and of a forged label,
// and restores into a third cluster from the archive, with and without the
// end-of-backup record.
#include "hotstandby/standby_pair.h"

#include <gtest/gtest.h>

#include <regex>

namespace {

using hotstandby::Client;
using hotstandby::Outcome;
using hotstandby::shell;
using hotstandby::StandbyPair;

class BackupTest : public ::testing::Test {
  protected:
    std::string label_path() { return StandbyPair::data_dir(pair_.primary()) + "/backup_label"; }
    StandbyPair pair_;
};

TEST_F(BackupTest, TheLabelTheHistoryFileAndTheRefusals)
{
    Client s(pair_.primary().conninfo());
    ASSERT_TRUE(s.ok()) << s.connect_error();
    std::string start = s.run("SELECT qx_start_backup('nightly', true)");
    ASSERT_TRUE(std::regex_match(start, std::regex("[0-9A-F]+/[0-9A-F]+"))) << start;
    EXPECT_EQ(s.run("SELECT qx_start_backup('again', false)"),
              "ERROR 55000 a backup is already in progress||Run qx_stop_backup() and try again.");

    std::string label = hotstandby::slurp_file(label_path());
    std::regex shape("START WAL LOCATION: " + start + " \\(file [0-9A-F]{24}\\)\n"
                     "CHECKPOINT LOCATION: [0-9A-F]+/[0-9A-F]+\n"
                     "BACKUP METHOD: qx_start_backup\n"
                     "BACKUP FROM: master\n"
                     "START TIME: \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d \\S+\n"
                     "LABEL: nightly\n");
    EXPECT_TRUE(std::regex_match(label, shape)) << label;

    std::string stop = s.run("SELECT qx_stop_backup()");
    ASSERT_TRUE(std::regex_match(stop, std::regex("[0-9A-F]+/[0-9A-F]+"))) << stop;
    EXPECT_FALSE(hotstandby::eventually([&] { return shell("test -f '" + label_path() + "'", "/tmp").status == 0; },
                                        std::chrono::milliseconds(0)));

    // The history file is named from the start position and archived before the stop returns.
    unsigned hi, lo;
    ASSERT_EQ(sscanf(start.c_str(), "%X/%X", &hi, &lo), 2);
    char offset[16];
    snprintf(offset, sizeof(offset), "%08X", lo % 0x1000000);
    std::string seg = s.run("SELECT file_name FROM qx_xlogfile_name_offset('" + start + "')");
    // The start position is a checkpoint's redo position, never a segment boundary: its segment is the one named.
    std::string hist = pair_.archive() + "/" + seg + "." + offset + ".backup";
    std::string text = hotstandby::slurp_file(hist);
    EXPECT_EQ(text.find("START WAL LOCATION: " + start + " (file " + seg + ")\nSTOP WAL LOCATION: " + stop + " (file "),
              0u)
        << hist << ":\n" << text;
    EXPECT_NE(text.find("\nCHECKPOINT LOCATION: "), std::string::npos) << text;
    EXPECT_NE(text.find("\nLABEL: nightly\nSTOP TIME: "), std::string::npos) << text;

    // A label that would forge lines of backup_label is refused.
    EXPECT_EQ(s.run("SELECT qx_start_backup(E'x\\nCHECKPOINT LOCATION: 0/0', true)").substr(0, 12), "ERROR 22023 ");
    EXPECT_EQ(s.run("SELECT qx_stop_backup()"), "ERROR 55000 a backup is not in progress||");

    // A label left behind (as after a crash): the start names the file, the stop succeeds.
    ASSERT_EQ(shell("cp '" + hist + "' '" + label_path() + "'", pair_.primary().root()).status, 0);
    EXPECT_EQ(s.run("SELECT qx_start_backup('late', true)"),
              "ERROR 55000 a backup is already in progress||If you're sure there is no backup in progress, remove "
              "file \"backup_label\" and try again.");
    EXPECT_TRUE(std::regex_match(s.run("SELECT qx_stop_backup()"), std::regex("[0-9A-F]+/[0-9A-F]+")));

    // A label that a standby wrote, stopped on a server no longer in recovery: the copy is not to be trusted.
    ASSERT_EQ(shell("sed 's/^BACKUP FROM: master$/BACKUP FROM: standby/' '" + hist + "' > '" + label_path() + "'",
                    pair_.primary().root())
                  .status,
              0);
    EXPECT_EQ(s.run("SELECT qx_stop_backup()"),
              "ERROR 55000 the standby was promoted during online backup||This means that the backup being taken is "
              "corrupt and should not be used. Try taking another online backup.");
}

TEST_F(BackupTest, ACopyRestoresFromTheArchiveOnlyWithTheEndOfBackupRecord)
{
    ASSERT_EQ(pair_.on_primary("CREATE TABLE t (a int)"), "CREATE TABLE");
    ASSERT_EQ(pair_.on_primary("INSERT INTO t SELECT generate_series(1, 1000)"), "INSERT 0 1000");
    Client s(pair_.primary().conninfo());
    ASSERT_NE(s.run("SELECT qx_start_backup('copy', true)").rfind("ERROR", 0), 0u);
    // Rows changed while the copy is taken are restored by replay.
    ASSERT_EQ(s.run("UPDATE t SET a = a + 1000 WHERE a <= 500"), "UPDATE 500");
    hotstandby::Cluster &restored = pair_.make_restored();
    pair_.copy_data_into(restored);
    ASSERT_EQ(s.run("INSERT INTO t SELECT generate_series(2001, 2100)"), "INSERT 0 100");
    // The end-of-backup record lands in a later segment than the backup's checkpoint.
    ASSERT_NE(s.run("SELECT qx_switch_xlog()").rfind("ERROR", 0), 0u);
    std::string stop = s.run("SELECT qx_stop_backup()");
    ASSERT_TRUE(std::regex_match(stop, std::regex("[0-9A-F]+/[0-9A-F]+"))) << stop;
    std::string stopfile = s.run("SELECT qx_xlogfile_name('" + stop + "')");

    // The archive cut before the segment with the end-of-backup record: the restore refuses to open.
    std::string cut = restored.root() + "/cut_archive";
    ASSERT_EQ(shell("mkdir '" + cut + "' && cp '" + pair_.archive() + "'/* '" + cut + "'/ && cd '" + cut +
                        "' && for f in *; do case $f in *.*) ;; *) [ \"$f\" \\< '" + stopfile +
                        "' ] || rm \"$f\";; esac; done",
                    restored.root())
                  .status,
              0);
    std::string cutcopy = restored.root() + "/copy";
    ASSERT_EQ(shell("cp -a '" + StandbyPair::data_dir(restored) + "' '" + cutcopy + "'", restored.root()).status, 0);
    {
        std::string cmd = "cat > '" + StandbyPair::data_dir(restored) + "/recovery.conf' <<'EOF'\nrestore_command = 'cp " +
                          cut + "/%f %p'\nEOF\n";
        ASSERT_EQ(shell(cmd, restored.root()).status, 0);
        StandbyPair::append_conf(restored, "hot_standby = off\n");
        Outcome o = restored.start();
        EXPECT_NE(o.status, 0);
        std::string log = restored.log();
        EXPECT_NE(log.find("FATAL:  WAL ends before end of online backup"), std::string::npos) << log;
        EXPECT_NE(log.find("HINT:  Online backup started with qx_start_backup() must be ended with qx_stop_backup(), "
                           "and all WAL up to that point must be available at recovery."),
                  std::string::npos)
            << log;
        restored.ctl({"stop", "-m", "immediate", "-w"});
        restored.forget_started();
    }

    // With the whole archive: every row committed before the stop is there.
    ASSERT_EQ(shell("rm -rf '" + StandbyPair::data_dir(restored) + "' && mv '" + cutcopy + "' '" +
                        StandbyPair::data_dir(restored) + "'",
                    restored.root())
                  .status,
              0);
    pair_.archive_current_segment();
    pair_.write_recovery_conf(restored, false);
    Outcome o = restored.start();
    ASSERT_EQ(o.status, 0) << o.err << StandbyPair::log_tail(restored);
    Client r(restored.conninfo());
    ASSERT_TRUE(hotstandby::eventually([&] { return Client(restored.conninfo()).run("SELECT qx_is_in_recovery()") == "f"; }))
        << StandbyPair::log_tail(restored);
    Client after(restored.conninfo());
    EXPECT_EQ(after.run("SELECT count(*) FROM t"), "1100");
    EXPECT_EQ(after.run("SELECT count(*) FROM t WHERE a > 1000 AND a <= 1500"), "500");
    EXPECT_EQ(after.run("SELECT count(*) FROM t WHERE a > 2000"), "100");
    EXPECT_EQ(shell("test -f '" + StandbyPair::data_dir(restored) + "/backup_label.old'", restored.root()).status, 0);
}

} // namespace
