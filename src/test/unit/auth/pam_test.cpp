// The pam method through the PAM wrapper library: service files of a
// scratch directory with the wrapper's password-file module, the system's
// permit and deny modules, and a module of ours that plays conversations.
// The wrapper must be preloaded, so the checks run in a fresh copy of this
// program started with it; the system's PAM configuration is never used.
#include "corvex.h"

#include "auth/auth_backend.h"

#include "libzq/auth.h"
#include "libzq/hba.h"
#include "libzq/libzq-be.h"
#include "support/pam_wrapper_dirs.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

constexpr const char *PAM_DIR_ENV = "CORVEX_TEST_PAM_DIR";
// A file of the service directory that marks the wrapper's copies of it as this test's.
constexpr const char *PAM_MARKER = "corvex_unit_test_services";

bool under_pam_wrapper()
{
    const char *w = getenv("PAM_WRAPPER");
    return w != nullptr && strcmp(w, "1") == 0 && getenv(PAM_DIR_ENV) != nullptr;
}

std::string first_existing(std::initializer_list<const char *> paths)
{
    for (const char *p : paths)
        if (access(p, R_OK) == 0)
            return p;
    return "";
}

bool logged(const AuthOutcome &out, const std::string &text)
{
    return out.log.find(text) != std::string::npos;
}

TEST(PamAuth, ThroughThePamWrapper)
{
#ifndef USE_PAM
    GTEST_SKIP() << "this build has no PAM";
#else
    if (under_pam_wrapper())
        GTEST_SKIP() << "the wrapped copy itself";
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the PAM wrapper loads libpam with RTLD_DEEPBIND, which the address sanitizer refuses";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "the PAM wrapper loads libpam with RTLD_DEEPBIND, which the address sanitizer refuses";
#endif
#endif
    std::string wrapper = first_existing({"/usr/lib/x86_64-linux-gnu/libpam_wrapper.so", "/usr/lib/libpam_wrapper.so",
                                          "/usr/lib64/libpam_wrapper.so"});
    std::string matrix = first_existing({"/usr/lib/x86_64-linux-gnu/pam_wrapper/pam_matrix.so",
                                         "/usr/lib/pam_wrapper/pam_matrix.so", "/usr/lib64/pam_wrapper/pam_matrix.so"});
    std::string permit = first_existing({"/lib/x86_64-linux-gnu/security/pam_permit.so",
                                         "/usr/lib/x86_64-linux-gnu/security/pam_permit.so",
                                         "/lib/security/pam_permit.so", "/usr/lib64/security/pam_permit.so"});
    if (wrapper.empty() || matrix.empty() || permit.empty())
        GTEST_SKIP() << "libpam_wrapper.so, pam_matrix.so or pam_permit.so not installed (package libpam-wrapper)";
    std::string deny = permit.substr(0, permit.size() - strlen("pam_permit.so")) + "pam_deny.so";

    // The backends run as the server account: the files must be readable to it.
    ScratchDir dir;
    chmod(dir.path().c_str(), 0755);
    auto write = [&](const std::string &name, const std::string &text) {
        std::ofstream(dir / name) << text;
        chmod((dir / name).c_str(), 0644);
    };
    std::string passdb = dir / "passdb";
    write(PAM_MARKER, "");
    write("passdb", "corvex:right:matrix\n");
    write("matrix", "auth required " + matrix + " passdb=" + passdb + "\naccount required " + matrix +
                        " passdb=" + passdb + "\n");
    write("denyacct", "auth required " + permit + "\naccount required " + deny + "\n");
    write("corvex", "auth required " + permit + "\naccount required " + permit + "\n");
    for (const char *play : {"two_prompts", "echo_on", "many", "error", "info"})
        write(play, std::string("auth required ") + TEST_PAM_MODULE + " " + play + "\naccount required " + permit +
                        "\n");

    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        dup2(fds[1], 1);
        dup2(fds[1], 2);
        setenv("LD_PRELOAD", wrapper.c_str(), 1);
        setenv("PAM_WRAPPER", "1", 1);
        setenv("PAM_WRAPPER_SERVICE_DIR", dir.path().c_str(), 1);
        setenv(PAM_DIR_ENV, dir.path().c_str(), 1);
        // The sanitizer runtime would refuse a library loaded before it.
        std::string asan = getenv("ASAN_OPTIONS") != nullptr ? getenv("ASAN_OPTIONS") : "";
        setenv("ASAN_OPTIONS", (asan.empty() ? "" : asan + ":").append("verify_asan_link_order=0").c_str(), 1);
        execl("/proc/self/exe", "unit_auth", "--gtest_filter=PamWrapped.*", (char *) nullptr);
        _exit(127);
    }
    close(fds[1]);
    std::string output;
    char buf[4096];
    for (ssize_t n; (n = read(fds[0], buf, sizeof(buf))) > 0;)
        output.append(buf, (size_t) n);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    remove_pam_wrapper_leftovers(PAM_MARKER);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
    EXPECT_NE(output.find("[  PASSED  ]"), std::string::npos) << output;
    EXPECT_EQ(output.find("SKIPPED"), std::string::npos) << output;
#endif
}

class PamWrapped : public Template1Suite<PamWrapped> {};

constexpr const char *pam_failed = "PAM authentication failed for user \"corvex\"";

TEST_F(PamWrapped, MethodsAndConversations)
{
    if (!under_pam_wrapper())
        GTEST_SKIP() << "runs inside PamAuth.ThroughThePamWrapper";
    const std::vector<std::string> asked_ok = {"auth ok", "R 3", "R 0"};
    struct Case {
        std::string service; // empty: no pamservice option
        std::string client;
        bool ok;
        std::vector<std::string> lines; // when ok
        std::vector<std::string> logs;
    } cases[] = {
        {"matrix", password_message("right"), true, asked_ok, {}},
        {"matrix", password_message("wrong"), false, {}, {"pam_authenticate failed: Authentication failure"}},
        {"denyacct", password_message("x"), false, {}, {"pam_acct_mgmt failed: "}},
        // Only the default service's file admits without a prompt.
        {"", "", true, {"auth ok", "R 0"}, {}},
        // Asked once, both prompts answered with that password.
        {"two_prompts", password_message("pw"), true, asked_ok, {}},
        {"two_prompts", password_message(""), false, {}, {"empty password returned by client"}},
        {"echo_on", password_message("pw"), false, {}, {"unsupported PAM conversation 2/\"Login: \""}},
        // Refused before asking: asked, the answer would have satisfied the module.
        {"many", password_message("pw"), false, {}, {"pam_authenticate failed: "}},
        {"error", password_message("pw"), true, asked_ok, {"error from underlying PAM layer: token store offline"}},
        {"info", password_message("pw"), true, asked_ok, {}},
    };
    for (const Case &c : cases) {
        std::string hba = "local all all pam" + (c.service.empty() ? "" : " pamservice=" + c.service) + "\n";
        AuthOutcome out = run_auth(*db_, {hba, c.client, std::nullopt});
        std::string name = c.service + " " + std::to_string(c.client.size());
        if (c.ok) {
            EXPECT_EQ(out.lines, c.lines) << name << "\n" << out.log;
        } else {
            EXPECT_EQ(out.status, 1) << name << "\n" << out.log;
            EXPECT_TRUE(logged(out, pam_failed)) << name << "\n" << out.log;
        }
        for (const std::string &l : c.logs)
            EXPECT_TRUE(logged(out, l)) << name << ": " << l << "\n" << out.log;
    }

    // A network connection without SSL is refused before the client is asked.
    AuthTrial tcp{"host all all 127.0.0.1/32 pam pamservice=corvex\n", "", std::nullopt};
    tcp.setup = as_tcp;
    AuthOutcome out = run_auth(*db_, tcp);
    EXPECT_EQ(out.status, 1) << out.log;
    EXPECT_TRUE(logged(out, "clear-text password authentication refused")) << out.log;
}

} // namespace
