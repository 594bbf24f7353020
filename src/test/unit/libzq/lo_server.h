// A stand-in server that keeps large objects in memory and answers the
// fast-path calls of the large-object functions, with a transaction state
// that begin, commit and rollback move (descriptors need a transaction, as
// on the real server). Header-only, shared by the library's and the
// terminal's tests.
#pragma once

#include "fake_server.h"

#include <arpa/inet.h>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace fake {

struct LoState {
    std::mutex mu;
    char status = 'I';
    unsigned next_oid = 16400;
    std::map<unsigned, std::string> objects;
    std::map<int, std::pair<unsigned, size_t>> open; /* descriptor: object and position */
    int next_fd = 0;
    std::map<unsigned, std::string> comments;
    /* When set, a lowrite fails after this many bytes have been written in total. */
    long fail_write_after = -1;
    long written = 0;
    std::vector<int> calls; /* function identifiers, in order */
};

inline int32_t be32(const std::string &s, size_t pos)
{
    uint32_t v;
    memcpy(&v, s.data() + pos, 4);
    return int32_t(ntohl(v));
}

inline std::string fn_value(const std::string &bytes)
{
    return message('V', int32be(int32_t(bytes.size())) + bytes);
}

inline std::string fn_int(int32_t v)
{
    return fn_value(int32be(v));
}

inline std::string lo_answer_call(LoState &st, const std::string &body)
{
    std::lock_guard<std::mutex> g(st.mu);
    int fnid = be32(body, 0);
    st.calls.push_back(fnid);
    size_t pos = 4;
    uint16_t nformats;
    memcpy(&nformats, body.data() + pos, 2);
    pos += 2 + 2 * size_t(ntohs(nformats));
    uint16_t nargs;
    memcpy(&nargs, body.data() + pos, 2);
    pos += 2;
    std::vector<std::string> args;
    for (int i = 0; i < ntohs(nargs); i++) {
        int32_t len = be32(body, pos);
        pos += 4;
        args.push_back(body.substr(pos, size_t(len)));
        pos += size_t(len);
    }
    auto fail = [&](const std::string &code, const std::string &text) {
        if (st.status == 'T')
            st.status = 'E';
        return error_response("ERROR", code, text) + ready(st.status);
    };
    if (st.status == 'E')
        return fail("25P02", "current transaction is aborted, commands ignored until end of transaction block");
    auto arg_int = [&](size_t i) { return be32(args[i], 0); };
    std::string value;
    switch (fnid) {
    case 957: { /* lo_creat */
        unsigned oid = st.next_oid++;
        st.objects[oid] = "";
        value = fn_int(int32_t(oid));
        break;
    }
    case 952: { /* lo_open */
        if (st.status != 'T')
            return fail("0A000", "large object descriptors are only valid inside a transaction block");
        unsigned oid = unsigned(arg_int(0));
        if (st.objects.count(oid) == 0)
            return fail("42704", "large object " + std::to_string(oid) + " does not exist");
        st.open[st.next_fd] = {oid, 0};
        value = fn_int(st.next_fd++);
        break;
    }
    case 953: /* lo_close */
        if (st.open.erase(arg_int(0)) == 0)
            return fail("42704", "invalid large-object descriptor: " + std::to_string(arg_int(0)));
        value = fn_int(0);
        break;
    case 954: { /* loread */
        auto it = st.open.find(arg_int(0));
        if (it == st.open.end())
            return fail("42704", "invalid large-object descriptor: " + std::to_string(arg_int(0)));
        const std::string &data = st.objects[it->second.first];
        size_t want = size_t(arg_int(1));
        std::string chunk = it->second.second < data.size() ? data.substr(it->second.second, want) : "";
        it->second.second += chunk.size();
        value = fn_value(chunk);
        break;
    }
    case 955: { /* lowrite */
        auto it = st.open.find(arg_int(0));
        if (it == st.open.end())
            return fail("42704", "invalid large-object descriptor: " + std::to_string(arg_int(0)));
        if (st.fail_write_after >= 0 && st.written + long(args[1].size()) > st.fail_write_after)
            return fail("53100", "could not extend file: No space left on device");
        st.written += long(args[1].size());
        st.objects[it->second.first] += args[1];
        it->second.second += args[1].size();
        value = fn_int(int32_t(args[1].size()));
        break;
    }
    case 956: { /* lo_lseek: offset from the start (0) or the current position (1) */
        auto it = st.open.find(arg_int(0));
        if (it == st.open.end())
            return fail("42704", "invalid large-object descriptor: " + std::to_string(arg_int(0)));
        it->second.second = size_t((arg_int(2) == 1 ? long(it->second.second) : 0) + arg_int(1));
        value = fn_int(int32_t(it->second.second));
        break;
    }
    case 958: { /* lo_tell */
        auto it = st.open.find(arg_int(0));
        if (it == st.open.end())
            return fail("42704", "invalid large-object descriptor: " + std::to_string(arg_int(0)));
        value = fn_int(int32_t(it->second.second));
        break;
    }
    case 964: { /* lo_unlink */
        unsigned oid = unsigned(arg_int(0));
        if (st.objects.erase(oid) == 0)
            return fail("42704", "large object " + std::to_string(oid) + " does not exist");
        value = fn_int(1);
        break;
    }
    default:
        return fail("42883", "function " + std::to_string(fnid) + " does not exist");
    }
    return value + ready(st.status);
}

inline std::string lo_answer_query(LoState &st, const std::string &q)
{
    std::lock_guard<std::mutex> g(st.mu);
    auto done = [&](const std::string &tag, char status) {
        /* descriptors live until the end of their transaction */
        if (status == 'I')
            st.open.clear();
        st.status = status;
        return command_complete(tag) + ready(status);
    };
    if (q == "BEGIN")
        return done("BEGIN", 'T');
    if (q == "COMMIT")
        return done(st.status == 'E' ? "ROLLBACK" : "COMMIT", 'I');
    if (q == "ROLLBACK")
        return done("ROLLBACK", 'I');
    if (q == "fail") {
        if (st.status == 'T')
            st.status = 'E';
        return error_response("ERROR", "42601", "syntax error") + ready(st.status);
    }
    const std::string prefix = "COMMENT ON LARGE OBJECT ";
    if (q.compare(0, prefix.size(), prefix) == 0) {
        unsigned oid = unsigned(std::stoul(q.substr(prefix.size())));
        size_t quote = q.find(" IS '");
        std::string text;
        for (size_t i = quote + 5; i + 1 < q.size(); i++) {
            text += q[i];
            if (q[i] == '\'')
                i++; /* a doubled quote is one */
        }
        st.comments[oid] = text;
        return done("COMMENT", st.status);
    }
    return done("OK", st.status);
}

/* Server options wired to one large-object state. */
inline Server::Options lo_options(std::shared_ptr<LoState> st)
{
    Server::Options o;
    o.on_query = [st](const std::string &q, Server &) { return lo_answer_query(*st, q); };
    o.on_message = [st](char type, const std::string &body, Server &) {
        return type == 'F' ? lo_answer_call(*st, body) : std::string();
    };
    return o;
}

} // namespace fake
