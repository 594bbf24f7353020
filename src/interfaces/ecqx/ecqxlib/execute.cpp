/*
 * The calls of generated code: the communication area, named connections,
 * statements with their host variables, prepared statements and
 * transactions.
 */
#include "ecqx_informix.h"
#include "ecqx_int.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

namespace ecqx {

namespace {

struct Connection {
    std::string name;
    std::unique_ptr<Backend> backend;
    bool autocommit = false;
    /* Prepared statements by name, with their texts. */
    std::map<std::string, std::string> prepared;
    /* Statements of the auto-prepare mode: text to server-side name. */
    std::map<std::string, std::string> auto_prepared;
};

std::mutex lock;
std::vector<std::shared_ptr<Connection>> connections;
std::map<int, void *> registered_vars;
FILE *debug_stream = nullptr;
int debug_level = 0;

thread_local sqlca_t thread_sqlca;
thread_local bool thread_sqlca_ready = false;
thread_local std::string thread_current;
thread_local bool thread_current_set = false;

std::shared_ptr<Connection> find_locked(const char *name)
{
    for (auto &c : connections)
        if (c->name == name)
            return c;
    return nullptr;
}

/* The connection a call names, or the thread's current one; null (sqlca filled) when there is none. */
std::shared_ptr<Connection> get_connection(int lineno, const char *name)
{
    std::lock_guard<std::mutex> guard(lock);
    std::shared_ptr<Connection> c;
    if (name != nullptr && strcmp(name, "CURRENT") != 0) {
        c = find_locked(name);
        if (c == nullptr)
            raise(lineno, ECQX_NO_CONN, "08003", "connection \"%s\" does not exist", name);
        return c;
    }
    if (thread_current_set)
        c = find_locked(thread_current.c_str());
    else if (!connections.empty())
        c = connections.back();
    if (c == nullptr)
        raise(lineno, ECQX_NO_CONN, "08003", "no connection is open");
    return c;
}

void trace(int lineno, const char *what, const char *text)
{
    if (debug_stream == nullptr || debug_level == 0)
        return;
    std::lock_guard<std::mutex> guard(lock);
    fprintf(debug_stream, "[%s] line %d: %s\n", what, lineno, text);
    fflush(debug_stream);
}

/* Copies a message into the communication area, cut to its buffer. */
void set_message(const char *msg)
{
    size_t n = std::min(strlen(msg), sizeof sqlca.sqlerrm.sqlerrmc - 1);
    memcpy(sqlca.sqlerrm.sqlerrmc, msg, n);
    sqlca.sqlerrm.sqlerrmc[n] = '\0';
    sqlca.sqlerrm.sqlerrml = int(n);
}

void set_state(const char *state)
{
    char buf[6] = "00000";
    if (state != nullptr && strlen(state) == 5)
        memcpy(buf, state, 5);
    memcpy(sqlca.sqlstate, buf, 5);
}

void note_warning(Backend &b)
{
    if (b.take_warning())
        sqlca.sqlwarn[0] = 'W';
}

/* False (sqlca filled with the server's error) when the command failed. */
bool succeeded(int lineno, std::unique_ptr<Result> res)
{
    if (!res->failed())
        return true;
    raise_server(lineno, *res);
    return false;
}

/* Before a statement with autocommit off outside a block, the block the program expects. */
bool begin_if_needed(int lineno, Connection &c)
{
    if (c.autocommit || c.backend->in_transaction())
        return true;
    if (!succeeded(lineno, c.backend->exec("begin transaction", {})))
        return false;
    return true;
}

/* Reads one variable's group and its indicator's; false at the list's end marker. */
bool read_group(va_list &ap, int end_marker, HostVar &v)
{
    int type = va_arg(ap, int);
    if (type == end_marker)
        return false;
    read_var(&ap, type, v);
    v.ind_type = va_arg(ap, int);
    v.ind_addr = va_arg(ap, void *);
    (void) va_arg(ap, long);
    v.ind_arrsize = va_arg(ap, long);
    v.ind_offset = va_arg(ap, long);
    return true;
}

bool is_inline(int type)
{
    return type == ECQXt_const || type == ECQXt_char_variable;
}

/* Replaces '?' outside quotes by $1, $2, ... for programs written with question marks. */
std::string number_question_marks(const char *text)
{
    std::string out;
    int n = 0;
    char quote = 0;
    for (const char *p = text; *p != '\0'; p++) {
        if (quote != 0) {
            if (*p == quote)
                quote = 0;
            out += *p;
        } else if (*p == '\'' || *p == '"') {
            quote = *p;
            out += *p;
        } else if (*p == '?') {
            out += '$';
            out += std::to_string(++n);
        } else {
            out += *p;
        }
    }
    return out;
}

/*
 * The text sent for a statement with its input variables: each placeholder
 * takes the next input. Constants and cursor names are written into the
 * text; a prepared statement's text is written in too, its own
 * placeholders renumbered after the parameters before it; every other input
 * becomes the next parameter.
 */
struct Statement {
    int compat = 0;
    std::string text;
    std::vector<std::string> values;
    std::vector<bool> nulls;
};

bool add_param(int lineno, const HostVar &v, Statement &st)
{
    if (v.type == ECQXt_descriptor) {
        std::vector<std::string> vals;
        std::vector<bool> nulls;
        if (!descriptor_inputs(lineno, static_cast<const char *>(v.addr), vals, nulls))
            return false;
        st.values.insert(st.values.end(), vals.begin(), vals.end());
        st.nulls.insert(st.nulls.end(), nulls.begin(), nulls.end());
        return true;
    }
    if (v.type == ECQXt_sqlda) {
        std::vector<std::string> vals;
        std::vector<bool> nulls;
        if (!sqlda_inputs(lineno, st.compat, v.addr, vals, nulls))
            return false;
        st.values.insert(st.values.end(), vals.begin(), vals.end());
        st.nulls.insert(st.nulls.end(), nulls.begin(), nulls.end());
        return true;
    }
    /* One placeholder takes one value: sending only the first element would pass for success. */
    if (v.arrsize > 1) {
        raise(lineno, ECQX_UNSUPPORTED, "0A000",
              "an input host variable is an array of %ld elements; give one element per placeholder", v.arrsize);
        return false;
    }
    std::string text;
    bool isnull;
    if (!host_to_text(lineno, v, 0, text, isnull))
        return false;
    st.values.push_back(text);
    st.nulls.push_back(isnull);
    return true;
}

void copy_renumbered(const char *text, size_t base, std::string &out)
{
    char quote = 0;
    for (const char *p = text; *p != '\0'; p++) {
        if (quote != 0) {
            if (*p == quote)
                quote = 0;
            out += *p;
            continue;
        }
        if (*p == '\'' || *p == '"') {
            quote = *p;
            out += *p;
            continue;
        }
        if (*p == '$' && p[1] >= '0' && p[1] <= '9') {
            char *end;
            unsigned long n = strtoul(p + 1, &end, 10);
            out += '$';
            out += std::to_string(n + base);
            p = end - 1;
            continue;
        }
        out += *p;
    }
}

bool build_statement(int lineno, const char *query, const std::vector<HostVar> &inputs, Statement &st)
{
    size_t next = 0;
    char quote = 0;
    for (const char *p = query; *p != '\0'; p++) {
        if (quote != 0) {
            if (*p == quote)
                quote = 0;
            st.text += *p;
            continue;
        }
        if (*p == '\'' || *p == '"') {
            quote = *p;
            st.text += *p;
            continue;
        }
        if (!(*p == '$' && p[1] >= '0' && p[1] <= '9')) {
            st.text += *p;
            continue;
        }
        char *end;
        (void) strtoul(p + 1, &end, 10);
        p = end - 1;
        if (next >= inputs.size()) {
            raise(lineno, ECQX_TOO_FEW_ARGUMENTS, "07002", "too few arguments for the statement's placeholders");
            return false;
        }
        const HostVar &v = inputs[next++];
        if (v.type == ECQXt_char_variable) {
            if (v.addr == nullptr) {
                raise(lineno, ECQX_INVALID_STMT, "26000", "invalid statement name");
                return false;
            }
            copy_renumbered(static_cast<const char *>(v.addr), st.values.size(), st.text);
            continue;
        }
        if (v.type == ECQXt_const) {
            st.text += static_cast<const char *>(v.addr);
            continue;
        }
        if (p[0] == '0' && p[-1] == '$') {
            /* A cursor named by a host variable: its value is the name. */
            std::string name;
            bool isnull;
            if (!host_to_text(lineno, v, 0, name, isnull))
                return false;
            st.text += name;
            continue;
        }
        size_t before = st.values.size();
        if (!add_param(lineno, v, st))
            return false;
        for (size_t i = before; i < st.values.size(); i++) {
            if (i > before)
                st.text += ", ";
            st.text += '$';
            st.text += std::to_string(i + 1);
        }
    }
    /* Inputs after the last placeholder (those of a prepared text written in) are its parameters. */
    for (; next < inputs.size(); next++) {
        if (is_inline(inputs[next].type))
            continue;
        if (!add_param(lineno, inputs[next], st))
            return false;
    }
    return true;
}

std::vector<const char *> param_pointers(const Statement &st)
{
    std::vector<const char *> params(st.values.size());
    for (size_t i = 0; i < st.values.size(); i++)
        params[i] = st.nulls[i] ? nullptr : st.values[i].c_str();
    return params;
}

/* The rows of a result into the output variables. */
bool store_outputs(int lineno, int compat, bool force_indicator, std::unique_ptr<Result> res,
                   const std::vector<HostVar> &outputs)
{
    int nrows = res->nrows();
    long affected = res->affected();
    sqlca.sqlerrd[1] = long(res->oid());
    sqlca.sqlerrd[2] = res->ncols() > 0 ? nrows : (affected > 0 ? affected : 0);
    if (!outputs.empty() && outputs[0].type == ECQXt_descriptor) {
        bool empty = res->ncols() > 0 && nrows == 0;
        if (!store_into_descriptor(lineno, static_cast<const char *>(outputs[0].addr), std::move(res)))
            return false;
        if (empty) {
            sqlca.sqlcode = ECQX_NOT_FOUND;
            set_state("02000");
        }
        return true;
    }
    if (!outputs.empty() && outputs[0].type == ECQXt_sqlda) {
        if (!store_into_sqlda(lineno, compat, outputs[0].addr, *res))
            return false;
        if (res->ncols() > 0 && nrows == 0) {
            sqlca.sqlcode = ECQX_NOT_FOUND;
            set_state("02000");
            set_message("no data found");
        }
        return true;
    }
    if ((res->ncols() > 0 && nrows == 0) || affected == 0) {
        sqlca.sqlcode = ECQX_NOT_FOUND;
        set_state("02000");
        set_message("no data found");
        return true;
    }
    if (outputs.empty())
        return true;
    if (int(outputs.size()) > res->ncols()) {
        raise(lineno, ECQX_TOO_MANY_ARGUMENTS, "07002", "too many output variables: %d for %d columns",
              int(outputs.size()), res->ncols());
        return false;
    }
    for (const HostVar &v : outputs) {
        long capacity = v.arrsize > 1 ? v.arrsize : 1;
        if (nrows > capacity) {
            raise(lineno, ECQX_TOO_MANY_MATCHES, "21000",
                  "more rows returned by the query (%d) than the output variables hold (%ld)", nrows, capacity);
            return false;
        }
    }
    for (size_t col = 0; col < outputs.size(); col++)
        for (int row = 0; row < nrows; row++) {
            bool null = res->isnull(row, int(col));
            if (!text_to_host(lineno, outputs[col], row, null ? nullptr : res->value(row, int(col)),
                              res->length(row, int(col)), force_indicator))
                return false;
        }
    return true;
}

} // namespace

void read_var(va_list *ap, int type, HostVar &v)
{
    v.type = type;
    v.addr = va_arg(*ap, void *);
    v.varcharsize = va_arg(*ap, long);
    v.arrsize = va_arg(*ap, long);
    v.offset = va_arg(*ap, long);
}

void reset_sqlca(int lineno)
{
    (void) lineno;
    sqlca_t &s = *ECQXget_sqlca();
    memcpy(s.sqlcaid, "SQLCA   ", 8);
    s.sqlabc = sizeof(sqlca_t);
    s.sqlcode = 0;
    s.sqlerrm.sqlerrml = 0;
    s.sqlerrm.sqlerrmc[0] = '\0';
    memcpy(s.sqlerrp, "NOT SET ", 8);
    memset(s.sqlerrd, 0, sizeof s.sqlerrd);
    memset(s.sqlwarn, 0, sizeof s.sqlwarn);
    memcpy(s.sqlstate, "00000", 5);
}

void raise(int lineno, long code, const char *state, const char *fmt, ...)
{
    char msg[512];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(msg, sizeof msg, fmt, ap);
    va_end(ap);
    char full[600];
    snprintf(full, sizeof full, "%s on line %d", msg, lineno);
    sqlca.sqlcode = code;
    set_state(state);
    set_message(full);
    trace(lineno, "error", full);
}

void raise_server(int lineno, const Result &res)
{
    const char *state = res.sqlstate();
    raise(lineno, ECQX_SERVER_ERROR, state != nullptr && *state != '\0' ? state : "XX000", "%s", res.message());
}

void set_warning(int which)
{
    sqlca.sqlwarn[0] = 'W';
    sqlca.sqlwarn[which] = 'W';
}

void add_connection(const char *name, std::unique_ptr<Backend> backend, bool autocommit)
{
    auto c = std::make_shared<Connection>();
    c->name = name;
    c->backend = std::move(backend);
    c->autocommit = autocommit;
    std::lock_guard<std::mutex> guard(lock);
    connections.push_back(c);
    thread_current = name;
    thread_current_set = true;
}

} // namespace ecqx

using namespace ecqx;

extern "C" {

struct sqlca_t *ECQXget_sqlca(void)
{
    if (!thread_sqlca_ready) {
        thread_sqlca_ready = true;
        reset_sqlca(0);
    }
    return &thread_sqlca;
}

int ECQXconnect(int lineno, int compat, const char *name, const char *user, const char *passwd,
                const char *connection_name, int autocommit)
{
    (void) compat;
    reset_sqlca(lineno);
    std::string conn_name;
    if (connection_name != nullptr)
        conn_name = connection_name;
    else if (name != nullptr) {
        /* Named by its database: the part before '@', or after the last '/' of a URI, up to '?'. */
        std::string t = name;
        size_t scheme = t.find("://");
        if (scheme != std::string::npos) {
            size_t slash = t.find('/', scheme + 3);
            t = slash == std::string::npos ? "" : t.substr(slash + 1);
        }
        t = t.substr(0, t.find_first_of("@?"));
        conn_name = t.empty() ? "DEFAULT" : t;
    } else {
        conn_name = "DEFAULT";
    }
    {
        std::lock_guard<std::mutex> guard(lock);
        if (find_locked(conn_name.c_str()) != nullptr) {
            raise(lineno, ECQX_CONNECT, "08002", "connection \"%s\" is already open", conn_name.c_str());
            return 0;
        }
    }
    std::string state, message;
    auto backend = open_server(name, user, passwd, state, message);
    if (backend == nullptr) {
        raise(lineno, ECQX_CONNECT, state.empty() ? "08001" : state.c_str(), "could not connect to \"%s\": %s",
              name != nullptr ? name : "DEFAULT", message.c_str());
        return 0;
    }
    trace(lineno, "connect", conn_name.c_str());
    add_connection(conn_name.c_str(), std::move(backend), autocommit != 0);
    return 1;
}

int ECQXdisconnect(int lineno, const char *connection_name)
{
    reset_sqlca(lineno);
    if (connection_name != nullptr && strcmp(connection_name, "ALL") == 0) {
        std::vector<std::shared_ptr<Connection>> gone;
        {
            std::lock_guard<std::mutex> guard(lock);
            gone.swap(connections);
            thread_current_set = false;
        }
        return 1;
    }
    auto c = get_connection(lineno, connection_name);
    if (c == nullptr)
        return 0;
    std::lock_guard<std::mutex> guard(lock);
    connections.erase(std::remove(connections.begin(), connections.end(), c), connections.end());
    if (thread_current_set && thread_current == c->name)
        thread_current_set = false;
    return 1;
}

int ECQXsetconn(int lineno, const char *connection_name)
{
    reset_sqlca(lineno);
    auto c = get_connection(lineno, connection_name);
    if (c == nullptr)
        return 0;
    std::lock_guard<std::mutex> guard(lock);
    thread_current = c->name;
    thread_current_set = true;
    return 1;
}

int ECQXsetcommit(int lineno, const char *mode, const char *conn)
{
    reset_sqlca(lineno);
    auto c = get_connection(lineno, conn);
    if (c == nullptr)
        return 0;
    bool on = mode != nullptr && strncmp(mode, "on", 2) == 0;
    /* Turning it on ends the block the library began, as the next statements would not. */
    if (on && !c->autocommit && c->backend->in_transaction()) {
        if (!succeeded(lineno, c->backend->exec("commit", {})))
            return 0;
    }
    c->autocommit = on;
    return 1;
}

int ECQXtrans(int lineno, const char *conn, const char *transaction)
{
    reset_sqlca(lineno);
    auto c = get_connection(lineno, conn);
    if (c == nullptr)
        return 0;
    trace(lineno, "trans", transaction);
    /* A savepoint needs the block; beginning or ending one does not. */
    if (strncmp(transaction, "savepoint", 9) == 0 || strncmp(transaction, "release", 7) == 0 ||
        strncmp(transaction, "rollback to", 11) == 0) {
        if (!begin_if_needed(lineno, *c))
            return 0;
    }
    auto res = c->backend->exec(transaction, {});
    note_warning(*c->backend);
    return succeeded(lineno, std::move(res)) ? 1 : 0;
}

int ECQXdo(int lineno, int compat, int force_indicator, const char *conn, int questionmarks, int st,
           const char *query, ...)
{
    reset_sqlca(lineno);
    std::vector<HostVar> inputs, outputs;
    va_list ap;
    va_start(ap, query);
    HostVar v;
    while (read_group(ap, ECQXt_EOIT, v))
        inputs.push_back(v);
    while (read_group(ap, ECQXt_EORT, v))
        outputs.push_back(v);
    va_end(ap);

    auto c = get_connection(lineno, conn);
    if (c == nullptr)
        return 0;
    if (query == nullptr) {
        raise(lineno, ECQX_INVALID_STMT, "26000", "invalid statement name");
        return 0;
    }
    std::unique_ptr<Result> res;
    Statement stmt;
    stmt.compat = compat;
    if (st == ECQXst_execute) {
        auto it = c->prepared.find(query);
        if (it == c->prepared.end()) {
            raise(lineno, ECQX_INVALID_STMT, "26000", "invalid statement name \"%s\"", query);
            return 0;
        }
        for (const HostVar &in : inputs)
            if (!add_param(lineno, in, stmt))
                return 0;
        if (!begin_if_needed(lineno, *c))
            return 0;
        trace(lineno, "execute", query);
        res = c->backend->exec_prepared(query, param_pointers(stmt));
    } else {
        std::string text = questionmarks != 0 ? number_question_marks(query) : std::string(query);
        if (st == ECQXst_exec_immediate)
            stmt.text = text;
        else if (!build_statement(lineno, text.c_str(), inputs, stmt))
            return 0;
        if (!begin_if_needed(lineno, *c))
            return 0;
        trace(lineno, "query", stmt.text.c_str());
        if (st == ECQXst_prepnormal) {
            /* The auto-prepare mode: each distinct text is prepared once per connection. */
            auto it = c->auto_prepared.find(stmt.text);
            if (it == c->auto_prepared.end()) {
                std::string name = "ecqx_auto_" + std::to_string(c->auto_prepared.size() + 1);
                if (!succeeded(lineno, c->backend->prepare(name, stmt.text)))
                    return 0;
                it = c->auto_prepared.emplace(stmt.text, name).first;
            }
            res = c->backend->exec_prepared(it->second, param_pointers(stmt));
        } else {
            res = c->backend->exec(stmt.text, param_pointers(stmt));
        }
    }
    note_warning(*c->backend);
    if (res->failed()) {
        raise_server(lineno, *res);
        return 0;
    }
    return store_outputs(lineno, compat, force_indicator != 0, std::move(res), outputs) && sqlca.sqlcode >= 0 ? 1 : 0;
}

int ECQXprepare(int lineno, const char *conn, int questionmarks, const char *name, const char *stmt)
{
    reset_sqlca(lineno);
    auto c = get_connection(lineno, conn);
    if (c == nullptr)
        return 0;
    if (name == nullptr || stmt == nullptr) {
        raise(lineno, ECQX_INVALID_STMT, "26000", "invalid statement name");
        return 0;
    }
    std::string text = questionmarks != 0 ? number_question_marks(stmt) : std::string(stmt);
    /* A name prepared again replaces its statement. */
    if (c->prepared.count(name) != 0) {
        c->prepared.erase(name);
        if (!succeeded(lineno, c->backend->deallocate(name)))
            return 0;
    }
    trace(lineno, "prepare", text.c_str());
    if (!succeeded(lineno, c->backend->prepare(name, text)))
        return 0;
    c->prepared[name] = text;
    return 1;
}

int ECQXdeallocate(int lineno, int compat, const char *conn, const char *name)
{
    (void) compat;
    reset_sqlca(lineno);
    auto c = get_connection(lineno, conn);
    if (c == nullptr)
        return 0;
    auto it = name != nullptr ? c->prepared.find(name) : c->prepared.end();
    if (it == c->prepared.end()) {
        raise(lineno, ECQX_INVALID_STMT, "26000", "invalid statement name \"%s\"", name != nullptr ? name : "");
        return 0;
    }
    c->prepared.erase(it);
    if (!succeeded(lineno, c->backend->deallocate(name)))
        return 0;
    return 1;
}

int ECQXdeallocate_all(int lineno, int compat, const char *conn)
{
    (void) compat;
    reset_sqlca(lineno);
    auto c = get_connection(lineno, conn);
    if (c == nullptr)
        return 0;
    std::map<std::string, std::string> gone;
    gone.swap(c->prepared);
    for (const auto &p : gone) {
        if (!succeeded(lineno, c->backend->deallocate(p.first)))
            return 0;
    }
    return 1;
}

char *ECQXprepared_statement(const char *conn, const char *name, int lineno)
{
    auto c = get_connection(lineno, conn);
    if (c == nullptr || name == nullptr)
        return nullptr;
    auto it = c->prepared.find(name);
    if (it == c->prepared.end()) {
        raise(lineno, ECQX_INVALID_STMT, "26000", "invalid statement name \"%s\"", name);
        return nullptr;
    }
    return const_cast<char *>(it->second.c_str());
}

int ECQXdescribe(int lineno, int compat, int input, const char *conn, const char *stmt_name, ...)
{
    reset_sqlca(lineno);
    std::vector<HostVar> outputs;
    va_list ap;
    va_start(ap, stmt_name);
    HostVar v;
    while (read_group(ap, ECQXt_EORT, v))
        outputs.push_back(v);
    va_end(ap);
    auto c = get_connection(lineno, conn);
    if (c == nullptr)
        return 0;
    if (stmt_name == nullptr || c->prepared.count(stmt_name) == 0) {
        raise(lineno, ECQX_INVALID_STMT, "26000", "invalid statement name \"%s\"",
              stmt_name != nullptr ? stmt_name : "");
        return 0;
    }
    if (input != 0 && outputs.empty()) {
        /* USING [SQL] DESCRIPTOR with INPUT passes no descriptor: nothing would be filled. */
        raise(lineno, ECQX_UNSUPPORTED, "0A000", "DESCRIBE INPUT fills only a descriptor area given with INTO");
        return 0;
    }
    for (const HostVar &out : outputs) {
        if (out.type != ECQXt_descriptor && out.type != ECQXt_sqlda) {
            raise(lineno, ECQX_UNSUPPORTED, "0A000", "DESCRIBE into a variable of type %s", ecqx_type_name_of(out.type));
            return 0;
        }
        std::unique_ptr<Result> res;
        if (input != 0) {
            /* The parameter types the server inferred when the statement was prepared, in order. */
            res = c->backend->exec("select qx_catalog.unnest(p.parameter_types)::qx_catalog.oid "
                                   "from qx_catalog.qx_prepared_statements p where p.name = $1",
                                   {stmt_name});
            if (res->failed()) {
                raise_server(lineno, *res);
                return 0;
            }
            res = parameter_description(std::move(res));
        } else {
            res = c->backend->describe(stmt_name);
            if (res->failed()) {
                raise_server(lineno, *res);
                return 0;
            }
        }
        bool ok = out.type == ECQXt_sqlda
                      ? describe_into_sqlda(lineno, compat, out.addr, *res)
                      : describe_into_descriptor(lineno, static_cast<const char *>(out.addr), std::move(res));
        if (!ok)
            return 0;
    }
    return 1;
}

void ECQXset_var(int number, void *pointer, int lineno)
{
    (void) lineno;
    std::lock_guard<std::mutex> guard(lock);
    registered_vars[number] = pointer;
}

void *ECQXget_var(int number)
{
    std::lock_guard<std::mutex> guard(lock);
    auto it = registered_vars.find(number);
    return it == registered_vars.end() ? nullptr : it->second;
}

void sqlprint(void)
{
    /* Keep the order of what the program printed before. */
    fflush(stdout);
    fprintf(stderr, "sql error: %.*s (SQLSTATE %.5s)\n", sqlca.sqlerrm.sqlerrml, sqlca.sqlerrm.sqlerrmc,
            sqlca.sqlstate);
}

void ECQXdebug(int n, FILE *stream)
{
    std::lock_guard<std::mutex> guard(lock);
    debug_level = n;
    debug_stream = stream;
}

void ECQX_informix_reset_sqlca(void)
{
    reset_sqlca(0);
}

} // extern "C"
