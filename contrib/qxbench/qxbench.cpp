/*
 * qxbench: measures how many transactions per second a server sustains.
 * With -i it creates and fills four tables sized by a scale factor; else it
 * runs simulated clients, spread over threads, each repeating a transaction
 * script (built in or read with -f) a number of times or for a duration,
 * and prints the rate.
 *
 * Every client is a small state machine (doCustom) that sends one command,
 * waits without blocking for the answer, and moves on; a thread drives its
 * slice of the clients with one select loop over their sockets and their
 * sleep deadlines. Each thread owns its clients, its log file, its latency
 * counters and its random state, so the run takes no locks.
 */
#include "corvex_fe.h"

#include "libzq/libzq-fe.h"
#include "port/path.h"
#include "port/random.h"
#include "port/sprompt.h"
#include "fe_utils/option_table.h"
#include "qxbench_time.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <sys/resource.h>
#include <sys/select.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

using qxbench::now_usec;

namespace {

// Also sizes each client's prepared array, which is indexed by the script number.
constexpr int MAX_FILES = 128;
// argv[0] holds the statement or the command name, so nine parameters or nine further words fit.
constexpr int MAX_ARGS = 10;
constexpr int MAX_CLIENTS = 65526;
// runShellCommand refuses a command line of 255 bytes or more, so the longest it runs has 254.
constexpr int SHELL_COMMAND_SIZE = 256;

/* Process-wide settings, fixed before the threads start. */
int nxacts = 0;
// Above 0 the alarm ends the run, and doCustom no longer compares a client's count with nxacts.
int duration = 0;
int scale = 1;
int fillfactor = 100;
bool unlogged_tables = false;
const char *tablespace = nullptr;
const char *index_tablespace = nullptr;
const char *qxhost = "";
const char *qxport = "";
const char *login = nullptr;
const char *dbName = "";
bool is_connect = false;
bool use_log = false;
bool is_latencies = false;
int debug = 0;
// Goes into the names of the log files, so main sets it before a thread can open one.
int main_pid = 0;
const char *progname = "qxbench";

/* Remembered once, by the set-up connection, for every later connection. */
char *password = nullptr;
/* Set by the main thread before it starts the others. */
bool threads_started = false;

/* Set only by the alarm's handler; a lock-free flag is safe to write there. */
std::atomic<bool> timer_exceeded{false};
static_assert(std::atomic<bool>::is_always_lock_free);

enum QueryMode { QUERY_SIMPLE, QUERY_EXTENDED, QUERY_PREPARED, NUM_QUERYMODE };
// Indexed by QueryMode, so the names must keep the order of the enum. query_mode also turns a
// position in this array back into the enum value.
const char *const QUERYMODE[] = {"simple", "extended", "prepared"};
QueryMode querymode = QUERY_SIMPLE;

enum CommandType { SQL_COMMAND, META_COMMAND };

// Built while scripts are read and only read once the threads run. For an SQL command argv[0] is
// the statement, and in the extended and prepared modes argv[1] onwards name the variables behind
// $1, $2 and so on. For a meta-command argv holds its words, the name first and without the
// backslash.
struct ScriptCommand {
    std::string line;              /* the source line, without its line end */
    int command_num = 0;           /* unique over all scripts */
    CommandType type = SQL_COMMAND;
    int argc = 0;
    std::string argv[MAX_ARGS];
};

using Script = std::vector<ScriptCommand>;
// A client's use_file indexes this list and its state indexes the commands of that script. Threads
// hold references into it without a lock, so it must not change after they start.
std::vector<Script> sql_files;
int num_files = 0;
int num_commands = 0;

struct ScriptVariable {
    std::string name, value;
};

// use_file and state together name the current command. They move on only when that command has
// completed, so while a client waits for an answer or sleeps they still name what it waits for. A
// null con marks a finished client to the thread's loop; with -C it is also null for a moment
// between two transactions, inside doCustom.
struct BenchClient {
    ZQconn *con = nullptr;
    int id = 0;
    int state = 0;        /* index of the current command */
    int cnt = 0;          /* transactions completed */
    int ecnt = 0;         /* errors */
    bool listen = false;  /* a command has been dispatched */
    bool sleeping = false;
    // Has a meaning only while sleeping is true.
    int64_t until = 0;    /* wake-up time, microseconds */
    std::vector<ScriptVariable> variables; /* sorted by name */
    int64_t txn_begin = 0;
    int64_t stmt_begin = 0;
    int use_file = 0;
    bool prepared[MAX_FILES] = {};
};

// state points at nstate neighbouring elements of the client vector that main owns. That vector
// must not grow or move while the threads run.
struct BenchThread {
    int tid = 0;
    BenchClient *state = nullptr;
    int nstate = 0;
    int64_t start_time = 0;
    std::vector<int64_t> exec_elapsed; /* per command number, with -r */
    std::vector<int> exec_count;
    unsigned short random_state[3] = {};
};

// threadRun allocates one for each thread, and run_threads adds it up and deletes it.
struct ThreadResult {
    int64_t conn_time = 0;
    int xacts = 0;
};

// Installed by main as the new-handler, so a failed allocation ends the program here and callers
// of new need not test for it.
[[noreturn]] void out_of_memory()
{
    fprintf(stderr, "out of memory\n");
    exit(1);
}

/* ---------- variables ---------- */

bool is_name_char(char c)
{
    return isalnum(static_cast<unsigned char>(c)) || c == '_';
}

std::vector<ScriptVariable>::iterator find_variable(BenchClient *st, const std::string &name)
{
    // A binary search, which works only because putVariable keeps the list sorted by name. A name
    // that is absent gives end(), not the position where it would belong.
    auto it = std::lower_bound(st->variables.begin(), st->variables.end(), name,
                               [](const ScriptVariable &v, const std::string &n) { return v.name < n; });
    if (it != st->variables.end() && it->name == name)
        return it;
    return st->variables.end();
}

const char *getVariable(BenchClient *st, const std::string &name)
{
    auto it = find_variable(st, name);
    return it == st->variables.end() ? nullptr : it->value.c_str();
}

bool putVariable(BenchClient *st, const char *context, const std::string &name, const std::string &value)
{
    // An existing variable is overwritten without checking the name again, because it passed the
    // check below when it was inserted.
    auto it = find_variable(st, name);
    if (it != st->variables.end()) {
        /* A copy first: the value may be the variable's own. */
        std::string copy = value;
        it->value = std::move(copy);
        return true;
    }
    if (name.empty() || !std::all_of(name.begin(), name.end(), is_name_char)) {
        fprintf(stderr, "%s: invalid variable name '%s'\n", context, name.c_str());
        return false;
    }
    ScriptVariable v{name, value};
    // Inserting at the lower bound keeps the list sorted, which the binary search in find_variable
    // needs.
    auto pos = std::lower_bound(st->variables.begin(), st->variables.end(), name,
                                [](const ScriptVariable &a, const std::string &n) { return a.name < n; });
    st->variables.insert(pos, std::move(v));
    return true;
}

/* The name of the reference at sql (a colon), and its length with the colon; false when none. */
bool parseVariable(const char *sql, std::string *name, int *eaten)
{
    // i starts behind the colon and so counts the colon together with the name: for ":aid;" the
    // name is aid and the length eaten is 4.
    int i = 1;
    while (is_name_char(sql[i]))
        i++;
    if (i == 1)
        return false;
    name->assign(sql + 1, size_t(i - 1));
    *eaten = i;
    return true;
}

/* Replaces len bytes at pos by value; returns the position after it. */
size_t replaceVariable(std::string *sql, size_t pos, size_t len, const std::string &value)
{
    sql->replace(pos, len, value);
    return pos + value.size();
}

/*
 * Finds the next variable reference at or after *p, skipping colons that
 * name nothing (with the colons right after them); false when none is left.
 */
bool next_reference(const std::string &sql, size_t *p, std::string *name, int *eaten)
{
    while ((*p = sql.find(':', *p)) != std::string::npos) {
        if (parseVariable(sql.c_str() + *p, name, eaten))
            return true;
        // A cast such as x::int is passed over with both of its colons. If only the first were
        // skipped, the second would make int look like a variable.
        while (*p < sql.size() && sql[*p] == ':')
            (*p)++;
    }
    return false;
}

std::string assignVariables(BenchClient *st, const std::string &text)
{
    std::string sql = text;
    size_t p = 0;
    std::string name;
    int eaten;
    while (next_reference(sql, &p, &name, &eaten)) {
        const char *val = getVariable(st, name);
        if (val == nullptr) {
            // An unknown name stays in the text as written. Moving past the colon is what ends the
            // matter; otherwise the search would find the same reference forever.
            p++;
            continue;
        }
        // The search resumes behind the inserted value, so a colon inside a value is not expanded
        // again.
        p = replaceVariable(&sql, p, size_t(eaten), val);
    }
    return sql;
}

void getQueryParams(BenchClient *st, const ScriptCommand &command, const char **params)
{
    // argv[1] supplies params[0], and so on; an undefined variable gives a null pointer. The
    // pointers lead into the client's own variables and hold only until one of them changes, so
    // they are fetched anew for each send.
    for (int i = 0; i < command.argc - 1; i++)
        params[i] = getVariable(st, command.argv[i + 1]);
}

/* ---------- random numbers ---------- */

int getrand(BenchThread *thread, int min, int max)
{
    // The count of values is taken in 64 bits, since max - min + 1 can exceed an int. For -5000 to
    // 5000 there are 10001 values, and a draw of 0.5 gives -5000 + int(5000.5) = 0. The random
    // state belongs to the thread, so no lock is needed.
    return min + int((int64_t(max) - min + 1) * qx_erand48(thread->random_state));
}

/* ---------- parsing scripts ---------- */

bool parseQuery(ScriptCommand *cmd, const char *raw_sql)
{
    std::string sql = raw_sql;
    // Slot 0 is reserved for the rewritten statement. "SET a = :delta WHERE b = :aid" becomes "SET
    // a = $1 WHERE b = $2" with argv[1] = delta, argv[2] = aid and argc = 3. A name used twice
    // takes two parameters.
    cmd->argc = 1;
    size_t p = 0;
    std::string name;
    int eaten;
    while (next_reference(sql, &p, &name, &eaten)) {
        if (cmd->argc >= MAX_ARGS) {
            fprintf(stderr, "statement has too many arguments (maximum is %d): %s\n", MAX_ARGS - 1, raw_sql);
            return false;
        }
        // The number is taken before argc grows, so parameter $n and the name in argv[n] belong
        // together.
        std::string param = "$" + std::to_string(cmd->argc);
        p = replaceVariable(&sql, p, size_t(eaten), param);
        cmd->argv[cmd->argc++] = name;
    }
    cmd->argv[0] = sql;
    return true;
}

void report_ignored(const ScriptCommand &cmd, int from)
{
    for (int j = from; j < cmd.argc; j++)
        fprintf(stderr, "%s: extra argument \"%s\" ignored\n", cmd.argv[0].c_str(), cmd.argv[j].c_str());
}

[[noreturn]] void missing_argument(const ScriptCommand &cmd)
{
    fprintf(stderr, "%s: missing argument\n", cmd.argv[0].c_str());
    exit(1);
}

/* The command of one script line, or false for a line without one. */
bool process_commands(const char *buf, ScriptCommand *cmd)
{
    std::string line(buf);
    size_t nl = line.find('\n');
    if (nl != std::string::npos)
        line.erase(nl);
    const char *p = line.c_str();
    while (isspace(static_cast<unsigned char>(*p)))
        p++;
    // Blank lines and comment lines get no command and use up no command number.
    if (*p == '\0' || strncmp(p, "--", 2) == 0)
        return false;

    cmd->line = line;
    // The number runs on over all scripts and indexes the threads' latency counters, whose size
    // make_threads takes from num_commands.
    cmd->command_num = num_commands++;

    if (*p != '\\') {
        cmd->type = SQL_COMMAND;
        // In simple mode the references stay in the text, and assignVariables fills them in at
        // each execution. The other modes replace them once, here, so the mode has to be settled
        // before a script is read.
        if (querymode == QUERY_SIMPLE) {
            cmd->argv[0] = p;
            cmd->argc = 1;
        } else if (!parseQuery(cmd, p))
            exit(1);
        return true;
    }

    cmd->type = META_COMMAND;
    static const char delim[] = " \f\n\r\t\v";
    std::string rest = p + 1;
    size_t pos = 0;
    cmd->argc = 0;
    std::vector<std::string> words;
    while (true) {
        pos = rest.find_first_not_of(delim, pos);
        if (pos == std::string::npos)
            break;
        size_t end = rest.find_first_of(delim, pos);
        words.push_back(rest.substr(pos, end == std::string::npos ? std::string::npos : end - pos));
        // After the last word end is npos. The next search from there finds nothing and ends the
        // loop.
        pos = end;
    }
    if (words.empty()) {
        /* A lone backslash names no command. */
        fprintf(stderr, "Invalid command %s\n", "");
        exit(1);
    }
    if (words.size() > size_t(MAX_ARGS)) {
        /* The record holds ten words; silently dropping the rest would change the command. */
        fprintf(stderr, "%s: too many arguments\n", words[0].c_str());
        exit(1);
    }
    for (const std::string &w : words)
        cmd->argv[cmd->argc++] = w;

    const char *name = cmd->argv[0].c_str();
    if (strcasecmp(name, "setrandom") == 0) {
        if (cmd->argc < 4)
            missing_argument(*cmd);
        report_ignored(*cmd, 4);
    } else if (strcasecmp(name, "set") == 0) {
        if (cmd->argc < 3)
            missing_argument(*cmd);
        // An operator counts only together with its second operand. "\set x 1 +" has four words,
        // so the "+" is reported as ignored and x becomes 1, which agrees with the test for five
        // words in runMeta.
        report_ignored(*cmd, cmd->argc < 5 ? 3 : 5);
    } else if (strcasecmp(name, "sleep") == 0) {
        if (cmd->argc < 2)
            missing_argument(*cmd);
        // A variable has no value yet at this point, so only a literal number can be split from
        // its unit.
        if (cmd->argv[1][0] != ':') {
            /* "10ms" reads as the number 10 and the unit ms. */
            std::string &w = cmd->argv[1];
            size_t digits = 0;
            while (digits < w.size() && isdigit(static_cast<unsigned char>(w[digits])))
                digits++;
            if (digits < w.size()) {
                cmd->argv[2] = w.substr(digits);
                w.erase(digits);
                if (cmd->argc < 3)
                    cmd->argc = 3;
            }
        }
        if (cmd->argc >= 3) {
            const char *unit = cmd->argv[2].c_str();
            if (strcasecmp(unit, "us") != 0 && strcasecmp(unit, "ms") != 0 && strcasecmp(unit, "s") != 0) {
                fprintf(stderr, "%s: unknown time unit '%s' - must be us, ms or s\n", name, unit);
                exit(1);
            }
        }
        report_ignored(*cmd, 3);
    } else if (strcasecmp(name, "setshell") == 0) {
        if (cmd->argc < 3)
            missing_argument(*cmd);
    } else if (strcasecmp(name, "shell") == 0) {
        /* any words */
    } else {
        fprintf(stderr, "Invalid command %s\n", name);
        exit(1);
    }
    return true;
}

void add_script(Script &&script)
{
    // Scripts are added only through here, which keeps num_files equal to the size of the list.
    sql_files.push_back(std::move(script));
    num_files = int(sql_files.size());
}

bool process_file(const char *filename)
{
    if (num_files >= MAX_FILES) {
        fprintf(stderr, "Up to only %d SQL files are allowed\n", MAX_FILES);
        exit(1);
    }
    FILE *fd;
    if (strcmp(filename, "-") == 0)
        fd = stdin;
    else if ((fd = fopen(filename, "r")) == nullptr) {
        fprintf(stderr, "%s: %s\n", filename, strerror(errno));
        return false;
    }
    Script script;
    char buf[1024];
    while (fgets(buf, sizeof(buf), fd) != nullptr) {
        ScriptCommand cmd;
        if (process_commands(buf, &cmd))
            script.push_back(std::move(cmd));
    }
    fclose(fd);
    if (script.empty())
        return false;
    add_script(std::move(script));
    return true;
}

Script process_builtin(const char *tb)
{
    Script script;
    const char *p = tb;
    // Only text up to a line end is taken as a line, so each built-in script must end with a
    // newline or its last command would be dropped.
    while (const char *nl = strchr(p, '\n')) {
        std::string line(p, size_t(nl - p));
        ScriptCommand cmd;
        if (process_commands(line.c_str(), &cmd))
            script.push_back(std::move(cmd));
        p = nl + 1;
    }
    return script;
}

/* The TPC-B-like script and the simple update, which leaves out the tellers and branches. */
#define TPCB_HEAD                                                                                                  \
    "\\set nbranches 1 * :scale\n"                                                                                \
    "\\set ntellers 10 * :scale\n"                                                                                \
    "\\set naccounts 100000 * :scale\n"                                                                           \
    "\\setrandom aid 1 :naccounts\n"                                                                              \
    "\\setrandom bid 1 :nbranches\n"                                                                              \
    "\\setrandom tid 1 :ntellers\n"                                                                               \
    "\\setrandom delta -5000 5000\n"                                                                              \
    "BEGIN;\n"                                                                                                     \
    "UPDATE qxbench_accounts SET abalance = abalance + :delta WHERE aid = :aid;\n"                                 \
    "SELECT abalance FROM qxbench_accounts WHERE aid = :aid;\n"
// The history row needs tid and bid, so the simple update draws both although it updates no teller
// or branch.
#define TPCB_TAIL                                                                                                  \
    "INSERT INTO qxbench_history (tid, bid, aid, delta, mtime) VALUES (:tid, :bid, :aid, :delta, "                 \
    "CURRENT_TIMESTAMP);\n"                                                                                        \
    "END;\n"

// There is one branch for each unit of scale. At scale 1 each transaction updates the same branch
// row, so concurrent clients wait for one another there whatever account they drew.
const char tpc_b[] = TPCB_HEAD "UPDATE qxbench_tellers SET tbalance = tbalance + :delta WHERE tid = :tid;\n"
                               "UPDATE qxbench_branches SET bbalance = bbalance + :delta WHERE bid = :bid;\n" TPCB_TAIL;

const char simple_update[] = TPCB_HEAD TPCB_TAIL;

// The SELECT is the only SQL command and no BEGIN surrounds it, so one transaction costs a single
// round trip to the server.
const char select_only[] = "\\set naccounts 100000 * :scale\n"
                           "\\setrandom aid 1 :naccounts\n"
                           "SELECT abalance FROM qxbench_accounts WHERE aid = :aid;\n";

/* ---------- connections ---------- */

const char *or_null(const char *s)
{
    // Turns the empty string that stands for "not set" in qxhost, qxport and dbName into the null
    // pointer handed to ZQsetdbLogin.
    return s != nullptr && *s != '\0' ? s : nullptr;
}

// Gives back an open connection that the caller must finish, or null after printing the reason.
// The loop repeats only after asking for a password. Since password is then set, a second refusal
// takes the error branch instead of prompting again.
ZQconn *doConnect()
{
    while (true) {
        ZQconn *conn = ZQsetdbLogin(or_null(qxhost), or_null(qxport), nullptr, nullptr, or_null(dbName), login,
                                    password);
        if (conn == nullptr) {
            fprintf(stderr, "Connection to database \"%s\" failed\n", dbName);
            return nullptr;
        }
        /* Only before the threads start: they read the password without a lock. */
        if (ZQstatus(conn) == CONNECTION_BAD && ZQconnectionNeedsPassword(conn) && password == nullptr &&
            !threads_started) {
            // The refused connection is closed before the retry, because the next pass creates a
            // new one.
            ZQfinish(conn);
            password = simple_prompt("Password: ", 100, false);
            continue;
        }
        if (ZQstatus(conn) == CONNECTION_BAD) {
            fprintf(stderr, "Connection to database \"%s\" failed:\n%s", dbName, ZQerrorMessage(conn));
            ZQfinish(conn);
            return nullptr;
        }
        return conn;
    }
}

// For set-up statements that return no rows: any status other than ZQRES_COMMAND_OK ends the
// program, so a query that yields rows must not be run through it.
void executeStatement(ZQconn *con, const std::string &sql)
{
    ZQresult *res = ZQexec(con, sql.c_str());
    if (ZQresultStatus(res) != ZQRES_COMMAND_OK) {
        fprintf(stderr, "%s", ZQerrorMessage(con));
        exit(1);
    }
    ZQclear(res);
}

/* " tablespace <name>" with the name quoted. */
std::string tablespace_clause(ZQconn *con, const char *prefix, const char *name)
{
    // Quoting lets a name with capitals, blanks or quotes reach the server unchanged. The library
    // allocates the quoted text, so it is copied and then released with ZQfreemem.
    char *quoted = ZQescapeIdentifier(con, name, strlen(name));
    if (quoted == nullptr) {
        fprintf(stderr, "%s", ZQerrorMessage(con));
        exit(1);
    }
    std::string out = std::string(prefix) + quoted;
    ZQfreemem(quoted);
    return out;
}

/* ---------- initialisation ---------- */

void init()
{
    struct Table {
        const char *table, *cols;
        bool declare_fillfactor;
    };
    // declare_fillfactor is false only for the history table, which the scripts never update; they
    // only add rows to it.
    static const Table tables[] = {
        {"qxbench_branches", "bid int not null,bbalance int,filler char(88)", true},
        {"qxbench_tellers", "tid int not null,bid int,tbalance int,filler char(84)", true},
        {"qxbench_accounts", "aid int not null,bid int,abalance int,filler char(84)", true},
        {"qxbench_history", "tid int,bid int,aid int,delta int,mtime timestamp,filler char(22)", false},
    };
    static const char *const keys[] = {"alter table qxbench_branches add primary key (bid)",
                                       "alter table qxbench_tellers add primary key (tid)",
                                       "alter table qxbench_accounts add primary key (aid)"};

    ZQconn *con = doConnect();
    if (con == nullptr)
        exit(1);

    /* Statements grow as they need: quoted tablespace names may be long. */
    for (const Table &t : tables) {
        // Dropping first lets the initialization run again on a database that already holds the
        // tables.
        executeStatement(con, std::string("drop table if exists ") + t.table);
        std::string opts;
        if (t.declare_fillfactor)
            opts += " with (fillfactor=" + std::to_string(fillfactor) + ")";
        if (tablespace != nullptr)
            opts += tablespace_clause(con, " tablespace ", tablespace);
        executeStatement(con, std::string("create") + (unlogged_tables ? " unlogged" : "") + " table " + t.table +
                                  "(" + t.cols + ")" + opts);
    }

    executeStatement(con, "begin");
    for (int i = 0; i < scale; i++)
        executeStatement(con, "insert into qxbench_branches(bid,bbalance) values(" + std::to_string(i + 1) + ",0)");
    // Ten tellers belong to each branch: i = 9 gives teller 10 of branch 1, and i = 10 gives
    // teller 11 of branch 2.
    for (int i = 0; i < 10 * scale; i++)
        executeStatement(con, "insert into qxbench_tellers(tid,bid,tbalance) values (" + std::to_string(i + 1) +
                                  "," + std::to_string(i / 10 + 1) + ",0)");
    executeStatement(con, "commit");

    fprintf(stderr, "creating tables...\n");
    executeStatement(con, "begin");
    executeStatement(con, "truncate qxbench_accounts");
    ZQresult *res = ZQexec(con, "copy qxbench_accounts from stdin");
    if (ZQresultStatus(res) != ZQRES_COPY_IN) {
        fprintf(stderr, "%s", ZQerrorMessage(con));
        exit(1);
    }
    ZQclear(res);
    for (int i = 0; i < 100000 * scale; i++) {
        int j = i + 1;
        char sql[64];
        // Each branch has 100000 accounts: i = 99999 gives account 100000 of branch 1, and i =
        // 100000 gives account 100001 of branch 2. The tab before the line end supplies an empty
        // fourth field for filler.
        snprintf(sql, sizeof(sql), "%d\t%d\t%d\t\n", j, i / 100000 + 1, 0);
        if (ZQputline(con, sql) != 0) {
            fprintf(stderr, "ZQputline failed\n");
            exit(1);
        }
        if (j % 10000 == 0)
            fprintf(stderr, "%d tuples done.\n", j);
    }
    // The line with a backslash and a dot marks the end of the data. It has to be sent before
    // ZQendcopy completes the copy.
    if (ZQputline(con, "\\.\n") != 0) {
        fprintf(stderr, "very last ZQputline failed\n");
        exit(1);
    }
    if (ZQendcopy(con) != 0) {
        fprintf(stderr, "ZQendcopy failed\n");
        exit(1);
    }
    executeStatement(con, "commit");

    fprintf(stderr, "set primary key...\n");
    // The keys are added after the rows are loaded, so each index is built once over the full
    // table instead of growing with each row.
    for (const char *key : keys) {
        std::string sql = key;
        if (index_tablespace != nullptr)
            sql += tablespace_clause(con, " using index tablespace ", index_tablespace);
        executeStatement(con, sql);
    }

    fprintf(stderr, "vacuum...");
    executeStatement(con, "vacuum analyze qxbench_branches");
    executeStatement(con, "vacuum analyze qxbench_tellers");
    executeStatement(con, "vacuum analyze qxbench_accounts");
    executeStatement(con, "vacuum analyze qxbench_history");
    fprintf(stderr, "done.\n");
    ZQfinish(con);
}

/* ---------- clients ---------- */

bool clientDone(BenchClient *st, bool)
{
    // May be called again for the same client, since a null con makes it do nothing. It always
    // returns false, so doCustom can end a client with "return clientDone(...)" and the thread
    // sees it as finished. The client's transaction count stays for the final sum.
    if (st->con != nullptr) {
        ZQfinish(st->con);
        st->con = nullptr;
    }
    return false;
}

void disconnect_all(BenchClient *state, int length)
{
    for (int i = 0; i < length; i++)
        clientDone(&state[i], true);
}

void discard_response(BenchClient *st)
{
    // The connection accepts a new command only after ZQgetResult has returned null, so any
    // results that are left are fetched and thrown away.
    while (ZQresult *res = ZQgetResult(st->con))
        ZQclear(res);
}

void preparedStatementName(char *buffer, size_t size, int file, int state)
{
    // The number is the command's position in its script, meta-commands included. The same pair
    // has to be used when preparing and when executing; the eighth command of the first script is
    // P0_7.
    snprintf(buffer, size, "P%d_%d", file, state);
}

/* An operand of a meta-command: a number, or a variable's value. */
bool operand(BenchClient *st, const ScriptCommand &cmd, const std::string &word, int *out)
{
    // Only a reference can fail, when the variable does not exist. *out is then left unset, so
    // callers must stop on false.
    if (word[0] == ':') {
        const char *val = getVariable(st, word.substr(1));
        if (val == nullptr) {
            fprintf(stderr, "%s: undefined variable %s\n", cmd.argv[0].c_str(), word.c_str());
            return false;
        }
        *out = atoi(val);
    } else
        *out = atoi(word.c_str());
    return true;
}

bool runShellCommand(BenchClient *st, const char *variable, const std::string *argv, int argc)
{
    std::string command;
    for (int i = 0; i < argc; i++) {
        std::string arg;
        // A word starting with one colon is replaced by the variable's value. Two colons stand for
        // a literal one, so "::x" puts ":x" into the command.
        if (argv[i][0] != ':')
            arg = argv[i];
        else if (argv[i][1] == ':')
            arg = argv[i].substr(1);
        else {
            const char *val = getVariable(st, argv[i].substr(1));
            if (val == nullptr) {
                fprintf(stderr, "%s: undefined variable %s\n", argv[0].c_str(), argv[i].c_str());
                return false;
            }
            arg = val;
        }
        // The length counts the blank between words and is checked before anything is appended, so
        // a command that is too long never runs in part.
        size_t len = command.size() + arg.size() + (i > 0 ? 1 : 0);
        if (len >= size_t(SHELL_COMMAND_SIZE - 1)) {
            fprintf(stderr, "%s: too long shell command\n", argv[0].c_str());
            return false;
        }
        if (i > 0)
            command += ' ';
        command += arg;
    }

    if (variable == nullptr) {
        /* Through the shell by design: scripts may use its syntax. */
        if (system(command.c_str()) != 0) {
            // When the alarm has gone off the failure is a result of the run ending, so it is not
            // reported. doCustom then closes the client as finished.
            if (!timer_exceeded)
                fprintf(stderr, "%s: cannot launch shell command\n", argv[0].c_str());
            return false;
        }
        return true;
    }

    FILE *fp = popen(command.c_str(), "r");
    if (fp == nullptr) {
        fprintf(stderr, "%s: cannot launch shell command\n", argv[0].c_str());
        return false;
    }
    char res[64];
    // Only the first line of output is read, up to 63 characters, and a command that prints
    // nothing is a failure.
    if (fgets(res, sizeof(res), fp) == nullptr) {
        if (!timer_exceeded)
            fprintf(stderr, "%s: cannot read the result\n", argv[0].c_str());
        pclose(fp);
        return false;
    }
    if (pclose(fp) < 0) {
        fprintf(stderr, "%s: cannot close shell command\n", argv[0].c_str());
        return false;
    }
    char *endptr;
    errno = 0;
    long retval = strtol(res, &endptr, 10);
    while (*endptr != '\0' && isspace(static_cast<unsigned char>(*endptr)))
        endptr++;
    // Whitespace after the number has been skipped, so "42\n" is accepted as 42, while "42 rows"
    // leaves text behind and is refused. The range test matters where long is wider than int.
    if (*res == '\0' || *endptr != '\0' || errno != 0 || retval < INT_MIN || retval > INT_MAX) {
        fprintf(stderr, "%s: must return an integer ('%s' returned)\n", argv[0].c_str(), res);
        return false;
    }
    return putVariable(st, "setshell", variable, std::to_string(retval));
}

/* Runs a meta-command; false on a failure (already reported). */
bool runMeta(BenchThread *thread, BenchClient *st, const ScriptCommand &cmd)
{
    const std::string *argv = cmd.argv;
    const char *name = argv[0].c_str();
    if (strcasecmp(name, "setrandom") == 0) {
        int min, max;
        if (!operand(st, cmd, argv[2], &min) || !operand(st, cmd, argv[3], &max))
            return false;
        if (max < min) {
            fprintf(stderr, "%s: maximum is less than minimum\n", name);
            return false;
        }
        // The number of values must fit in an int: 1 to 2147483647 is accepted, and 0 to
        // 2147483647, with one value more, is refused.
        if (int64_t(max) - min + 1 > INT_MAX) {
            fprintf(stderr, "%s: range too large\n", name);
            return false;
        }
        return putVariable(st, name, argv[1], std::to_string(getrand(thread, min, max)));
    }
    if (strcasecmp(name, "set") == 0) {
        int a, b;
        if (!operand(st, cmd, argv[2], &a))
            return false;
        // With one operand this is a plain assignment. The operator in argv[3] is looked at only
        // when a second operand follows it.
        int32_t result = a;
        if (cmd.argc >= 5) {
            if (!operand(st, cmd, argv[4], &b))
                return false;
            /* 32-bit arithmetic that wraps instead of overflowing. */
            uint32_t ua = uint32_t(a), ub = uint32_t(b);
            if (argv[3] == "+")
                result = int32_t(ua + ub);
            else if (argv[3] == "-")
                result = int32_t(ua - ub);
            else if (argv[3] == "*")
                result = int32_t(ua * ub);
            else if (argv[3] == "/") {
                if (b == 0) {
                    fprintf(stderr, "%s: division by zero\n", name);
                    return false;
                }
                // The quotient of INT_MIN and -1 does not fit in 32 bits and the division would be
                // undefined, so the wrapped value is given directly.
                result = (a == INT_MIN && b == -1) ? INT_MIN : a / b;
            } else {
                fprintf(stderr, "%s: unsupported operator %s\n", name, argv[3].c_str());
                return false;
            }
        }
        return putVariable(st, name, argv[1], std::to_string(result));
    }
    if (strcasecmp(name, "sleep") == 0) {
        int n;
        if (!operand(st, cmd, argv[1], &n))
            return false;
        int64_t usec = qxbench::sleep_usec(n, cmd.argc > 2 ? argv[2].c_str() : nullptr);
        // Does not block, since the thread has other clients to serve. Only the deadline is noted
        // here; doCustom returns until it has passed, and threadRun limits its wait by it.
        st->until = now_usec() + usec;
        st->sleeping = true;
        return true;
    }
    if (strcasecmp(name, "setshell") == 0)
        return runShellCommand(st, argv[1].c_str(), argv + 2, cmd.argc - 2);
    if (strcasecmp(name, "shell") == 0)
        return runShellCommand(st, nullptr, argv + 1, cmd.argc - 1);
    return true;
}

bool sendCommand(BenchClient *st, const ScriptCommand &cmd)
{
    const char *params[MAX_ARGS] = {};
    if (querymode == QUERY_SIMPLE) {
        // The values are put into the text for each execution, so the server parses a new
        // statement every time.
        std::string sql = assignVariables(st, cmd.argv[0]);
        if (debug)
            fprintf(stderr, "client %d sending %s\n", st->id, sql.c_str());
        bool ok = ZQsendQuery(st->con, sql.c_str()) == 1;
        if (!ok && debug)
            fprintf(stderr, "client %d cannot send %s\n", st->id, sql.c_str());
        return ok;
    }
    if (querymode == QUERY_EXTENDED) {
        getQueryParams(st, cmd, params);
        if (debug)
            fprintf(stderr, "client %d sending %s\n", st->id, cmd.argv[0].c_str());
        bool ok = ZQsendQueryParams(st->con, cmd.argv[0].c_str(), cmd.argc - 1, nullptr, params, nullptr, nullptr,
                                    0) == 1;
        if (!ok && debug)
            fprintf(stderr, "client %d cannot send %s\n", st->id, cmd.argv[0].c_str());
        return ok;
    }
    char name[64];
    if (!st->prepared[st->use_file]) {
        const Script &script = sql_files[size_t(st->use_file)];
        // On the first use of a script its SQL commands are prepared together, each call waiting
        // for the server's answer. Later executions send only the name and the parameters.
        for (size_t j = 0; j < script.size(); j++) {
            if (script[j].type != SQL_COMMAND)
                continue;
            preparedStatementName(name, sizeof(name), st->use_file, int(j));
            ZQresult *res = ZQprepare(st->con, name, script[j].argv[0].c_str(), script[j].argc - 1, nullptr);
            if (ZQresultStatus(res) != ZQRES_COMMAND_OK)
                fprintf(stderr, "%s", ZQerrorMessage(st->con));
            ZQclear(res);
        }
        st->prepared[st->use_file] = true;
    }
    getQueryParams(st, cmd, params);
    // state is the command's position in the script, the same number as j in the preparing loop
    // above.
    preparedStatementName(name, sizeof(name), st->use_file, st->state);
    if (debug)
        fprintf(stderr, "client %d sending %s\n", st->id, name);
    bool ok = ZQsendQueryPrepared(st->con, name, cmd.argc - 1, params, nullptr, nullptr, 0) == 1;
    if (!ok && debug)
        fprintf(stderr, "client %d cannot send %s\n", st->id, name);
    return ok;
}

/* One step of one client; false when the client is finished. */
bool doCustom(BenchThread *thread, BenchClient *st, int64_t *conn_time, FILE *logfile)
{
    // Each pass first completes the command that was dispatched and then starts the next one. A
    // meta-command completes at once, so the loop goes round again and a row of them runs in a
    // single call. The call returns when an answer or a deadline has to be waited for, when a
    // command fails or when the client is finished.
    while (true) {
        const Script *commands = &sql_files[size_t(st->use_file)];

        // Before the deadline nothing changes and the client stays where it is. After it the sleep
        // command is completed below like any other.
        if (st->sleeping) {
            if (now_usec() < st->until)
                return true;
            st->sleeping = false;
        }

        if (st->listen) {
            const ScriptCommand &cur = (*commands)[size_t(st->state)];
            if (cur.type == SQL_COMMAND) {
                if (debug)
                    fprintf(stderr, "client %d receiving\n", st->id);
                if (!ZQconsumeInput(st->con)) {
                    fprintf(stderr,
                            "Client %d aborted in state %d. Probably the backend died while processing.\n",
                            st->id, st->state);
                    return clientDone(st, false);
                }
                // The answer is not complete yet. State and flags stay as they are, so the next
                // step comes back to this point once more data has arrived.
                if (ZQisBusy(st->con))
                    return true;
            }

            // The clock is read only when a latency or log line needs it, and once for both.
            int64_t now = 0;
            if (is_latencies || logfile != nullptr)
                now = now_usec();
            if (is_latencies) {
                thread->exec_elapsed[size_t(cur.command_num)] += now - st->stmt_begin;
                thread->exec_count[size_t(cur.command_num)]++;
            }

            // Decided before state advances; the log, the transaction count and the closing of the
            // connection with -C all rest on it. The log line shows cnt before it grows, so a
            // client's first transaction has number 0.
            bool last = size_t(st->state) + 1 == commands->size();
            /* Before the result is examined, so that a failed transaction is logged too. */
            if (logfile != nullptr && last)
                fprintf(logfile, "%d %d %.0f %d %ld %ld\n", st->id, st->cnt, double(now - st->txn_begin),
                        st->use_file, long(now / 1000000), long(now % 1000000));

            if (cur.type == SQL_COMMAND) {
                ZQresult *res = ZQgetResult(st->con);
                // A missing result is treated like a fatal error, so a broken connection ends the
                // client.
                ExecStatusType status = res != nullptr ? ZQresultStatus(res) : ZQRES_FATAL_ERROR;
                if (status != ZQRES_COMMAND_OK && status != ZQRES_TUPLES_OK) {
                    fprintf(stderr, "Client %d aborted in state %d: %s", st->id, st->state,
                            ZQerrorMessage(st->con));
                    ZQclear(res);
                    return clientDone(st, false);
                }
                ZQclear(res);
                // Leaves the connection idle, so that the next command can be sent on it.
                discard_response(st);
            }

            if (last) {
                if (is_connect) {
                    ZQfinish(st->con);
                    st->con = nullptr;
                }
                ++st->cnt;
                // Checked only at the end of a script, so a transaction that is under way when the
                // alarm goes off is still completed and counted.
                if ((st->cnt >= nxacts && duration <= 0) || timer_exceeded)
                    return clientDone(st, true);
            }

            st->state++;
            if (size_t(st->state) >= commands->size()) {
                st->state = 0;
                // Each transaction draws its script anew, with equal chances. commands has to
                // follow, or the next command would come from the old script.
                st->use_file = getrand(thread, 0, num_files - 1);
                commands = &sql_files[size_t(st->use_file)];
            }
        }

        // Reached with -C at the start of each transaction. The time spent connecting is collected
        // so that the report can also give a rate without it.
        if (st->con == nullptr) {
            int64_t start = now_usec();
            if ((st->con = doConnect()) == nullptr) {
                fprintf(stderr, "Client %d aborted in establishing connection.\n", st->id);
                return clientDone(st, false);
            }
            *conn_time += now_usec() - start;
        }

        // Taken after the connection is made, so the logged time of a transaction leaves out
        // connecting with -C.
        if (logfile != nullptr && st->state == 0)
            st->txn_begin = now_usec();
        if (is_latencies)
            st->stmt_begin = now_usec();

        const ScriptCommand &cmd = (*commands)[size_t(st->state)];
        if (cmd.type == SQL_COMMAND) {
            if (!sendCommand(st, cmd)) {
                st->ecnt++;
                return true;
            }
            st->listen = true;
            return true;
        }

        if (debug) {
            fprintf(stderr, "client %d executing \\%s", st->id, cmd.argv[0].c_str());
            for (int i = 1; i < cmd.argc; i++)
                fprintf(stderr, " %s", cmd.argv[i].c_str());
            fprintf(stderr, "\n");
        }
        bool ok = runMeta(thread, st, cmd);
        // A shell command that was running when the alarm came may fail because of it. The client
        // then ends without an error, and its unfinished transaction is not counted.
        if ((strcasecmp(cmd.argv[0].c_str(), "setshell") == 0 || strcasecmp(cmd.argv[0].c_str(), "shell") == 0) &&
            timer_exceeded)
            return clientDone(st, true);
        if (!ok) {
            st->ecnt++;
            return true;
        }
        // Sends the meta-command through the completing branch on the next pass, which records its
        // latency and advances the state. After a sleep command that pass returns first, until the
        // deadline is over.
        st->listen = true;
    }
}

const ScriptCommand &current_command(const BenchClient *st)
{
    return sql_files[size_t(st->use_file)][size_t(st->state)];
}

/* After a step: a client whose meta-command failed is aborted. */
bool meta_failed(BenchClient *st, int prev_ecnt, int index, const char *what)
{
    // A failed step shows only in ecnt, since doCustom still returns true for it. state has not
    // moved on, so it names the failed command. True tells the caller to take the client off its
    // count.
    if (prev_ecnt != st->ecnt && current_command(st).type == META_COMMAND) {
        fprintf(stderr, "Client %d aborted in state %d. %s\n", index, st->state, what);
        clientDone(st, false);
        return true;
    }
    return false;
}

ThreadResult *threadRun(BenchThread *thread)
{
    BenchClient *state = thread->state;
    auto *result = new ThreadResult;
    FILE *logfile = nullptr;
    // The number of clients still running. The loop ends at 0, so each client that finishes must
    // be subtracted exactly once.
    int remains = thread->nstate;

    if (use_log) {
        // Thread 0 writes qxbench_log.<pid> and thread 2 writes qxbench_log.<pid>.2, so no two
        // threads share a file.
        std::string name = thread->tid == 0 ? "qxbench_log." + std::to_string(main_pid)
                                            : "qxbench_log." + std::to_string(main_pid) + "." +
                                                  std::to_string(thread->tid);
        logfile = fopen(name.c_str(), "w");
        if (logfile == nullptr) {
            fprintf(stderr, "Couldn't open logfile \"%s\": %s", name.c_str(), strerror(errno));
            goto done;
        }
    }

    if (!is_connect) {
        for (int i = 0; i < thread->nstate; i++)
            if ((state[i].con = doConnect()) == nullptr)
                goto done;
    }
    // Counts from the start_time that run_threads set before the thread began. With -C the
    // connections are opened in doCustom, which adds to the same sum.
    result->conn_time = now_usec() - thread->start_time;

    // Gives each client a script and its first step, so that most of them have a command on the
    // way before the loop waits for sockets.
    for (int i = 0; i < thread->nstate; i++) {
        BenchClient *st = &state[i];
        int prev_ecnt = st->ecnt;
        st->use_file = getrand(thread, 0, num_files - 1);
        if (!doCustom(thread, st, &result->conn_time, logfile))
            remains--;
        else if (meta_failed(st, prev_ecnt, i, "Execution meta-command failed."))
            remains--;
    }

    while (remains > 0) {
        fd_set input_mask;
        int maxsock = -1;
        int64_t min_usec = INT64_MAX; /* 64 bits: a long sleep must not wrap to a negative wait */
        // select overwrites the mask with its answer, so the mask is built anew on each round.
        FD_ZERO(&input_mask);
        int64_t now = now_usec();
        for (int i = 0; i < thread->nstate; i++) {
            BenchClient *st = &state[i];
            // Tested before the type of the command: a sleeping client's current command is itself
            // a meta-command and would otherwise cut the wait to 0.
            if (st->sleeping) {
                int64_t this_usec = qxbench::wait_usec(st->until, now);
                if (min_usec > this_usec)
                    min_usec = this_usec;
            } else if (st->con == nullptr)
                continue;
            else if (current_command(st).type == META_COMMAND) {
                // There is no socket to wait for, so the search can stop. The mask is incomplete
                // then, but a wait of 0 skips select and clears it.
                min_usec = 0;
                break;
            }
            if (st->con == nullptr)
                continue;
            int sock = ZQsocket(st->con);
            if (sock < 0) {
                fprintf(stderr, "bad socket: %s\n", strerror(errno));
                goto done;
            }
            FD_SET(sock, &input_mask);
            if (maxsock < sock)
                maxsock = sock;
        }

        // The wait ends at the earliest deadline or when a socket has data. If two clients wake in
        // 5000 and 2000 microseconds, select waits at most 2000. Without a sleeper it waits for
        // data alone.
        if (min_usec > 0 && maxsock != -1) {
            int nsocks;
            if (min_usec != INT64_MAX) {
                timeval timeout = qxbench::as_timeval(min_usec);
                nsocks = select(maxsock + 1, &input_mask, nullptr, nullptr, &timeout);
            } else
                nsocks = select(maxsock + 1, &input_mask, nullptr, nullptr, nullptr);
            if (nsocks < 0) {
                // A signal such as the alarm interrupted the wait and the mask means nothing now,
                // so the round starts again.
                if (errno == EINTR)
                    continue;
                fprintf(stderr, "select failed: %s\n", strerror(errno));
                goto done;
            }
        } else
            FD_ZERO(&input_mask);

        for (int i = 0; i < thread->nstate; i++) {
            BenchClient *st = &state[i];
            if (st->con == nullptr)
                continue;
            // A client with data goes on, and so does one at a meta-command. That includes
            // sleepers, which are asked on each round and return at once before their deadline.
            if (!FD_ISSET(ZQsocket(st->con), &input_mask) && current_command(st).type != META_COMMAND)
                continue;
            int prev_ecnt = st->ecnt;
            if (!doCustom(thread, st, &result->conn_time, logfile))
                remains--;
            else if (meta_failed(st, prev_ecnt, i, "Execution of meta-command failed."))
                remains--;
        }
    }

done : {
    // Reached at the normal end and from each failure above, so the connections are closed, the
    // transactions counted and a result returned in all cases. Closing counts as connection time.
    int64_t start = now_usec();
    disconnect_all(state, thread->nstate);
    result->xacts = 0;
    for (int i = 0; i < thread->nstate; i++)
        result->xacts += state[i].cnt;
    result->conn_time += now_usec() - start;
    if (logfile != nullptr)
        fclose(logfile);
}
    return result;
}

void handle_sig_alarm(int)
{
    // Only sets the flag. The clients notice it when they finish a script or a shell command.
    timer_exceeded = true;
}

void setalarm(int seconds)
{
    zqsignal(SIGALRM, handle_sig_alarm);
    alarm(unsigned(seconds));
}

/* ---------- the report ---------- */

void printResults(int ttype, int normal_xacts, int nclients, const std::vector<BenchThread> &threads,
                  int64_t total_usec, int64_t conn_total_usec)
{
    static const char *const types[] = {"TPC-B (sort of)", "SELECT only", "Update only qxbench_accounts",
                                        "Custom query"};
    int nthreads = int(threads.size());
    double time_include = double(total_usec) / 1e6;
    double tps_include = normal_xacts / time_include;
    // The threads connect side by side, so their summed connection time is divided by their
    // number. With 1000 transactions in 10 s and 8 s of connecting summed over 4 threads, the
    // rates are 1000 / 10 = 100 and 1000 / (10 - 2) = 125.
    double tps_exclude = normal_xacts / (time_include - double(conn_total_usec) / 1e6 / nthreads);

    printf("transaction type: %s\n", types[ttype]);
    printf("scaling factor: %d\n", scale);
    printf("query mode: %s\n", QUERYMODE[querymode]);
    printf("number of clients: %d\n", nclients);
    printf("number of threads: %d\n", nthreads);
    if (duration <= 0) {
        printf("number of transactions per client: %d\n", nxacts);
        printf("number of transactions actually processed: %d/%d\n", normal_xacts, nxacts * nclients);
    } else {
        printf("duration: %d s\n", duration);
        printf("number of transactions actually processed: %d\n", normal_xacts);
    }
    printf("tps = %f (including connections establishing)\n", tps_include);
    printf("tps = %f (excluding connections establishing)\n", tps_exclude);

    if (!is_latencies)
        return;
    for (int i = 0; i < num_files; i++) {
        if (num_files > 1)
            printf("statement latencies in milliseconds, file %d:\n", i + 1);
        else
            printf("statement latencies in milliseconds:\n");
        // The counters are added over the threads, which have been joined by now. 3000000
        // microseconds over 1500 executions print as 2.0 milliseconds, and a command that never
        // ran prints as 0.
        for (const ScriptCommand &cmd : sql_files[size_t(i)]) {
            int64_t total = 0;
            int count = 0;
            for (const BenchThread &t : threads) {
                total += t.exec_elapsed[size_t(cmd.command_num)];
                count += t.exec_count[size_t(cmd.command_num)];
            }
            printf("\t%f\t%s\n", count > 0 ? double(total) / 1000.0 / count : 0.0, cmd.line.c_str());
        }
    }
}

/* The number of an option that must be above 0, else "invalid <what>: <n>" and exit 1. */
int positive_number(const char *arg, const char *what)
{
    int n = atoi(arg);
    if (n <= 0) {
        fprintf(stderr, "invalid %s: %d\n", what, n);
        exit(1);
    }
    return n;
}

/* -t and -T exclude each other, in either order. */
void not_both(int other)
{
    // Each of the two options passes in the other's setting, which is above 0 only if that option
    // has been parsed already. Whichever comes second reports the conflict.
    if (other > 0) {
        fprintf(stderr, "specify either a number of transactions (-t) or a duration (-T), not both.\n");
        exit(1);
    }
}

/* What the options ask for that the run's steps below need; the rest goes to the settings above. */
struct RunOptions {
    bool is_init_mode = false;
    bool do_vacuum_accounts = false;
    bool is_no_vacuum = false;
    bool scale_given = false;
    // Also the index of the name in printResults and, below 3, of the script in main, so the three
    // have to be changed together.
    int ttype = 0; /* 0 TPC-B like, 1 SELECT only, 2 no tellers and branches, 3 the -f scripts */
    int nclients = 1;
    int nthreads = 1;
    /* Client 0 holds the -D variables until the clients are made. */
    BenchClient defaults;
};

/* -c: the number of clients, which the limit on open files must allow a socket each. */
int client_count(const char *arg)
{
    int nclients = atoi(arg);
    if (nclients <= 0 || nclients > MAX_CLIENTS) {
        fprintf(stderr, "invalid number of clients: %d\n", nclients);
        exit(1);
    }
    rlimit rlim;
    // Every client holds one socket for the whole run, so the limit is checked before the first
    // connection. Ten clients are refused at a limit of 12 and pass this test at 13.
    if (getrlimit(RLIMIT_NOFILE, &rlim) == -1) {
        fprintf(stderr, "getrlimit failed: %s\n", strerror(errno));
        exit(1);
    }
    /* The clients' sockets and the three standard streams. */
    if (rlim.rlim_cur <= rlim_t(nclients + 2)) {
        fprintf(stderr, "You need at least %d open files but you are only allowed to use %ld.\n", nclients + 3,
                long(rlim.rlim_cur));
        fprintf(stderr, "Use limit/ulimit to increase the limit before using qxbench.\n");
        exit(1);
    }
    return nclients;
}

/* -D NAME=VALUE: a variable every client starts with. */
void define_variable(const char *arg, BenchClient &defaults)
{
    const char *eq = strchr(arg, '=');
    // The first equals sign separates name and value, so a=b=c gives a the value b=c. An empty
    // name or an empty value is refused.
    if (eq == nullptr || eq == arg || eq[1] == '\0') {
        fprintf(stderr, "invalid variable definition: %s\n", arg);
        exit(1);
    }
    if (!putVariable(&defaults, "option", std::string(arg, size_t(eq - arg)), eq + 1))
        exit(1);
}

/* -M: the protocol by its name; the scripts are parsed for it, so it must come before any -f. */
QueryMode query_mode(const char *arg)
{
    if (num_files > 0) {
        fprintf(stderr, "query mode (-M) should be specifiled before transaction scripts (-f)\n");
        exit(1);
    }
    int m = 0;
    // The search must stop at NUM_QUERYMODE, because that is also the number of names in
    // QUERYMODE.
    while (m < NUM_QUERYMODE && strcmp(arg, QUERYMODE[m]) != 0)
        m++;
    if (m >= NUM_QUERYMODE) {
        fprintf(stderr, "invalid query mode (-M): %s\n", arg);
        exit(1);
    }
    return QueryMode(m);
}

/* The connection settings from the environment, which the options then override. */
void read_environment()
{
    // The pointer itself is kept and no copy is made. An empty variable counts as not set.
    if (const char *env = getenv("QXHOST"); env != nullptr && *env != '\0')
        qxhost = env;
    if (const char *env = getenv("QXPORT"); env != nullptr && *env != '\0')
        qxport = env;
    if (const char *env = getenv("QXUSER"); env != nullptr && *env != '\0')
        login = env;
}

/* A titled group of the help (untitled: it goes on the group before), its help starting at column. */
struct HelpGroup {
    const char *title;
    int column;
    std::vector<fe_options::Option> options;
};

/*
 * The options in the help's groups and order. -s is shown in two groups;
 * -V and -? are answered before parsing, as the first argument only.
 */
std::vector<HelpGroup> option_table(RunOptions &opts)
{
    // These three build the action of an option. The captured references lead to the setting
    // itself and not to the helper's parameter, so an action still works after the helper has
    // returned, as long as the RunOptions object behind it exists.
    auto set = [](bool &flag) { return [&flag](const char *) { flag = true; }; };
    auto keep = [](const char *&text) { return [&text](const char *arg) { text = arg; }; };
    auto script_type = [&opts](int type) { return [&opts, type](const char *) { opts.ttype = type; }; };
    return {
        {"Initialization options:",
         15,
         {{nullptr, 'i', nullptr, "invokes initialization mode", set(opts.is_init_mode)},
          {nullptr, 'F', "NUM", "fill factor",
           [](const char *arg) {
               fillfactor = atoi(arg);
               if (fillfactor < 10 || fillfactor > 100) {
                   fprintf(stderr, "invalid fillfactor: %d\n", fillfactor);
                   exit(1);
               }
           }},
          {nullptr, 's', "NUM", "scaling factor",
           [&opts](const char *arg) {
               opts.scale_given = true;
               scale = positive_number(arg, "scaling factor");
           }},
          {"index-tablespace", 0, "TABLESPACE", "create indexes in the specified tablespace", keep(index_tablespace)},
          {"tablespace", 0, "TABLESPACE", "create tables in the specified tablespace", keep(tablespace)},
          {"unlogged-tables", 0, nullptr, "create tables as unlogged tables", set(unlogged_tables)}}},
        {"Benchmarking options:",
         15,
         {{nullptr, 'c', "NUM", "number of concurrent database clients (default: 1)",
           [&opts](const char *arg) { opts.nclients = client_count(arg); }},
          {nullptr, 'C', nullptr, "establish new connection for each transaction", set(is_connect)},
          {nullptr, 'D', "VARNAME=VALUE", "define variable for use by custom script",
           [&opts](const char *arg) { define_variable(arg, opts.defaults); }},
          {nullptr, 'f', "FILENAME", "read transaction script from FILENAME",
           [&opts](const char *arg) {
               // -f, -N and -S all set ttype, so the last one on the command line decides. If that
               // is not -f, main throws away the scripts read so far.
               opts.ttype = 3;
               if (!process_file(arg))
                   exit(1);
           }},
          {nullptr, 'j', "NUM", "number of threads (default: 1)",
           [&opts](const char *arg) { opts.nthreads = positive_number(arg, "number of threads"); }},
          {nullptr, 'l', nullptr, "write transaction times to log file", set(use_log)},
          {nullptr, 'M', "simple|extended|prepared", "protocol for submitting queries to server (default: simple)",
           [](const char *arg) { querymode = query_mode(arg); }},
          {nullptr, 'n', nullptr, "do not run VACUUM before tests", set(opts.is_no_vacuum)},
          {nullptr, 'N', nullptr, "do not update tables \"qxbench_tellers\" and \"qxbench_branches\"",
           script_type(2)},
          {nullptr, 'r', nullptr, "report average latency per command", set(is_latencies)},
          {nullptr, 's', "NUM", "report this scale factor in output", nullptr},
          {nullptr, 'S', nullptr, "perform SELECT-only transactions", script_type(1)},
          {nullptr, 't', "NUM", "number of transactions each client runs (default: 10)",
           [](const char *arg) {
               not_both(duration);
               nxacts = positive_number(arg, "number of transactions");
           }},
          {nullptr, 'T', "NUM", "duration of benchmark test in seconds",
           [](const char *arg) {
               not_both(nxacts);
               duration = positive_number(arg, "duration");
           }},
          {nullptr, 'v', nullptr, "vacuum all four standard tables before tests", set(opts.do_vacuum_accounts)}}},
        {"Common options:",
         15,
         {{nullptr, 'd', nullptr, "print debugging output", [](const char *) { debug++; }},
          {nullptr, 'h', "HOSTNAME", "database server host or socket directory", keep(qxhost)},
          {nullptr, 'p', "PORT", "database server port number", keep(qxport)},
          {nullptr, 'U', "USERNAME", "connect as specified database user", keep(login)}}},
        {nullptr,
         17,
         {{"version", 'V', nullptr, "output version information, then exit", nullptr},
          {"help", '?', nullptr, "show this help, then exit", nullptr}}},
    };
}

void usage()
{
    printf("%s is a benchmarking tool for Corvex.\n\nUsage:\n  %s [OPTION]... [DBNAME]\n", progname, progname);
    // The table needs an object for its actions to refer to, even when only the help texts are
    // read from it.
    RunOptions unused; /* for the help alone; no action runs */
    for (const HelpGroup &group : option_table(unused)) {
        if (group.title != nullptr)
            printf("\n%s\n", group.title);
        for (const fe_options::Option &o : group.options)
            fputs(fe_options::help_line(o, {group.column, true}).c_str(), stdout);
    }
    printf("\nReport bugs to the Corvex developers.\n");
}

/* Parses the options by the table, each checked as it comes; an unknown one ends the program. */
void parse_command_line(int argc, char **argv, RunOptions &opts)
{
    const std::vector<HelpGroup> groups = option_table(opts);
    fe_options::parse_options(argc, argv, fe_options::options_of(groups), progname);
}

/* The database: the operand, else QXDATABASE, else the user's name. */
const char *database_name(int argc, char **argv)
{
    // optind has its meaning only after the options are parsed, and login may come from -U, so
    // this must be called after parse_command_line.
    if (argc > optind)
        return argv[optind];
    if (const char *env = getenv("QXDATABASE"); env != nullptr && *env != '\0')
        return env;
    if (login != nullptr && *login != '\0')
        return login;
    return "";
}

/* The clients, each starting with the -D variables. */
std::vector<BenchClient> make_clients(const RunOptions &opts)
{
    // Made at its full size at once; make_threads later takes pointers to its elements.
    std::vector<BenchClient> state(static_cast<size_t>(opts.nclients));
    for (int i = 0; i < opts.nclients; i++) {
        state[size_t(i)].id = i;
        for (const ScriptVariable &v : opts.defaults.variables)
            if (!putVariable(&state[size_t(i)], "startup", v.name, v.value))
                exit(1);
    }
    return state;
}

/*
 * Before the run, on one connection: the scale from the branches (for the
 * built-in scripts) as every client's "scale" unless -D set it, and the
 * vacuum of the tables unless -n.
 */
void prepare_database(const RunOptions &opts, std::vector<BenchClient> &state)
{
    ZQconn *con = doConnect();
    if (con == nullptr)
        exit(1);

    // The built-in scripts draw from the rows that exist, so the scale comes from the table and -s
    // is ignored. Own scripts keep the scale given with -s, or 1.
    if (opts.ttype != 3) {
        ZQresult *res = ZQexec(con, "select count(*) from qxbench_branches");
        if (ZQresultStatus(res) != ZQRES_TUPLES_OK || ZQntuples(res) == 0) {
            fprintf(stderr, "%s", ZQerrorMessage(con));
            exit(1);
        }
        scale = atoi(ZQgetvalue(res, 0, 0));
        if (scale < 0) {
            fprintf(stderr, "count(*) from qxbench_branches invalid (%d)\n", scale);
            exit(1);
        }
        ZQclear(res);
        if (opts.scale_given)
            fprintf(stderr, "Scale option ignored, using qxbench_branches table count = %d\n", scale);
    }

    // The clients all start from the same -D definitions, so looking at the first one answers for
    // the rest.
    if (getVariable(&state[0], "scale") == nullptr) {
        for (BenchClient &st : state)
            if (!putVariable(&st, "startup", "scale", std::to_string(scale)))
                exit(1);
    }

    // The history table is emptied here, so with -n rows of earlier runs stay. -v has an effect
    // only when -n is absent.
    if (!opts.is_no_vacuum) {
        fprintf(stderr, "starting vacuum...");
        executeStatement(con, "vacuum qxbench_branches");
        executeStatement(con, "vacuum qxbench_tellers");
        executeStatement(con, "truncate qxbench_history");
        fprintf(stderr, "end.\n");
        if (opts.do_vacuum_accounts) {
            fprintf(stderr, "starting vacuum qxbench_accounts...");
            executeStatement(con, "vacuum analyze qxbench_accounts");
            fprintf(stderr, "end.\n");
        }
    }
    ZQfinish(con);
}

/* The threads, each with an equal share of the clients and its own random state. */
std::vector<BenchThread> make_threads(const RunOptions &opts, std::vector<BenchClient> &state)
{
    std::vector<BenchThread> threads(static_cast<size_t>(opts.nthreads));
    // main has checked that this divides without a remainder, or some clients would belong to no
    // thread. With 8 clients and 4 threads, thread 2 drives clients 4 and 5.
    int per_thread = opts.nclients / opts.nthreads;
    for (int i = 0; i < opts.nthreads; i++) {
        BenchThread &t = threads[size_t(i)];
        t.tid = i;
        t.state = &state[size_t(per_thread * i)];
        t.nstate = per_thread;
        // Drawn from the shared generator, which main seeds first. Each thread then goes on from
        // its own state and shares nothing.
        for (unsigned short &w : t.random_state)
            w = static_cast<unsigned short>(qx_lrand48() & 0xFFFF);
        if (is_latencies) {
            // Covers each command number given out so far, so the scripts must all be parsed
            // before this runs.
            t.exec_elapsed.assign(size_t(num_commands), 0);
            t.exec_count.assign(size_t(num_commands), 0);
        }
    }
    return threads;
}

/* Runs every thread, the first on this one, and adds up their transactions and connection time. */
void run_threads(std::vector<BenchThread> &threads, int &total_xacts, int64_t &conn_total)
{
    // From here on doConnect no longer asks for a password, because several threads may be
    // connecting at once.
    threads_started = true;
    std::vector<std::thread> handles;
    // Sized before the first thread starts. Each thread writes only its own element and the vector
    // never grows, so no lock is needed; the joins below come before the results are read.
    std::vector<ThreadResult *> results(threads.size(), nullptr);
    for (size_t i = 1; i < threads.size(); i++) {
        BenchThread *t = &threads[i];
        // Set before the thread exists, since threadRun reads it to compute the connection time.
        t->start_time = now_usec();
        try {
            handles.emplace_back([t, &results] { results[size_t(t->tid)] = threadRun(t); });
        } catch (const std::system_error &e) {
            fprintf(stderr, "cannot create thread: %s\n", e.what());
            exit(1);
        }
    }
    threads[0].start_time = now_usec();
    results[0] = threadRun(&threads[0]);
    for (std::thread &h : handles)
        h.join();

    total_xacts = 0;
    conn_total = 0;
    for (ThreadResult *r : results) {
        total_xacts += r->xacts;
        conn_total += r->conn_time;
        delete r;
    }
}

} // namespace

int main(int argc, char **argv)
{
    std::set_new_handler(out_of_memory);
    // Comes first because usage, and option parsing after it, take the name from here.
    progname = get_progname(argv[0]);
    /* --help and --version, answered only as the first argument, before anything else. */
    fe_options::answer_help_or_version(argc, argv, usage, fe_options::version_line("qxbench"));

    RunOptions opts;
    read_environment();
    parse_command_line(argc, argv, opts);
    dbName = database_name(argc, argv);

    if (opts.is_init_mode) {
        init();
        exit(0);
    }

    // The default of 10 applies only when neither -t nor -T was given; otherwise a run with a
    // duration would also have a count.
    if (nxacts <= 0 && duration <= 0)
        nxacts = 10;
    if (opts.nclients % opts.nthreads != 0) {
        fprintf(stderr, "number of clients (%d) must be a multiple of number of threads (%d)\n", opts.nclients,
                opts.nthreads);
        exit(1);
    }

    main_pid = int(getpid());
    std::vector<BenchClient> state = make_clients(opts);
    if (debug) {
        if (duration <= 0)
            printf("qxhost: %s qxport: %s nclients: %d nxacts: %d dbName: %s\n", qxhost, qxport, opts.nclients,
                   nxacts, dbName);
        else
            printf("qxhost: %s qxport: %s nclients: %d duration: %d dbName: %s\n", qxhost, qxport, opts.nclients,
                   duration, dbName);
    }
    prepare_database(opts, state);

    qx_srand48(long(uint32_t(now_usec())));
    if (opts.ttype != 3) {
        static const char *const builtin[] = {tpc_b, select_only, simple_update};
        Script script = process_builtin(builtin[opts.ttype]);
        // Drops scripts that came from -f before a later -S or -N, so clients draw from the
        // built-in one alone.
        sql_files.clear();
        add_script(std::move(script));
    }
    // Has to follow the seeding and the parsing of the built-in script, since it draws the random
    // states and sizes the counters by the number of commands.
    std::vector<BenchThread> threads = make_threads(opts, state);

    // Taken after the vacuum, so preparing the database does not count. The time does include
    // starting the threads and connecting, which is why the report gives two rates.
    int64_t start_time = now_usec();
    if (duration > 0)
        setalarm(duration);
    int total_xacts;
    int64_t conn_total;
    run_threads(threads, total_xacts, conn_total);
    disconnect_all(state.data(), opts.nclients);
    int64_t total_time = now_usec() - start_time;
    printResults(opts.ttype, total_xacts, opts.nclients, threads, total_time, conn_total);
    return 0;
}
