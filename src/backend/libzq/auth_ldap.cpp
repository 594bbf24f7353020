/*
 * The ldap method: the client's clear-text password is checked by a simple
 * bind to a directory server, either as a name built from the role name or,
 * after a search of the directory, as the role's entry.
 *
 * The role name comes from the client, so it is escaped wherever it enters
 * directory syntax: as an attribute value in the bind name and as a value in
 * the search filter. With StartTLS the server's certificate must verify.
 */
#include "corvex.h"

#include "lib/stringinfo.h"
#include "libzq/auth.h"
#include "libzq/hba.h"
#include "libzq/libzq-be.h"

#include <cstring>

#ifdef USE_LDAP
#include <ldap.h>
#endif

namespace {

constexpr int LDAP_DEFAULT_PORT = 389;

} // namespace

char *ldap_server_url(const char *server, int port)
{
    return psprintf("ldap://%s:%d", server, port != 0 ? port : LDAP_DEFAULT_PORT);
}

char *ldap_simple_bind_name(const char *prefix, const char *user, const char *suffix)
{
    StringInfoData buf;
    initStringInfo(&buf);
    appendStringInfoString(&buf, prefix != nullptr ? prefix : "");
    size_t len = strlen(user);
    for (size_t i = 0; i < len; i++) {
        char c = user[i];
        bool special = strchr(",+\"\\<>;", c) != nullptr || (i == 0 && (c == ' ' || c == '#')) ||
                       (i == len - 1 && c == ' ');
        if (special)
            appendStringInfoChar(&buf, '\\');
        appendStringInfoChar(&buf, c);
    }
    appendStringInfoString(&buf, suffix != nullptr ? suffix : "");
    return buf.data;
}

char *ldap_filter_value(const char *user)
{
    StringInfoData buf;
    initStringInfo(&buf);
    for (const char *p = user; *p != '\0'; p++) {
        if (strchr("*()\\", *p) != nullptr)
            appendStringInfo(&buf, "\\%02x", (unsigned char) *p);
        else
            appendStringInfoChar(&buf, *p);
    }
    return buf.data;
}

#ifdef USE_LDAP

namespace {

/* Opens the rule's directory connection (protocol 3, StartTLS when asked): 0, or -1 after a LOG. */
int InitializeLDAPConnection(ClientPort *port, LDAP **ldap)
{
    AccessFileLine *rule = port->access_rule;
    /*
     * A session with a server nobody vouches for protects nothing: its
     * certificate must verify, whatever the library's configuration file
     * says. Set process-wide, before the library makes its TLS context; a
     * context of the handle alone would lose the trusted CA settings.
     */
    if (rule->ldaptls) {
        int demand = LDAP_OPT_X_TLS_DEMAND;
        (void) ldap_set_option(nullptr, LDAP_OPT_X_TLS_REQUIRE_CERT, &demand);
    }
    char *url = ldap_server_url(rule->ldapserver, rule->ldapport);
    *ldap = nullptr;
    int r = ldap_initialize(ldap, url);
    pfree(url);
    if (r != LDAP_SUCCESS || *ldap == nullptr) {
        ereport(LOG, (errmsg("could not initialize LDAP: error code %d", errno)));
        *ldap = nullptr;
        return STATUS_ERROR;
    }
    int version = LDAP_VERSION3;
    if ((r = ldap_set_option(*ldap, LDAP_OPT_PROTOCOL_VERSION, &version)) != LDAP_SUCCESS) {
        ldap_unbind_ext_s(*ldap, nullptr, nullptr);
        *ldap = nullptr;
        ereport(LOG, (errmsg("could not set LDAP protocol version: error code %d", r)));
        return STATUS_ERROR;
    }
    if (rule->ldaptls) {
        r = ldap_start_tls_s(*ldap, nullptr, nullptr);
        if (r != LDAP_SUCCESS) {
            ldap_unbind_ext_s(*ldap, nullptr, nullptr);
            *ldap = nullptr;
            ereport(LOG, (errmsg("could not start LDAP TLS session: error code %d", r)));
            return STATUS_ERROR;
        }
    }
    return STATUS_OK;
}

/* A simple bind as dn with password (either may be empty: an anonymous bind). */
int simple_bind(LDAP *ldap, const char *dn, const char *password)
{
    struct berval cred;
    cred.bv_val = const_cast<char *>(password);
    cred.bv_len = strlen(password);
    return ldap_sasl_bind_s(ldap, dn, LDAP_SASL_SIMPLE, &cred, nullptr, nullptr, nullptr);
}

/* Finds the distinguished name of the role's entry (search and bind mode); null after a LOG. */
char *find_user_dn(ClientPort *port, LDAP *ldap)
{
    AccessFileLine *rule = port->access_rule;
    const char *binddn = rule->ldapbinddn != nullptr ? rule->ldapbinddn : "";
    const char *bindpw = rule->ldapbindpasswd != nullptr ? rule->ldapbindpasswd : "";
    int r = simple_bind(ldap, binddn, bindpw);
    if (r != LDAP_SUCCESS) {
        ereport(LOG, (errmsg("could not perform initial LDAP bind for ldapbinddn \"%s\" on server \"%s\": error code "
                             "%d",
                             binddn, rule->ldapserver, r)));
        return nullptr;
    }

    char *attribute = rule->ldapsearchattribute != nullptr ? rule->ldapsearchattribute : const_cast<char *>("uid");
    char *value = ldap_filter_value(port->user);
    char *filter = psprintf("(%s=%s)", attribute, value);
    pfree(value);
    char *attributes[] = {attribute, nullptr};
    LDAPMessage *search_message = nullptr;
    r = ldap_search_ext_s(ldap, rule->ldapbasedn, LDAP_SCOPE_SUBTREE, filter, attributes, 0, nullptr, nullptr, nullptr,
                          LDAP_NO_LIMIT, &search_message);
    if (r != LDAP_SUCCESS) {
        ereport(LOG, (errmsg("could not search LDAP for filter \"%s\" on server \"%s\": error code %d", filter,
                             rule->ldapserver, r)));
        if (search_message != nullptr)
            ldap_msgfree(search_message);
        return nullptr;
    }
    long count = ldap_count_entries(ldap, search_message);
    if (count != 1) {
        if (count == 0)
            ereport(LOG, (errmsg("LDAP search failed for filter \"%s\" on server \"%s\": no such user", filter,
                                 rule->ldapserver)));
        else
            ereport(LOG, (errmsg("LDAP search failed for filter \"%s\" on server \"%s\": user is not unique (%ld "
                                 "matches)",
                                 filter, rule->ldapserver, count)));
        ldap_msgfree(search_message);
        return nullptr;
    }
    LDAPMessage *entry = ldap_first_entry(ldap, search_message);
    char *dn = entry != nullptr ? ldap_get_dn(ldap, entry) : nullptr;
    if (dn == nullptr) {
        int error = 0;
        (void) ldap_get_option(ldap, LDAP_OPT_ERROR_NUMBER, &error);
        ereport(LOG, (errmsg("could not get dn for the first entry matching \"%s\" on server \"%s\": %s", filter,
                             rule->ldapserver, ldap_err2string(error))));
        ldap_msgfree(search_message);
        return nullptr;
    }
    char *copy = pstrdup(dn);
    ldap_memfree(dn);
    ldap_msgfree(search_message);
    pfree(filter);
    return copy;
}

} // namespace

int CheckLDAPAuth(ClientPort *port)
{
    AccessFileLine *rule = port->access_rule;
    if (rule->ldapserver == nullptr || rule->ldapserver[0] == '\0') {
        ereport(LOG, (errmsg("LDAP server not specified")));
        return STATUS_ERROR;
    }
    if (rule->ldapport == 0)
        rule->ldapport = LDAP_DEFAULT_PORT;

    sendAuthRequest(port, AUTH_REQ_PASSWORD);
    char *passwd = recv_password_packet(port);
    if (passwd == nullptr)
        return STATUS_EOF;
    auto finish = [&](int result) {
        explicit_bzero(passwd, strlen(passwd));
        pfree(passwd);
        return result;
    };
    /* An empty password would make the bind an anonymous one, which most directories allow. */
    if (passwd[0] == '\0') {
        ereport(LOG, (errmsg("empty password returned by client")));
        return finish(STATUS_ERROR);
    }

    LDAP *ldap = nullptr;
    if (InitializeLDAPConnection(port, &ldap) != STATUS_OK)
        return finish(STATUS_ERROR);

    char *fulluser;
    if (rule->ldapbasedn != nullptr) {
        if (strpbrk(port->user, "()*\\/") != nullptr) {
            ereport(LOG, (errmsg("invalid character in user name for LDAP authentication")));
            ldap_unbind_ext_s(ldap, nullptr, nullptr);
            return finish(STATUS_ERROR);
        }
        fulluser = find_user_dn(port, ldap);
        if (fulluser == nullptr) {
            ldap_unbind_ext_s(ldap, nullptr, nullptr);
            return finish(STATUS_ERROR);
        }
        int r = ldap_unbind_ext_s(ldap, nullptr, nullptr);
        ldap = nullptr;
        if (r != LDAP_SUCCESS) {
            ereport(LOG, (errmsg("could not unbind after searching for user \"%s\" on server \"%s\": %s", fulluser,
                                 rule->ldapserver, ldap_err2string(r))));
            pfree(fulluser);
            return finish(STATUS_ERROR);
        }
        /* The search session was bound as someone else: the user's bind gets a fresh one. */
        if (InitializeLDAPConnection(port, &ldap) != STATUS_OK) {
            pfree(fulluser);
            return finish(STATUS_ERROR);
        }
    } else {
        fulluser = ldap_simple_bind_name(rule->ldapprefix, port->user, rule->ldapsuffix);
    }

    int r = simple_bind(ldap, fulluser, passwd);
    ldap_unbind_ext_s(ldap, nullptr, nullptr);
    if (r != LDAP_SUCCESS) {
        ereport(LOG, (errmsg("LDAP login failed for user \"%s\" on server \"%s\": error code %d", fulluser,
                             rule->ldapserver, r)));
        pfree(fulluser);
        return finish(STATUS_ERROR);
    }
    pfree(fulluser);
    return finish(STATUS_OK);
}

#endif /* USE_LDAP */
