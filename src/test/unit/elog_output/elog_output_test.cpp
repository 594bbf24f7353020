// Log output and client messages: the line prefix, the plain server-log
// text, CSV records, syslog pieces, collector-pipe chunks, the client
// message layouts of both protocols, and the -r output file.
#include "corvex.h"

#include "libzq/libzq-be.h"
#include "libzq/libzq.h"
#include "libzq/zqformat.h"
#include "mb/qx_wchar.h"
#include "miscadmin.h"
#include "qxmaster/syslogger.h"
#include "qxtime.h"
#include "storage/proc.h"
#include "support/raw_protocol.h"
#include "support/scratch_dir.h"
#include "tcop/dest.h"
#include "test_support.h"
#include "utils/elog_internal.h"
#include "utils/guc.h"
#include "utils/log_params.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include <string>
#include <vector>

// syslog is intercepted for the whole test program, so that the pieces
// write_syslog sends can be inspected.
namespace {
std::vector<std::string> syslog_lines;
std::string syslog_opened_ident;
}  // namespace

extern "C" {
// C linkage and the library's own name make the linker bind the server code's calls to this
// definition instead of libc's. Only the identity is kept; the option and facility arguments are
// dropped, so tests cannot check them.
void openlog(const char *ident, int, int)
{
    syslog_opened_ident = ident != nullptr ? ident : "";
}
void closelog()
{
}
// Expands the format as the real function would, so the tests see the finished line. The buffer
// holds 2048 bytes; the pieces tested carry at most 900 bytes of text plus a short number, so they
// arrive uncut.
void syslog(int, const char *fmt, ...)
{
    char buf[2048];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof(buf), fmt, ap);
    va_end(ap);
    syslog_lines.emplace_back(buf);
}
}

namespace {

// Sends standard error into a file for the lifetime of the object.
class StderrCapture {
  public:
    // Works on the file descriptor, not on the stdio stream, so output written directly to
    // descriptor 2 is caught as well. The flush comes first so that text already buffered goes to
    // the old destination and not into the capture.
    StderrCapture()
    {
        fflush(stderr);
        std::string name_buf = scratch_template("elog_output_XXXXXX");
        char *name = name_buf.data();
        fd_ = mkstemp(name);
        // The name is removed at once; the open descriptor keeps the file alive, and nothing is
        // left on disk if the test stops early.
        unlink(name);
        saved_ = dup(STDERR_FILENO);
        dup2(fd_, STDERR_FILENO);
    }
    ~StderrCapture() { restore(); }
    // Ends the capture and returns what was written. Standard error is put back before reading, so
    // the failure text of an EXPECT around this call reaches the real stream. Nothing written
    // after the first call is captured.
    std::string text()
    {
        restore();
        std::string out;
        char buf[8192];
        ssize_t n;
        // The descriptor made by dup2 shares its file offset with fd_, so after the writes fd_
        // stands at the end of the file. Without this rewind the first read would return nothing.
        lseek(fd_, 0, SEEK_SET);
        while ((n = read(fd_, buf, sizeof(buf))) > 0)
            out.append(buf, n);
        return out;
    }

  private:
    void restore()
    {
        // saved_ is set to -1 once it has been used, which makes a second call harmless: text()
        // restores, and the destructor then finds nothing to do.
        if (saved_ >= 0) {
            fflush(stderr);
            dup2(saved_, STDERR_FILENO);
            close(saved_);
            saved_ = -1;
        }
    }
    int fd_ = -1;
    int saved_ = -1;
};

// Sets the logging parameters of one test and puts them back afterwards.
struct LogSettings {
    // Member initialisers run before the constructor body, so these hold the values from before
    // the new prefix and DestNone are set. Only pointers are saved, not the strings behind them; a
    // string freed during the test must not be put back.
    char *prefix = Log_line_prefix;
    int dest = Log_destination;
    int verbosity = Log_error_verbosity;
    int min_stmt = log_min_error_statement;
    char *appname = application_name;
    ClientPort *port = MyProcPort;
    const char *query = debug_query_string;
    CommandDest where = whereToSendOutput;
    ProtocolVersion proto = FrontendProtocol;
    bool redirected = redirection_done;
    LogSettings(const char *new_prefix = "")
    {
        Log_line_prefix = const_cast<char *>(new_prefix);
        whereToSendOutput = DestNone;
    }
    // Runs when the test leaves its scope, also after a failed ASSERT returns early. That matters
    // because the port and prefix pointers often refer to local variables of the test, which would
    // otherwise stay reachable through the globals.
    ~LogSettings()
    {
        Log_line_prefix = prefix;
        Log_destination = dest;
        Log_error_verbosity = verbosity;
        log_min_error_statement = min_stmt;
        application_name = appname;
        MyProcPort = port;
        debug_query_string = query;
        whereToSendOutput = where;
        FrontendProtocol = proto;
        redirection_done = redirected;
    }
};

// Zeroing leaves the optional texts null and the positions 0, which the reporting code takes as
// absent, so a test sets only the parts it wants to see. The code follows the level: ERROR and
// above get the internal error state, while a NOTICE gets the success state, shown as 00000.
ErrorData make_report(int level, const char *message)
{
    ErrorData edata;
    memset(&edata, 0, sizeof(edata));
    edata.level = level;
    edata.message = const_cast<char *>(message);
    edata.sqlstate = level >= ERROR ? ERRCODE_INTERNAL_ERROR : ERRCODE_SUCCESSFUL_COMPLETION;
    return edata;
}

// The text is copied into a std::string before the scratch context goes away. Each call also
// advances the line counter behind %l, even when the result is thrown away.
std::string prefix_of(ErrorData *edata)
{
    ScratchContext scratch;
    StringInfoData buf;
    initStringInfo(&buf);
    log_line_prefix(&buf, edata);
    return std::string(buf.data, buf.len);
}

// Writable arrays, because the port's fields take char pointers. They live as long as the program,
// so the port that session_port returns by value can point at them.
char user_name[] = "alice";
char db_name[] = "shop";
char host_name[] = "10.0.0.7";
char port_text[] = "50432";

ClientPort session_port()
{
    ClientPort port{};
    port.protocol_version = QX_PROTOCOL_LATEST;
    port.database = db_name;
    port.user = user_name;
    port.remote_host_text = host_name;
    port.remote_port_text = port_text;
    return port;
}

TEST(LinePrefix, ApplicationNameCannotStartANewLogLine)
{
    // The name is the client's: set through the parameter, a line break or
    // other control character in it is replaced before it reaches the log.
    InitializeGUCOptions();
    // Must follow InitializeGUCOptions, so that the saved values are those the parameter system
    // has set up and not the ones from before it.
    LogSettings settings("%a|");
    ASSERT_TRUE(catch_error([] {
                    set_config_option("application_name", "app\nLOG:  forged\r\x01", QXC_USER,
                                      GUC_SOURCE_CLIENT, GUC_APPLY_SET, true, 0);
                }) == std::nullopt);
    ClientPort port = session_port();
    // %a prints nothing without a session, so a port is needed before the name can be seen at all.
    MyProcPort = &port;
    ErrorData edata = make_report(LOG, "x");
    // Each control byte becomes one question mark: the line feed after "app", then the carriage
    // return and the byte 0x01 at the end. The blanks and the colon stay.
    EXPECT_EQ(prefix_of(&edata), "app?LOG:  forged??|");
    // The edges of the printable range are kept.
    set_config_option("application_name", " ~", QXC_USER, GUC_SOURCE_CLIENT, GUC_APPLY_SET, true, 0);
    EXPECT_EQ(prefix_of(&edata), " ~|");
    // These two bytes lie just outside the printable range on either side: 0x1f is one below the
    // blank and 0x7f is one above the tilde.
    set_config_option("application_name", "\x1f\x7f", QXC_USER, GUC_SOURCE_CLIENT, GUC_APPLY_SET, true, 0);
    EXPECT_EQ(prefix_of(&edata), "??|");
    // The string saved at the start went with the first change: the name is
    // emptied through the parameter, and its own string is the one kept.
    set_config_option("application_name", "", QXC_USER, GUC_SOURCE_CLIENT, GUC_APPLY_SET, true, 0);
    settings.appname = application_name;
}

TEST(LinePrefix, SessionOnlyPartIsEmptyWithoutConnection)
{
    LogSettings settings("%q%u %d ");
    ErrorData edata = make_report(LOG, "x");
    MyProcPort = nullptr;
    // %q ends the prefix when there is no session, so even the literal blanks after it are left
    // out. With a port, %q itself prints nothing and the rest follows.
    EXPECT_EQ(prefix_of(&edata), "");

    ClientPort port = session_port();
    MyProcPort = &port;
    EXPECT_EQ(prefix_of(&edata), "alice shop ");
}

TEST(LinePrefix, EscapesTable)
{
    LogSettings settings;
    ErrorData edata = make_report(ERROR, "x");
    edata.sqlstate = ERRCODE_UNDEFINED_TABLE;
    ClientPort port = session_port();
    char empty[] = "";
    // Each row gives a prefix, whether a session exists, and the expected text. An unknown escape
    // vanishes together with its letter, so "a%zb" gives "ab", and a lone percent sign at the end
    // is dropped. Session escapes are empty without a port, but with one an empty application name
    // shows as [unknown].
    struct Case {
        const char *prefix;
        bool session;
        std::string expected;
    } cases[] = {
        {"[%p]", false, "[" + std::to_string(MyProcPid) + "]"},
        {"%e|", false, "42P01|"},
        {"100%%", false, "100%"},
        {"a%zb", false, "ab"},
        {"end%", false, "end"},
        {"%u%d%a%h%r%i", false, ""},
        {"%h %r", true, "10.0.0.7 10.0.0.7(50432)"},
        {"%a", true, "[unknown]"},
        {"%x", false, "0"},
        {"%v", false, ""},
        {"<%q>", true, "<>"},
        {"%q<%p>", false, ""},
    };
    for (const Case &c : cases) {
        Log_line_prefix = const_cast<char *>(c.prefix);
        // Set again for each row together with the port, so that no row depends on the one before
        // it.
        application_name = empty;
        MyProcPort = c.session ? &port : nullptr;
        EXPECT_EQ(prefix_of(&edata), c.expected) << c.prefix;
    }

    // The virtual transaction identifier needs a slot with a backend identifier.
    QXPROC slot{};
    slot.backendNumber = 3;
    slot.localXid = 17;
    // LogSettings does not save MyProc, so the test resets it by hand below, before the local slot
    // goes out of scope.
    MyProc = &slot;
    Log_line_prefix = const_cast<char *>("[%v]");
    EXPECT_EQ(prefix_of(&edata), "[3/17]");
    // Without a valid backend identifier the whole value is left out, slash included, although
    // localXid is still 17.
    slot.backendNumber = InvalidBackendId;
    EXPECT_EQ(prefix_of(&edata), "[]");
    MyProc = nullptr;

    // Without a port text the host stands alone; unknown names show as such.
    port.remote_port_text = empty;
    port.user = nullptr;
    MyProcPort = &port;
    Log_line_prefix = const_cast<char *>("%r %u");
    EXPECT_EQ(prefix_of(&edata), "10.0.0.7 [unknown]");

    // Names from the client cannot start a line of their own in the log.
    char forged_user[] = "bob\nLOG:  forged";
    char forged_db[] = "db\n";
    char forged_host[] = "h\nx";
    char forged_port[] = "1\n2";
    port.user = forged_user;
    port.database = forged_db;
    port.remote_host_text = forged_host;
    port.remote_port_text = forged_port;
    Log_line_prefix = const_cast<char *>("%u|%d|%h|%r");
    EXPECT_EQ(prefix_of(&edata), "bob\n\tLOG:  forged|db\n\t|h\n\tx|h\n\tx(1\n\t2)");
}

TEST(LinePrefix, SessionIdAndTimes)
{
    LogSettings settings("%c");
    ErrorData edata = make_report(LOG, "x");
    int64 saved_start = MyStartTime;
    // The session identifier is the start time and the process id, both in hexadecimal and joined
    // by a dot. 0x5f5e100 is 100000000, the same moment that %s prints below.
    MyStartTime = 0x5f5e100;
    char expected[64];
    snprintf(expected, sizeof(expected), "5f5e100.%x", (unsigned) MyProcPid);
    EXPECT_EQ(prefix_of(&edata), expected);

    // 1970-01-01 plus 100000000 seconds is 1973-03-03 09:46:40 UTC.
    MyStartTime = 100000000;
    // A new pid makes the start time be formatted afresh.
    int saved_pid = MyProcPid;
    MyProcPid = saved_pid + 1;
    Log_line_prefix = const_cast<char *>("%s");
    EXPECT_EQ(prefix_of(&edata), "1973-03-03 09:46:40 GMT");

    // Times are shown in the log's time zone.
    qx_tz *saved_zone = log_timezone;
    // "EST5" is a zone five hours behind UTC without daylight saving, so 09:46:40 becomes
    // 04:46:40.
    log_timezone = qx_tzset("EST5");
    ASSERT_NE(log_timezone, nullptr);
    // A third process id, different from the two used before, since the formatted start time is
    // kept until the id changes. With the old id the GMT text would come back.
    MyProcPid = saved_pid + 2;
    EXPECT_EQ(prefix_of(&edata), "1973-03-03 04:46:40 EST");
    log_timezone = saved_zone;
    // The real id goes back before the remaining checks, and the zone was restored just above, so
    // %m and %t are expected in GMT again.
    MyProcPid = saved_pid;

    Log_line_prefix = const_cast<char *>("%m");
    std::string m = prefix_of(&edata);
    // "YYYY-MM-DD HH:MM:SS.mmm GMT"
    ASSERT_EQ(m.size(), 27u) << m;
    EXPECT_EQ(m[19], '.');
    EXPECT_TRUE(isdigit((unsigned char) m[20]) && isdigit((unsigned char) m[22]));
    EXPECT_EQ(m.substr(23), " GMT");

    Log_line_prefix = const_cast<char *>("%t");
    std::string t = prefix_of(&edata);
    EXPECT_EQ(t.size(), 23u) << t;
    EXPECT_EQ(t.substr(19), " GMT");
    MyStartTime = saved_start;
}

TEST(LinePrefix, LineCounterAdvancesAndRestartsInForkedChild)
{
    LogSettings settings("%l");
    ErrorData edata = make_report(LOG, "x");
    // The counter is shared by the whole process, so its value depends on the tests that ran
    // earlier; only the difference from this first reading can be checked.
    long first = std::stol(prefix_of(&edata));
    // The count advances even for prefixes that print nothing.
    Log_line_prefix = const_cast<char *>("");
    prefix_of(&edata);
    Log_line_prefix = const_cast<char *>("%l");
    // Two more calls were made since the first reading: one with the empty prefix and this one.
    EXPECT_EQ(std::stol(prefix_of(&edata)), first + 2);

    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The counter restarts when it sees a new process id. fork does not change the variable
        // MyProcPid, so the child has to set it itself, and its two prefixes then read 1 and 2.
        MyProcPid = getpid();
        std::string p1 = prefix_of(&edata);
        std::string p2 = prefix_of(&edata);
        std::string both = p1 + "," + p2;
        ssize_t rc = write(fds[1], both.data(), both.size());
        // _exit skips the exit handlers and stdio buffers inherited from the parent, so the child
        // neither runs the rest of the test program nor prints buffered output twice.
        _exit(rc < 0);
    }
    // With the parent's write end closed, the read below returns 0 if the child dies without
    // writing, instead of waiting for ever.
    close(fds[1]);
    char buf[64] = {0};
    ssize_t n = read(fds[0], buf, sizeof(buf) - 1);
    close(fds[0]);
    int status;
    waitpid(child, &status, 0);
    ASSERT_GT(n, 0);
    EXPECT_STREQ(buf, "1,2");
}

// One report is sent four times, with fields switched on and off between the calls, so each block
// depends on the changes made before it. Every labelled part gets its own prefix, while line
// breaks inside a part are continued with a tab.
TEST(ServerLog, PlainTextLayoutByVerbosity)
{
    LogSettings settings("<%e> ");
    Log_destination = LOG_DESTINATION_STDERR;
    ErrorData edata = make_report(ERROR, "relation \"t\" does not exist\nsecond line");
    edata.sqlstate = ERRCODE_UNDEFINED_TABLE;
    edata.detail = const_cast<char *>("client detail");
    // Both details are set to show the choice between them: the log prefers detail_log. Once that
    // is null, the third block falls back to the client's detail.
    edata.detail_log = const_cast<char *>("log detail");
    edata.hint = const_cast<char *>("a hint");
    edata.internal_query = const_cast<char *>("SELECT 1");
    edata.context = const_cast<char *>("ctx one\nctx two");
    edata.cursor_pos = 15;
    edata.file = "parse.cpp";
    edata.line = 42;
    edata.function = "parserOpenTable";
    debug_query_string = "SELECT * FROM t";
    log_min_error_statement = ERROR;

    Log_error_verbosity = QXERROR_DEFAULT;
    {
        StderrCapture cap;
        send_message_to_server_log(&edata);
        EXPECT_EQ(cap.text(),
                  "<42P01> ERROR:  relation \"t\" does not exist\n\tsecond line at character 15\n"
                  "<42P01> DETAIL:  log detail\n"
                  "<42P01> HINT:  a hint\n"
                  "<42P01> QUERY:  SELECT 1\n"
                  "<42P01> CONTEXT:  ctx one\n\tctx two\n"
                  "<42P01> STATEMENT:  SELECT * FROM t\n");
    }

    Log_error_verbosity = QXERROR_TERSE;
    // Together with the terse setting this leaves only the message line. The position stays,
    // because it belongs to that line.
    edata.hide_statement = true;
    {
        StderrCapture cap;
        send_message_to_server_log(&edata);
        EXPECT_EQ(cap.text(),
                  "<42P01> ERROR:  relation \"t\" does not exist\n\tsecond line at character 15\n");
    }

    Log_error_verbosity = QXERROR_VERBOSE;
    edata.hide_statement = false;
    edata.detail_log = nullptr;
    edata.hint = edata.internal_query = edata.context = nullptr;
    // With no cursor position the internal one is used instead, so the message ends in "at
    // character 3". Verbose output also puts the error code before the message and adds the source
    // location.
    edata.cursor_pos = 0;
    edata.internal_pos = 3;
    debug_query_string = nullptr;
    {
        StderrCapture cap;
        send_message_to_server_log(&edata);
        EXPECT_EQ(cap.text(),
                  "<42P01> ERROR:  42P01: relation \"t\" does not exist\n\tsecond line at character 3\n"
                  "<42P01> DETAIL:  client detail\n"
                  "<42P01> LOCATION:  parserOpenTable, parse.cpp:42\n");
    }

    // Without a function name the location shrinks to file and line, and a null message is
    // replaced by a fixed text. With both positions 0, no "at character" is added.
    edata.function = nullptr;
    edata.message = nullptr;
    edata.detail = nullptr;
    edata.internal_pos = 0;
    {
        StderrCapture cap;
        send_message_to_server_log(&edata);
        EXPECT_EQ(cap.text(), "<42P01> ERROR:  42P01: missing error text\n"
                              "<42P01> LOCATION:  parse.cpp:42\n");
    }
}

TEST(ServerLog, StatementOnlyAtLogMinErrorStatement)
{
    LogSettings settings;
    Log_destination = LOG_DESTINATION_STDERR;
    ErrorData edata = make_report(WARNING, "careful");
    debug_query_string = "SELECT 2";
    // WARNING ranks below ERROR, so the statement is left out although debug_query_string is set.
    log_min_error_statement = ERROR;
    StderrCapture cap;
    send_message_to_server_log(&edata);
    EXPECT_EQ(cap.text(), "WARNING:  careful\n");
}

// One chunk read back from the pipe format.
struct Chunk {
    uint16 len;
    int32 pid;
    char flag;
    std::string payload;
};

// Walks the pipe format: two zero bytes, a two-byte length, a four-byte process id, one flag byte,
// then the payload. The header is 9 bytes, the gap between the chunk size 4096 and the payload
// limit 4087.
std::vector<Chunk> parse_chunks(const std::string &bytes)
{
    std::vector<Chunk> chunks;
    size_t pos = 0;
    while (pos + PIPE_HEADER_SIZE <= bytes.size()) {
        Chunk c;
        EXPECT_EQ(bytes[pos], '\0');
        EXPECT_EQ(bytes[pos + 1], '\0');
        // Length and id are copied with memcpy because they can lie at any alignment in the
        // string. They are in the machine's own byte order, as the pipe never leaves the host.
        memcpy(&c.len, bytes.data() + pos + 2, 2);
        memcpy(&c.pid, bytes.data() + pos + 4, 4);
        c.flag = bytes[pos + 8];
        c.payload = bytes.substr(pos + PIPE_HEADER_SIZE, c.len);
        pos += PIPE_HEADER_SIZE + c.len;
        chunks.push_back(c);
    }
    // Catches both a leftover tail shorter than a header and a length that runs past the end,
    // since substr would silently cut the payload short.
    EXPECT_EQ(pos, bytes.size());
    return chunks;
}

// The destination decides the case of the flags: with 1 the tests see t and f, with 8 they see T
// and F. The capital or small t marks the last chunk of a message.
std::string chunks_of(const std::string &data, int dest)
{
    StderrCapture cap;
    write_pipe_chunks(data.data(), (int) data.size(), dest);
    return cap.text();
}

TEST(PipeChunks, SplitAtThePayloadLimitAndReassemble)
{
    // A chunk is one atomic write: never more than PIPE_BUF bytes.
    ASSERT_EQ(PIPE_CHUNK_SIZE, 4096);
    ASSERT_EQ(PIPE_MAX_PAYLOAD, 4087);

    // Exactly the limit must still fit in one chunk, already marked as the last. One byte more
    // gives two: 4087 bytes marked f, then 1 byte marked t.
    std::vector<Chunk> one = parse_chunks(chunks_of(std::string(4087, 'a'), 1));
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].flag, 't');
    EXPECT_EQ(one[0].len, 4087);
    EXPECT_EQ(one[0].pid, MyProcPid);

    std::vector<Chunk> two = parse_chunks(chunks_of(std::string(4088, 'b'), 1));
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0].flag, 'f');
    EXPECT_EQ(two[0].len, 4087);
    EXPECT_EQ(two[1].flag, 't');
    EXPECT_EQ(two[1].len, 1);

    std::string big;
    // 10000 bytes make two full chunks and one of 1826. The running alphabet shows a wrong order,
    // because 4087 is not a multiple of 26 and so each chunk starts at a different letter.
    for (int i = 0; i < 10000; i++)
        big += (char) ('a' + i % 26);
    std::vector<Chunk> csv = parse_chunks(chunks_of(big, 8));
    ASSERT_EQ(csv.size(), 3u);
    std::string joined;
    for (size_t i = 0; i < csv.size(); i++) {
        EXPECT_EQ(csv[i].flag, i + 1 < csv.size() ? 'F' : 'T');
        EXPECT_LE(PIPE_HEADER_SIZE + csv[i].len, PIPE_BUF);
        joined += csv[i].payload;
    }
    EXPECT_EQ(joined, big);
}

TEST(ServerLog, RedirectedStderrGoesThroughChunks)
{
    LogSettings settings;
    Log_destination = LOG_DESTINATION_STDERR;
    // Tells the log code that a collector reads standard error, so the line is framed in chunks
    // instead of written plainly. The payload still ends in the newline.
    redirection_done = true;
    ErrorData edata = make_report(LOG, "via the pipe");
    std::string bytes;
    {
        StderrCapture cap;
        send_message_to_server_log(&edata);
        bytes = cap.text();
    }
    std::vector<Chunk> chunks = parse_chunks(bytes);
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_EQ(chunks[0].flag, 't');
    EXPECT_EQ(chunks[0].payload, "LOG:  via the pipe\n");
}

// Splits one CSV record into its columns, undoing the quoting.
std::vector<std::string> csv_columns(const std::string &line, std::vector<bool> *quoted)
{
    std::vector<std::string> cols;
    std::string cur;
    bool in_quotes = false, was_quoted = false;
    for (size_t i = 0; i < line.size(); i++) {
        char ch = line[i];
        if (in_quotes) {
            // The doubled quote has to be tested before the closing one. In "say ""hi""" with its
            // outer quotes, the pairs around hi each give one quote character, and only the last
            // single quote ends the column.
            if (ch == '"' && i + 1 < line.size() && line[i + 1] == '"') {
                cur += '"';
                i++;
            } else if (ch == '"') {
                in_quotes = false;
            } else {
                cur += ch;
            }
        } else if (ch == '"') {
            in_quotes = was_quoted = true;
        } else if (ch == ',' || ch == '\n') {
            cols.push_back(cur);
            quoted->push_back(was_quoted);
            cur.clear();
            was_quoted = false;
        } else {
            cur += ch;
        }
    }
    return cols;
}

// Joins the payloads, because a long record may span several chunks. The capital flags checked
// here are how CSV data differs from plain text in the pipe.
std::string csv_record(ErrorData *edata)
{
    std::string bytes;
    {
        StderrCapture cap;
        write_csvlog(edata);
        bytes = cap.text();
    }
    std::string record;
    for (const Chunk &c : parse_chunks(bytes)) {
        EXPECT_TRUE(c.flag == 'F' || c.flag == 'T');
        record += c.payload;
    }
    return record;
}

TEST(CsvLog, TwentyThreeColumnsWithQuotesDoubled)
{
    LogSettings settings;
    Log_error_verbosity = QXERROR_VERBOSE;
    char appname[] = "report \"tool\"";
    application_name = appname;
    // A host name is outside data: a quote in it must not end the column.
    char evil_host[] = "h\",\"x";
    ClientPort port = session_port();
    port.remote_host_text = evil_host;
    MyProcPort = &port;
    debug_query_string = "SELECT \"a\"";
    log_min_error_statement = ERROR;

    ErrorData edata = make_report(ERROR, "say \"hi\"");
    edata.sqlstate = ERRCODE_DIVISION_BY_ZERO;
    edata.detail = const_cast<char *>("d");
    edata.internal_query = const_cast<char *>("iq");
    edata.internal_pos = 4;
    edata.context = const_cast<char *>("c1\nc2");
    edata.cursor_pos = 8;
    edata.file = "f.cpp";
    edata.line = 7;
    edata.function = "fn";

    std::string record = csv_record(&edata);
    ASSERT_FALSE(record.empty());
    EXPECT_EQ(record.back(), '\n');
    std::vector<bool> quoted;
    // Column numbers below count from 0, so cols[22] is the twenty-third and last.
    std::vector<std::string> cols = csv_columns(record, &quoted);
    ASSERT_EQ(cols.size(), 23u) << record;

    EXPECT_EQ(cols[0].size(), 27u);
    EXPECT_EQ(cols[1], "alice");
    EXPECT_EQ(cols[2], "shop");
    EXPECT_EQ(cols[3], std::to_string(MyProcPid));
    EXPECT_EQ(cols[4], "h\",\"x:50432");
    // The host contains a quote, a comma and a quote. Had it not been escaped, the comma would
    // have split the column and the count of 23 would already have failed.
    EXPECT_TRUE(quoted[4]);
    EXPECT_NE(cols[5].find('.'), std::string::npos);
    EXPECT_GT(std::stol(cols[6]), 0);
    EXPECT_TRUE(quoted[7]);
    EXPECT_EQ(cols[9], "");
    EXPECT_EQ(cols[10], "0");
    EXPECT_EQ(cols[11], "ERROR");
    EXPECT_EQ(cols[12], "22012");
    EXPECT_EQ(cols[13], "say \"hi\"");
    // Looks at the raw record as well, so that the doubling is shown without relying on the parser
    // above.
    EXPECT_NE(record.find("\"say \"\"hi\"\"\""), std::string::npos);
    EXPECT_EQ(cols[14], "d");
    EXPECT_EQ(cols[15], "");
    // A missing hint is written as nothing at all, not as a pair of quotes.
    EXPECT_FALSE(quoted[15]);
    EXPECT_EQ(cols[16], "iq");
    EXPECT_EQ(cols[17], "4");
    EXPECT_EQ(cols[18], "c1\nc2");
    EXPECT_EQ(cols[19], "SELECT \"a\"");
    EXPECT_EQ(cols[20], "8");
    EXPECT_EQ(cols[21], "fn, f.cpp:7");
    EXPECT_EQ(cols[22], "report \"tool\"");
}

TEST(CsvLog, NoSessionLeavesSessionColumnsEmpty)
{
    LogSettings settings;
    Log_error_verbosity = QXERROR_DEFAULT;
    MyProcPort = nullptr;
    debug_query_string = "SELECT 1";
    // NOTICE ranks below this level, so the statement and its position stay empty even though a
    // query is set. The location column is empty because the verbosity is not verbose.
    log_min_error_statement = ERROR;
    ErrorData edata = make_report(NOTICE, "started");
    std::vector<bool> quoted;
    std::vector<std::string> cols = csv_columns(csv_record(&edata), &quoted);
    ASSERT_EQ(cols.size(), 23u);
    for (int i : {1, 2, 4, 7, 14, 15, 16, 17, 18, 19, 20, 21})
        EXPECT_EQ(cols[i], "") << "column " << i + 1;
    EXPECT_FALSE(quoted[21]);
    EXPECT_EQ(cols[11], "NOTICE");
}

TEST(Syslog, LongAndMultiLineTextsGoInNumberedPieces)
{
    set_syslog_parameters("corvex_test", LOG_LOCAL3);

    syslog_lines.clear();
    write_syslog(LOG_INFO, std::string(900, 'x').c_str());
    ASSERT_EQ(syslog_lines.size(), 1u);
    EXPECT_EQ(syslog_opened_ident, "corvex_test");
    ASSERT_EQ(syslog_lines[0][0], '[');
    // The sequence number goes on counting across tests, so it is read from the first line rather
    // than assumed. Later numbers follow from it: each message takes one, and all its pieces share
    // it.
    std::string seq = syslog_lines[0].substr(1, syslog_lines[0].find(']') - 1);
    EXPECT_EQ(syslog_lines[0], "[" + seq + "] " + std::string(900, 'x'));
    unsigned long next = std::stoul(seq) + 1;

    syslog_lines.clear();
    // One byte over the limit and no blank to break at, so the cut falls exactly after byte 900
    // and the second piece holds a single letter.
    write_syslog(LOG_INFO, std::string(901, 'y').c_str());
    ASSERT_EQ(syslog_lines.size(), 2u);
    std::string s = std::to_string(next++);
    EXPECT_EQ(syslog_lines[0], "[" + s + "-1] " + std::string(900, 'y'));
    EXPECT_EQ(syslog_lines[1], "[" + s + "-2] y");

    // Byte 901 is not white space: the first piece ends before the last blank.
    syslog_lines.clear();
    // The text is 902 bytes long with its only blank at byte 501. The first piece is therefore 500
    // bytes, and the blank opens the second one, which explains the two spaces after "-2]".
    std::string text = std::string(500, 'a') + " " + std::string(400, 'b') + "c";
    write_syslog(LOG_INFO, text.c_str());
    ASSERT_EQ(syslog_lines.size(), 2u);
    s = std::to_string(next++);
    EXPECT_EQ(syslog_lines[0], "[" + s + "-1] " + std::string(500, 'a'));
    EXPECT_EQ(syslog_lines[1], "[" + s + "-2]  " + std::string(400, 'b') + "c");

    syslog_lines.clear();
    // Short text is still split and numbered when it has a line break. The break itself is in
    // neither piece.
    write_syslog(LOG_INFO, "first line\nsecond line");
    ASSERT_EQ(syslog_lines.size(), 2u);
    s = std::to_string(next++);
    EXPECT_EQ(syslog_lines[0], "[" + s + "-1] first line");
    EXPECT_EQ(syslog_lines[1], "[" + s + "-2] second line");
}

TEST(Syslog, PiecesNeverSplitACharacter)
{
    EncodingId saved = GetDatabaseEncoding();
    SetDatabaseEncoding(QX_UTF8);
    // One ASCII byte, then two-byte characters: byte 900 is the first half of one.
    std::string text = "a";
    // That makes 901 bytes. Two-byte characters start at even positions counted from 1, so a cut
    // after byte 900 would halve the last one; the first piece must stop at 899 and leave both
    // bytes to the second.
    for (int i = 0; i < 450; i++)
        text += "\xc3\xa9";
    syslog_lines.clear();
    write_syslog(LOG_INFO, text.c_str());
    // Restored before the first ASSERT, which would leave the function on failure and carry the
    // encoding into later tests.
    SetDatabaseEncoding(saved);
    ASSERT_EQ(syslog_lines.size(), 2u);
    std::string first = syslog_lines[0].substr(syslog_lines[0].find("] ") + 2);
    std::string second = syslog_lines[1].substr(syslog_lines[1].find("] ") + 2);
    EXPECT_EQ(first.size(), 899u);
    EXPECT_EQ(second, "\xc3\xa9");
    EXPECT_EQ(first + second, text);
}

TEST(Syslog, ServerLogSendsTheTextWhenSyslogIsOn)
{
    LogSettings settings;
    Log_destination = LOG_DESTINATION_SYSLOG;
    syslog_lines.clear();
    ErrorData edata = make_report(WARNING, "to syslog");
    StderrCapture cap;
    send_message_to_server_log(&edata);
    EXPECT_EQ(cap.text(), "");
    // The text ends in a newline, so it goes as one numbered piece without it.
    ASSERT_EQ(syslog_lines.size(), 1u);
    EXPECT_NE(syslog_lines[0].find("-1] WARNING:  to syslog"), std::string::npos);
    // The last letter of "syslog", which shows that the final newline was dropped.
    EXPECT_EQ(syslog_lines[0].back(), 'g');
}

// The fields of a protocol-3 error or notice message.
std::vector<std::pair<char, std::string>> parse_fields(const std::string &msg, char *type)
{
    std::vector<std::pair<char, std::string>> fields;
    *type = msg[0];
    uint32 len;
    memcpy(&len, msg.data() + 1, 4);
    // The length counts itself but not the type byte, hence the added 1.
    EXPECT_EQ(ntohl(len) + 1, msg.size());
    size_t pos = 5;
    while (pos < msg.size() && msg[pos] != '\0') {
        char code = msg[pos++];
        std::string value(msg.data() + pos);
        pos += value.size() + 1;
        fields.emplace_back(code, value);
    }
    // pos stands on the closing zero byte, which must be the last byte of the message.
    EXPECT_EQ(pos + 1, msg.size());
    return fields;
}

// The client has to exist before the message is sent, since it collects the bytes that take_sent
// returns.
std::string sent_for(ErrorData *edata)
{
    RawClient client;
    send_message_to_frontend(edata);
    return client.take_sent();
}

TEST(ClientMessage, Protocol3FieldsInOrder)
{
    LogSettings settings;
    FrontendProtocol = QX_PROTOCOL(3, 0);
    ErrorData edata = make_report(ERROR, "boom");
    edata.sqlstate = ERRCODE_SYNTAX_ERROR;
    edata.detail = const_cast<char *>("det");
    // Must not reach the client: the D field below carries "det", and no other field holds this
    // text.
    edata.detail_log = const_cast<char *>("only for the log");
    edata.hint = const_cast<char *>("hin");
    edata.context = const_cast<char *>("ctx");
    edata.cursor_pos = 12;
    edata.internal_pos = 3;
    edata.internal_query = const_cast<char *>("SELECT x");
    edata.file = "scan.cpp";
    edata.line = 99;
    edata.function = "scanner_yyerror";

    char type;
    auto fields = parse_fields(sent_for(&edata), &type);
    EXPECT_EQ(type, 'E');
    std::vector<std::pair<char, std::string>> expected = {
        {'S', "ERROR"}, {'C', "42601"},    {'M', "boom"}, {'D', "det"},
        {'H', "hin"},   {'W', "ctx"},      {'P', "12"},   {'p', "3"},
        {'q', "SELECT x"}, {'F', "scan.cpp"}, {'L', "99"}, {'R', "scanner_yyerror"},
    };
    EXPECT_EQ(fields, expected);

    // With everything else absent only severity, code and message are sent; empty fields are left
    // out rather than sent as empty strings.
    ErrorData bare = make_report(NOTICE, nullptr);
    fields = parse_fields(sent_for(&bare), &type);
    EXPECT_EQ(type, 'N');
    expected = {{'S', "NOTICE"}, {'C', "00000"}, {'M', "missing error text"}};
    EXPECT_EQ(fields, expected);
}

TEST(ClientMessage, OldProtocolIsOneLineOfText)
{
    LogSettings settings;
    FrontendProtocol = QX_PROTOCOL(2, 0);
    ErrorData notice = make_report(NOTICE, "table created");
    // This form has no length: a type letter, the text and a closing zero byte. The first N is the
    // type and the second starts the word NOTICE. The zero byte is appended separately because a
    // string built from a literal stops before it.
    EXPECT_EQ(sent_for(&notice), std::string("NNOTICE:  table created\n") + '\0');

    ErrorData error = make_report(ERROR, "bad");
    error.function = "fn";
    // Puts the function name before the message. The position comes from internal_pos, as no
    // cursor position is set.
    error.show_function = true;
    error.internal_pos = 5;
    EXPECT_EQ(sent_for(&error), std::string("EERROR:  fn: bad at character 5\n") + '\0');
}

TEST(ClientMessage, AsciiStringsReplaceHighBytes)
{
    // The form used while reporting itself keeps failing: no conversion at all.
    ScratchContext scratch;
    StringInfoData buf;
    initStringInfo(&buf);
    zq_send_ascii_string(&buf, "caf\xc3\xa9.");
    // The accented letter is two bytes in UTF-8, and each byte is replaced separately, which gives
    // two question marks. The closing zero byte is counted in the buffer length.
    EXPECT_EQ(std::string(buf.data, buf.len), std::string("caf??.") + '\0');
}

TEST(DebugFile, OutputFileIsPrivateToTheServerAccount)
{
    std::string dir_buf = scratch_template("debugfile_XXXXXX");
    char *dir = dir_buf.data();
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string path = std::string(dir) + "/out.log";

    // DebugFileOpen redirects standard error for the whole process, so it runs in a child and the
    // test program keeps its own stream.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // An empty mask takes no permission bits away, so the 0600 checked below has to come from
        // the code that creates the file and not from the environment of the test run.
        umask(0);
        snprintf(OutputFileName, sizeof(OutputFileName), "%s", path.c_str());
        DebugFileOpen();
        fprintf(stderr, "to the file\n");
        fflush(stderr);
        _exit(0);
    }
    int status;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    FILE *f = fopen(path.c_str(), "r");
    char line[64] = {0};
    ASSERT_NE(fgets(line, sizeof(line), f), nullptr);
    fclose(f);
    EXPECT_STREQ(line, "to the file\n");
    unlink(path.c_str());
    rmdir(dir);
}

TEST(DebugFile, UnopenableFileIsFatal)
{
    snprintf(OutputFileName, sizeof(OutputFileName), "/nonexistent-dir/x.log");
    // gtest runs the call in a child process and compares its exit code and standard error. The
    // file name must be set beforehand so that the child inherits it, and the parent's copy is
    // emptied afterwards.
    EXPECT_EXIT(DebugFileOpen(), ::testing::ExitedWithCode(1),
                "could not open file \"/nonexistent-dir/x.log\"");
    OutputFileName[0] = '\0';
}

TEST(Severity, DisplayNames)
{
    // The display name can be coarser than the level: a numbered debug level shows as plain DEBUG
    // and COMMERROR as LOG. A number that is no known level gives question marks instead of
    // failing.
    EXPECT_STREQ(error_severity(DEBUG3), "DEBUG");
    EXPECT_STREQ(error_severity(COMMERROR), "LOG");
    EXPECT_STREQ(error_severity(WARNING), "WARNING");
    EXPECT_STREQ(error_severity(PANIC), "PANIC");
    EXPECT_STREQ(error_severity(99), "???");
}

}  // namespace
