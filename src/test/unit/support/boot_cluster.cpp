// The bootstrapped-cluster fixture: directories, script and the server run.
#include "support/boot_cluster.h"

#include "corvex.h"

#include "support/leftover_ipc.h"
#include "support/scratch_dir.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {

void replace_all(std::string &text, const std::string &from, const std::string &to)
{
    // The search resumes behind the inserted text, so a replacement that contains the searched
    // text is not replaced again. The searched text must not be empty.
    for (size_t pos = 0; (pos = text.find(from, pos)) != std::string::npos; pos += to.size())
        text.replace(pos, from.size(), to);
}

void chown_tree(const std::string &path, uid_t uid, gid_t gid)
{
    // The iterator below yields only what lies under path, so path itself is changed here.
    if (chown(path.c_str(), uid, gid) != 0)
        throw std::runtime_error("chown failed: " + path);
    for (const auto &entry : std::filesystem::recursive_directory_iterator(path))
        if (chown(entry.path().c_str(), uid, gid) != 0)
            throw std::runtime_error("chown failed: " + entry.path().string());
}

} // namespace

BootCluster::BootCluster()
{
    std::string tmpl = scratch_template("boot_cluster_XXXXXX");
    if (mkdtemp(tmpl.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    dir_ = tmpl;
    // mkdtemp makes the directory for its owner alone; the server, running under another account,
    // has to pass through it to reach the data directory.
    chmod(dir_.c_str(), 0755);
    data_dir_ = dir_ + "/data";
    // mkdir makes one level at a time, so a parent stands before its children; the empty name is
    // the data directory itself.
    const char *subdirs[] = {"", "/global", "/base", "/base/1", "/qx_xlog", "/qx_xlog/archive_status",
                             "/qx_clog", "/qx_subtrans", "/qx_multixact", "/qx_multixact/offsets",
                             "/qx_multixact/members", "/qx_tblspc", "/qx_twophase", "/qx_notify",
                             "/qx_serial", "/qx_snapshots", "/qx_stat_tmp"};
    for (const char *sub : subdirs)
        if (mkdir((data_dir_ + sub).c_str(), 0700) != 0)
            throw std::runtime_error("mkdir failed");
    for (const char *dir : {"", "/base/1"}) {
        std::ofstream version(data_dir_ + dir + "/QX_VERSION");
        version << QX_MAJORVERSION << "\n";
    }
    // The set-up program writes the configuration file before the bootstrap run reads it.
    std::ofstream(data_dir_ + "/corvex.conf") << "# written by the test cluster\n";
    // Done after all directories and files are made, so that the change of owner covers them. They
    // belong to root until then, and the directories have mode 0700, which would shut out the
    // account run switches to.
    if (geteuid() == 0) {
        struct passwd *pw = getpwnam("corvex");
        if (pw == nullptr)
            throw std::runtime_error("the test runs as root but the corvex account is missing");
        chown_tree(data_dir_, pw->pw_uid, pw->pw_gid);
    }
}

BootCluster::~BootCluster()
{
    std::error_code ec;
    // With an error code the removal does not throw, which a destructor must not do.
    std::filesystem::remove_all(dir_, ec);
}

std::string BootCluster::generated_script(int encoding)
{
    std::ifstream in(QX_BUILD_SHAREDIR "/corvex.bki");
    std::stringstream ss;
    ss << in.rdbuf();
    std::string script = ss.str();
    // The quotes are part of the searched text and go away with the token: "LC_COLLATE" in quotes
    // becomes a bare C.
    replace_all(script, "\"CORVEX\"", "corvex");
    replace_all(script, "ENCODING", std::to_string(encoding));
    replace_all(script, "\"LC_COLLATE\"", "C");
    replace_all(script, "\"LC_CTYPE\"", "C");
    return script;
}

BootRun BootCluster::boot(const std::string &script, const std::vector<std::string> &args) const
{
    std::vector<std::string> all = {"--boot"};
    all.insert(all.end(), args.begin(), args.end());
    // -D comes last because the data directory appended next is its value.
    for (const char *a : {"-x1", "-F", "-D"})
        all.push_back(a);
    all.push_back(data_dir_);
    return run(script, all);
}

BootRun BootCluster::run(const std::string &script, const std::vector<std::string> &args) const
{
    // Both files lie beside the data directory and are overwritten by every run, so two runs on
    // one cluster must not overlap.
    std::string in_path = dir_ + "/script.bki";
    std::string out_path = dir_ + "/output.txt";
    {
        // The enclosing block closes the stream, which writes the script out in full before the
        // child opens it.
        std::ofstream in(in_path, std::ios::binary | std::ios::trunc);
        in << script;
    }
    std::string bin = QX_BUILD_BINDIR "/corvex";
    fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        // Opened before the account is switched, so the server's account needs no rights to these
        // two files.
        int infd = open(in_path.c_str(), O_RDONLY);
        int outfd = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (infd < 0 || outfd < 0)
            _exit(126);
        dup2(infd, 0);
        // Both outputs share one open file and its offset, so their text lands in the order
        // written instead of overwriting each other.
        dup2(outfd, 1);
        dup2(outfd, 2);
        if (geteuid() == 0) {
            struct passwd *pw = getpwnam("corvex");
            // The groups are changed before the user, because after setuid the process may no
            // longer change them. Exit status 125 means this step failed, 126 that a file did not
            // open, 127 that the program did not start.
            if (pw == nullptr || setgroups(0, nullptr) != 0 || setgid(pw->pw_gid) != 0 || setuid(pw->pw_uid) != 0)
                _exit(125);
        }
        std::vector<char *> argv = {bin.data()};
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(bin.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    // A signal can interrupt the wait; it is then repeated.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // By now the child has been waited for, so nothing it still uses is removed.
    remove_segments_of_killed_process(pid);
    BootRun result;
    // An exit with 1 gives 1; death by a signal gives -1.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream out(out_path);
    std::stringstream ss;
    ss << out.rdbuf();
    result.output = ss.str();
    return result;
}
