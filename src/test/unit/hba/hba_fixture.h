// For the access-file and map tests: files in a scratch directory, loading
// them under a report recorder, and compact text forms of the tokenized file
// and of the parsed rules.
#pragma once

#include "corvex.h"

#include "libzq/hba.h"
#include "nodes/list.h"
#include "support/report_recorder.h"
#include "support/scratch_dir.h"
#include "utils/guc.h"
#include "utils/memutils.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

namespace hbatest {

inline void write_file(const std::string &path, const std::string &text, mode_t mode = 0600)
{
    std::ofstream(path, std::ios::trunc) << text;
    chmod(path.c_str(), mode);
}

// "x" or "\"x\"" for a quoted token; a cut token gets a trailing "!".
inline std::string token_text(const AccessFileToken *t)
{
    std::string s = t->quoted ? "\"" + std::string(t->text) + "\"" : std::string(t->text);
    return t->too_long ? s + "!" : s;
}

inline std::string tokens_text(const List *tokens)
{
    std::string out;
    for (ListItem *c = list_head(tokens); c != nullptr; c = lnext(c))
        out += (out.empty() ? "" : ",") + token_text(static_cast<AccessFileToken *>(lfirst(c)));
    return out;
}

inline std::string address_text(const sockaddr_storage &a)
{
    char buf[INET6_ADDRSTRLEN] = "?";
    if (a.ss_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in &>(a).sin_addr, buf, sizeof(buf));
    else if (a.ss_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6 &>(a).sin6_addr, buf, sizeof(buf));
    return buf;
}

inline std::string method_name(int m)
{
    static const char *names[] = {"reject", "implicit-reject", "krb5", "trust", "ident", "password", "md5",
                                  "gss",    "sspi",            "pam",  "ldap",  "cert",  "radius",   "peer"};
    return m >= 0 && m < 14 ? names[m] : "?";
}

// One rule as "<type> <databases> <roles> [<address>] <method> [options]".
inline std::string rule_text(const AccessFileLine *r)
{
    static const char *types[] = {"local", "host", "hostssl", "hostnossl"};
    std::string s = std::string(types[r->connection_type]) + " " + tokens_text(r->databases) + " " +
                    tokens_text(r->roles);
    if (r->connection_type != HbaConnLocal) {
        switch (r->address_match) {
        case HbaAddressSameHost:
            s += " samehost";
            break;
        case HbaAddressSameNet:
            s += " samenet";
            break;
        case HbaAddressAll:
            s += " all";
            break;
        default:
            s += r->host_name ? " name:" + std::string(r->host_name)
                              : " " + address_text(r->address) + "/" + address_text(r->mask);
        }
    }
    s += " " + method_name(r->method);
    if (r->map)
        s += " map=" + std::string(r->map);
    if (r->clientcert)
        s += " clientcert";
    return s;
}

// The current rules, one per line: "<line number>: <rule>".
inline std::vector<std::string> current_rules()
{
    std::vector<std::string> out;
    for (ListItem *c = list_head(parsed_hba_lines); c != nullptr; c = lnext(c)) {
        auto *r = static_cast<AccessFileLine *>(lfirst(c));
        out.push_back(std::to_string(r->line_number) + ": " + rule_text(r));
    }
    return out;
}

// A tokenized file as "<line number>: field | field ...".
inline std::vector<std::string> lines_text(List *lines, List *line_nums)
{
    std::vector<std::string> out;
    ListItem *n = list_head(line_nums);
    for (ListItem *l = list_head(lines); l != nullptr; l = lnext(l), n = lnext(n)) {
        std::string s = std::to_string(lfirst_int(n)) + ":";
        List *fields = static_cast<List *>(lfirst(l));
        for (ListItem *f = list_head(fields); f != nullptr; f = lnext(f))
            s += (f == list_head(fields) ? " " : " | ") + tokens_text(static_cast<List *>(lfirst(f)));
        out.push_back(s);
    }
    return out;
}

// Forgets the loaded rules and map (the next load starts from nothing).
inline void forget_loaded()
{
    if (parsed_hba_context)
        MemoryContextDelete(parsed_hba_context);
    parsed_hba_context = nullptr;
    parsed_hba_lines = nullptr;
    if (ident_context)
        MemoryContextDelete(ident_context);
    ident_context = nullptr;
    ident_lines = nullptr;
    ident_line_nums = nullptr;
}

// A scratch directory holding the access and map files, named by HbaFileName and IdentFileName.
class HbaFiles {
  public:
    HbaFiles() : hba_(dir_ / "qx_hba.conf"), ident_(dir_ / "qx_ident.conf")
    {
        saved_hba_ = HbaFileName;
        saved_ident_ = IdentFileName;
        HbaFileName = hba_.data();
        IdentFileName = ident_.data();
        forget_loaded();
    }
    ~HbaFiles()
    {
        forget_loaded();
        HbaFileName = saved_hba_;
        IdentFileName = saved_ident_;
    }
    const ScratchDir &dir() const { return dir_; }
    const std::string &hba() const { return hba_; }
    const std::string &ident() const { return ident_; }

    // Writes the access file and loads it; the result of load_hba.
    bool load(const std::string &text, ReportRecorder &rec, mode_t mode = 0600)
    {
        write_file(hba_, text, mode);
        rec.clear();
        return load_hba();
    }

  private:
    ScratchDir dir_;
    std::string hba_;
    std::string ident_;
    char *saved_hba_ = nullptr;
    char *saved_ident_ = nullptr;
};

// The LOG and WARNING messages recorded, each as "LOG msg" / "WARNING msg".
inline std::vector<std::string> logged(const ReportRecorder &rec)
{
    std::vector<std::string> out;
    for (const RecordedReport &r : rec.reports())
        if (r.level == LOG || r.level == WARNING)
            out.push_back(std::string(r.level == LOG ? "LOG " : "WARNING ") + r.message);
    return out;
}

// Empty when a loaded rule is what the parser promises, whatever the text was; else what is wrong.
inline std::string rule_broken_promise(const AccessFileLine *r)
{
    if (r->connection_type < HbaConnLocal || r->connection_type > HbaConnHostNoSSL)
        return "connection type";
    switch (r->method) {
    case AuthMethodReject:
    case AuthMethodTrust:
    case AuthMethodPassword:
    case AuthMethodMD5:
    case AuthMethodIdent:
    case AuthMethodPeer:
    case AuthMethodCert:
        break;
    default:
        return "method this build lacks";
    }
    if (r->method == AuthMethodPeer && r->connection_type != HbaConnLocal)
        return "peer off a local rule";
    if (r->method == AuthMethodIdent && r->connection_type == HbaConnLocal)
        return "ident on a local rule";
    if (r->method == AuthMethodCert && (r->connection_type != HbaConnHostSSL || !r->clientcert))
        return "cert";
    if (r->databases == nullptr || r->roles == nullptr)
        return "empty database or role list";
    return "";
}

} // namespace hbatest
