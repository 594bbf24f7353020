/*
 * The host-based access file (qx_hba.conf) and the user-name map file
 * (qx_ident.conf): their shared tokenizer, the rule parser, the rule lookup
 * for a new connection and the map check. The supervisor loads both files at
 * start and on reload; backends use the copies they inherit.
 */
#pragma once

#include "c.h"
#include "utils/palloc.h"

#include <cstdio>
#include <sys/socket.h>

struct ClientPort;
struct List;

/* How a client proves who it is; the numbers are fixed. */
enum AuthMethod : int32 {
    AuthMethodReject = 0,
    AuthMethodImplicitReject = 1, /* no rule matched */
    AuthMethodKrb5 = 2,
    AuthMethodTrust = 3,
    AuthMethodIdent = 4,
    AuthMethodPassword = 5,
    AuthMethodMD5 = 6,
    AuthMethodGSS = 7,
    AuthMethodSSPI = 8,
    AuthMethodPAM = 9,
    AuthMethodLDAP = 10,
    AuthMethodCert = 11,
    AuthMethodRADIUS = 12,
    AuthMethodPeer = 13,
};

/*
 * Whether this build has the library a method needs (the build's options
 * decide); a method built without it is refused when the access file loads.
 */
constexpr bool auth_method_built(AuthMethod method)
{
    switch (method) {
    case AuthMethodKrb5:
#ifdef USE_KRB5
        return true;
#else
        return false;
#endif
    case AuthMethodGSS:
#ifdef USE_GSSAPI
        return true;
#else
        return false;
#endif
    case AuthMethodPAM:
#ifdef USE_PAM
        return true;
#else
        return false;
#endif
    case AuthMethodLDAP:
#ifdef USE_LDAP
        return true;
#else
        return false;
#endif
    case AuthMethodSSPI: return false;
    default: return true;
    }
}

/* The longest value one RADIUS attribute can carry: its length byte counts the two header bytes too. */
constexpr int RADIUS_MAX_ATTRIBUTE_VALUE = 253;

/* The kind of connection a rule covers. */
enum HbaConnectionType : int32 {
    HbaConnLocal = 0,
    HbaConnHost = 1,
    HbaConnHostSSL = 2,
    HbaConnHostNoSSL = 3,
};

/* How a network rule's address field matches the client. */
enum HbaAddressMatch : int32 {
    HbaAddressCompare = 0, /* address/mask, or host_name when set */
    HbaAddressSameHost = 1,
    HbaAddressSameNet = 2,
    HbaAddressAll = 3,
};

/*
 * One token of the access or map file. A quoted token (one that began with a
 * double quote) is never a keyword and never a file inclusion. too_long marks
 * a token cut at the length limit: the line holding it is refused.
 */
struct AccessFileToken {
    char *text;
    bool quoted;
    bool too_long;
};

/* One parsed access rule; allocated zero-filled in the rules' context. */
struct AccessFileLine {
    int32 line_number;
    int32 connection_type; /* HbaConnectionType */
    List *databases;       /* of AccessFileToken */
    List *roles;           /* of AccessFileToken */
    struct sockaddr_storage address;
    struct sockaddr_storage mask;
    int32 address_match; /* HbaAddressMatch */
    char *host_name;
    AuthMethod method;
    char *map;
    char *pamservice;
    bool ldaptls;
    char *ldapserver;
    int32 ldapport;
    char *ldapbinddn;
    char *ldapbindpasswd;
    char *ldapsearchattribute;
    char *ldapbasedn;
    char *ldapprefix;
    char *ldapsuffix;
    bool clientcert;
    char *krb_server_hostname;
    char *krb_realm;
    bool include_realm;
    char *radiusserver;
    char *radiussecret;
    char *radiusidentifier;
    int32 radiusport;
};

/* The setting db_user_namespace: per-database role names (md5 rules are then refused). */
#include "guc_vars/libzq/hba.h"

/* The current access rules (file order) and the context holding them; null until the first load. */
extern List *parsed_hba_lines;
extern MemoryContext parsed_hba_context;

/* The current map file, tokenized: lines, their line numbers, and their context (null when none). */
extern List *ident_lines;
extern List *ident_line_nums;
extern MemoryContext ident_context;

/*
 * Reads and parses HbaFileName. On success replaces the current rules and
 * returns true; otherwise reports every problem at LOG, keeps the current
 * rules and returns false. Supervisor (or a stand-alone test) only.
 */
bool load_hba();

/*
 * Sets port->access_rule to the first rule matching the connection's kind,
 * address, database and role, or to a new implicit-reject rule (allocated in
 * the current context) when none matches. Needs catalog access for role
 * look-ups; raises ERROR only when a host name fails to resolve forward.
 */
void check_hba(ClientPort *port);
/* Applies the option name=val of rule line (line_num of the access file); false (reported) when refused. */
bool parse_hba_auth_opt(const char *name, const char *val, AccessFileLine *line, int line_num);
void hba_getauthmethod(ClientPort *port);

/*
 * Tokenizes file (already open; filename names it in reports and anchors
 * relative inclusions) into *lines (each a List of fields, each a List of
 * AccessFileToken) and *line_nums (1-based ints, parallel). Returns the
 * "tokenize file cxt" context holding them, which the caller deletes.
 */
MemoryContext tokenize_file(const char *filename, FILE *file, List **lines, List **line_nums);

/* Discards the current map and reads IdentFileName anew (an unreadable file leaves no map). */
void load_ident();

/*
 * Whether system_user may connect as role db_role under map usermap_name
 * (null or empty: the names must be equal). 0 allowed, -1 refused; the
 * reason is logged at LOG.
 */
int check_usermap(const char *usermap_name, const char *db_role, const char *system_user,
                  bool case_insensitive);
