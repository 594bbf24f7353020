/*
 * Plays both ends of an authentication exchange inside one backend and turns the result into text
 * that a test can compare. run_auth writes the access file, updates the role in an open
 * transaction, builds a port over one end of a socketpair and queues the client's bytes on the
 * other end before ClientAuthentication starts. The replies are read back afterwards, put into
 * words by client_lines and printed with a "line: " mark, because the caller gets the backend's
 * results through its exit status and output. The fixed salt ties the parts together: it goes into
 * the port, into md5_answer and into the check of the salt sent.
 */
#include "corvex.h"

#include "auth/auth_backend.h"

#include "access/heapam.h"
#include "access/htup.h"
#include "access/xact.h"
#include "catalog/indexing.h"
#include "catalog/qx_oids.h"
#include "libzq/auth.h"
#include "libzq/hba.h"
#include "libzq/libzq-be.h"
#include "libzq/libzq.h"
#include "libzq/md5.h"
#include "miscadmin.h"
#include "support/child_report.h"
#include "support/raw_protocol.h"
#include "tcop/dest.h"
#include "utils/guc.h"
#include "utils/rel.h"
#include "utils/snapmgr.h"
#include "utils/syscache.h"
#include "utils/timestamp.h"
#include "utils/varlena.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdio>
#include <fstream>

// Fixed, so that a test can work out the md5 answer before the backend starts. Compare it with a
// length of 4, since it has no terminating NUL.
const char trial_salt[4] = {'\x11', '\x7f', '\x80', '\x01'};

// The builder ends the text with a NUL and keeps any NUL inside it, so a test can send text that
// goes on after the password's end.
std::string password_message(const std::string &text)
{
    return MessageBuilder().str(text).message('p');
}

std::string md5_answer(const std::string &password, const std::string &user)
{
    // Both results are "md5", 32 hex digits and a NUL: 3 + 32 + 1 = 36 bytes.
    char stored[36], answer[36];
    qx_md5_encrypt(password.c_str(), user.c_str(), user.size(), stored);
    // The second round hashes the 32 hex digits without their "md5" prefix, hence the + 3, and
    // uses the salt where the first round used the user name.
    qx_md5_encrypt(stored + 3, trial_salt, 4, answer);
    return answer;
}

namespace {

// Rewrites the role's password and expiry as ALTER ROLE would.
void set_role_password(const std::string &user, const std::optional<std::string> &password,
                       const std::optional<long> &validuntil_offset)
{
    Relation rel = heap_open(AuthIdRelationId, RowExclusiveLock);
    HeapTuple old = SearchSysCacheCopy1(ROLE_BY_NAME, CStringGetDatum(user.c_str()));
    // An unknown role is left alone without an error, so a trial can name a role that does not
    // exist and still reach the exchange.
    if (old == nullptr) {
        heap_close(rel, RowExclusiveLock);
        return;
    }
    TupleDesc desc = RelationGetDescr(rel);
    Datum values[64] = {};
    bool nulls[64] = {};
    bool repl[64] = {};
    int pw = -1, until = -1;
    for (int i = 0; i < desc->natts; i++) {
        if (strcmp(NameStr(desc->attrs[i]->attname), "rolpassword") == 0)
            pw = i;
        if (strcmp(NameStr(desc->attrs[i]->attname), "rolvaliduntil") == 0)
            until = i;
    }
    // Just these two columns are replaced; heap_modify_tuple takes the others from the old tuple.
    repl[pw] = repl[until] = true;
    nulls[pw] = !password.has_value();
    if (password)
        values[pw] = PointerGetDatum(cstring_to_text(password->c_str()));
    // No offset stores a null, which also clears an expiry set earlier. An offset of 3600000000
    // microseconds is one hour from now, and a negative one lies in the past.
    nulls[until] = !validuntil_offset.has_value();
    if (validuntil_offset)
        values[until] = TimestampGetDatum(GetCurrentTimestamp() + *validuntil_offset);
    HeapTuple changed = heap_modify_tuple(old, desc, values, nulls, repl);
    simple_heap_update(rel, &old->t_self, changed);
    // simple_heap_update changes the heap alone, so the catalog's indexes need their entries for
    // the new tuple version here.
    CatalogUpdateIndexes(rel, changed);
    heap_close(rel, RowExclusiveLock);
    // Makes the new row visible to later lookups in this same transaction; without it the password
    // check would still see the old row.
    CommandCounterIncrement();
}

std::vector<std::string> client_lines(const std::string &bytes)
{
    std::vector<std::string> lines;
    for (const RawMessage &m : split_messages(bytes)) {
        if (m.type == 'R') {
            std::string line = "R " + std::to_string(read_int32(m.body, 0));
            // Eight bytes are the request code and a 4-byte salt, so code 5 with the trial's salt
            // gives "R 5 salt". A 4-byte body gives the bare code, such as "R 0".
            if (m.body.size() == 8)
                line += m.body.substr(4) == std::string(trial_salt, 4) ? " salt" : " other salt";
            lines.push_back(line);
        } else {
            // message_table wants framed messages, so the type byte and length word that splitting
            // took off are put back. The length is in network byte order and counts its own 4
            // bytes but not the type.
            std::string whole = m.type + std::string(4, '\0') + m.body;
            uint32_t len = htonl((uint32_t) (m.body.size() + 4));
            memcpy(&whole[1], &len, 4);
            for (const std::string &l : message_table(whole))
                lines.push_back(l);
        }
    }
    return lines;
}

} // namespace

// Meant as a trial's setup: it runs after run_auth has filled in the Unix-socket addresses and
// replaces both of them.
void as_tcp(ClientPort *port)
{
    auto *sin = (struct sockaddr_in *) &port->remote_address.addr;
    *sin = {};
    sin->sin_family = AF_INET;
    sin->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sin->sin_port = htons(40000);
    port->remote_address.salen = sizeof(*sin);
    port->local_address = port->remote_address;
}

void set_role_password_for_test(const char *user, const char *password)
{
    char stored[36];
    qx_md5_encrypt(password, user, strlen(user), stored);
    set_role_password(user, std::string(stored), std::nullopt);
}

AuthOutcome run_auth(const Template1 &db, const AuthTrial &trial)
{
    BootRun r = RunStandAloneBackend(db.cluster(), "template1", [&] {
        // The reasons for a refusal are in the server log only.
        log_min_messages = LOG;
        StartTransactionCommand();
        (void) GetTransactionSnapshot();
        std::string hba_path = std::string(DataDir) + "/qx_hba.conf";
        {
            std::ofstream out(hba_path, std::ios::trunc);
            out << trial.hba;
        }
        chmod(hba_path.c_str(), 0600);
        HbaFileName = pstrdup(hba_path.c_str());
        std::vector<std::string> lines;
        // The caller then gets the single line "access file not loaded", and no exchange takes
        // place.
        if (!load_hba()) {
            printf("line: access file not loaded\n");
            return;
        }
        set_role_password(trial.user, trial.password, trial.validuntil_offset);

        int sv[2];
        socketpair(AF_UNIX, SOCK_STREAM, 0, sv);
        // Zeroed, so fields not set below start as null or 0, and in TopMemoryContext, so the port
        // does not go away with the transaction.
        auto *port = (ClientPort *) MemoryContextAllocZero(TopMemoryContext, sizeof(ClientPort));
        port->socket_fd = sv[0];
        // As the supervisor's connection set-up gives every backend's port.
        port->gss_state = (GssAuthState *) calloc(1, sizeof(GssAuthState));
        port->protocol_version = QX_PROTOCOL_LATEST;
        port->local_address.addr.ss_family = AF_UNIX;
        port->local_address.salen = sizeof(sa_family_t);
        port->remote_address = port->local_address;
        port->user = pstrdup(trial.user.c_str());
        port->database = pstrdup("template1");
        memcpy(port->md5_salt, trial_salt, 4);
        // Runs after the defaults, which it may override, and after load_hba, so it can also
        // change the parsed access rules.
        if (trial.setup)
            trial.setup(port);
        ClientPort *saved = MyProcPort;
        MyProcPort = port;
        zq_init();
        CommandDest saved_dest = whereToSendOutput;
        whereToSendOutput = DestRemote;
        (void) write(sv[1], trial.client.data(), trial.client.size());
        // The backend reads an end of file after the trial's bytes, so an exchange that wants more
        // input ends instead of blocking. An empty client string thus acts as a hang-up, while
        // sv[1] can still be read.
        shutdown(sv[1], SHUT_WR);

        // An error raised in the exchange comes back as text. If the session exits in there
        // instead, nothing below runs and the outcome has no lines.
        std::string verdict = attempt([&] { ClientAuthentication(port); });
        lines.push_back(verdict == "ok" ? "auth ok" : "auth error " + verdict);
        (void) zq_flush();
        // sv[0] is still open in this process, so a blocking read would wait for ever once the
        // replies are used up. Now it fails and ends the loop.
        fcntl(sv[1], F_SETFL, O_NONBLOCK);
        std::string got;
        char buf[4096];
        for (ssize_t n; (n = read(sv[1], buf, sizeof(buf))) > 0;)
            got.append(buf, (size_t) n);
        for (const std::string &l : client_lines(got))
            lines.push_back(l);
        whereToSendOutput = saved_dest;
        MyProcPort = saved;
        close(sv[0]);
        close(sv[1]);
        // Rolls back the role's new password and expiry, so they do not carry over to the next
        // trial.
        AbortCurrentTransaction();
        for (const std::string &l : lines)
            printf("line: %s\n", l.c_str());
        fflush(stdout);
    });
    AuthOutcome out{r.status, {}, r.output};
    size_t pos = 0;
    // Picks the marked lines out from among the log messages: "line: R 0" gives "R 0", the 6 being
    // the length of the mark.
    while ((pos = r.output.find("line: ", pos)) != std::string::npos) {
        size_t end = r.output.find('\n', pos);
        out.lines.push_back(r.output.substr(pos + 6, end - pos - 6));
        pos = end;
    }
    return out;
}
