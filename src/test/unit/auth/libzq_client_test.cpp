// The client library against the server's md5 exchange: a real client
// program connects through a Unix-domain socket to a backend of template1
// that reads its start-up packet and authenticates it.
#include "corvex.h"

#include "access/xact.h"
#include "auth/auth_backend.h"
#include "libzq/auth.h"
#include "libzq/hba.h"
#include "libzq/libzq-be.h"
#include "libzq/libzq.h"
#include "libzq/md5.h"
#include "miscadmin.h"
#include "qxmaster/backend_startup.h"
#include "qxmaster/qxmaster.h"
#include "storage/ipc.h"
#include "support/template1_backend.h"
#include "tcop/dest.h"
#include "utils/guc.h"
#include "utils/memutils.h"
#include "utils/snapmgr.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {

class LibzqClient : public Template1Suite<LibzqClient> {};

// The client's line for password, the backend's exit status.
std::pair<std::string, int> connect_with(const Template1 &db, const std::string &password)
{
    std::string out_path = db.cluster().data_dir() + "/client.out";
    unlink(out_path.c_str());
    BootRun r = RunStandAloneBackend(db.cluster(), "template1", [&] {
        std::string hba_path = std::string(DataDir) + "/qx_hba.conf";
        std::ofstream(hba_path, std::ios::trunc) << "local all all md5\n";
        chmod(hba_path.c_str(), 0600);
        HbaFileName = pstrdup(hba_path.c_str());
        if (!load_hba())
            proc_exit(3);
        StartTransactionCommand();
        (void) GetTransactionSnapshot();
        set_role_password_for_test("corvex", "secret");

        int lsock = socket(AF_UNIX, SOCK_STREAM, 0);
        struct sockaddr_un addr = {};
        addr.sun_family = AF_UNIX;
        snprintf(addr.sun_path, sizeof(addr.sun_path), "%s/.s.QXSQL.5999", DataDir);
        unlink(addr.sun_path);
        if (bind(lsock, (struct sockaddr *) &addr, sizeof(addr)) != 0 || listen(lsock, 1) != 0)
            proc_exit(4);
        fflush(nullptr);
        pid_t client = fork();
        if (client == 0) {
            int fd = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(fd, STDOUT_FILENO);
            execl(AUTH_ZQ_CLIENT, AUTH_ZQ_CLIENT, DataDir, "5999", "corvex", password.c_str(), (char *) nullptr);
            _exit(127);
        }
        auto *port = (ClientPort *) MemoryContextAllocZero(TopMemoryContext, sizeof(ClientPort));
        port->socket_fd = accept(lsock, nullptr, nullptr);
        port->local_address.addr.ss_family = AF_UNIX;
        port->local_address.salen = sizeof(sa_family_t);
        port->remote_address = port->local_address;
        RandomSalt(port->md5_salt);
        MyProcPort = port;
        zq_init();
        whereToSendOutput = DestRemote;
        if (ProcessStartupPacket(port, false) != 0)
            proc_exit(5);
        ClientAuthentication(port);
        // The library counts the connection made at the first ReadyForQuery.
        zq_putmessage('Z', "I", 1);
        (void) zq_flush();
        int status = 0;
        waitpid(client, &status, 0);
        AbortCurrentTransaction();
    });
    // After a refusal the backend is gone before the client has written its line.
    std::string line;
    for (int i = 0; i < 200 && line.empty(); i++) {
        std::ifstream in(out_path);
        std::stringstream ss;
        ss << in.rdbuf();
        line = ss.str();
        if (line.empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!line.empty() && line.back() == '\n')
        line.pop_back();
    return {line, r.status};
}

TEST_F(LibzqClient, Md5ExchangeWithTheClientLibrary)
{
    auto [ok, ok_status] = connect_with(*db_, "secret");
    EXPECT_EQ(ok, "ok");
    EXPECT_EQ(ok_status, 0);
    auto [bad, bad_status] = connect_with(*db_, "Secret");
    EXPECT_EQ(bad.rfind("failed: 28P01: ", 0), 0u) << bad;
    EXPECT_NE(bad.find("password authentication failed for user \"corvex\""), std::string::npos) << bad;
    EXPECT_EQ(bad_status, 1);
}

} // namespace
