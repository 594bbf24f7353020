/*
 * The Kerberos methods: krb5 (the library's application exchange on the raw
 * socket) and gss (tokens carried in protocol messages), and the realm rule
 * both apply to the principal before the user-name map check.
 */
#include "corvex.h"

#include "lib/stringinfo.h"
#include "libzq/auth.h"
#include "libzq/hba.h"
#include "libzq/libzq-be.h"
#include "libzq/libzq.h"
#include "port/strcase.h"

#include <cstdlib>
#include <cstring>

#ifdef USE_KRB5
#include <krb5.h>
#endif
#ifdef USE_GSSAPI
#include <gssapi/gssapi.h>
#endif

// Both methods turn a finished exchange into a palloc'd principal name and hand it to
// check_kerberos_identity, which gives the verdict. The krb5 path sets up process-wide library
// handles once, lets krb5_recvauth talk over the socket itself, and reads the client from the
// ticket. The gss path loops over 'p' messages, feeding each token to gss_accept_sec_context and
// sending back what it produces, until the context is complete. Its handles are kept in
// port->gss_state, so that qx_GSS_release can free them. Each path is built only under its own
// switch, while the realm check is built regardless.
extern char *qx_krb_server_keyfile;
extern char *qx_krb_srvnam;
extern bool qx_krb_caseins_users;

// Edits name in place when include_realm is false, so the caller's later map check sees the
// shortened name. The cut happens even when no realm is configured. With a realm configured, a
// name without '@' is refused rather than taken as local.
int check_kerberos_realm(char *name, bool include_realm, const char *realm, bool caseins, const char *what)
{
    char *at = strchr(name, '@');
    const char *found = nullptr;
    if (at != nullptr) {
        // Points into name itself, behind the '@'. Cutting the name there leaves this text intact:
        // "alice@EXAMPLE" becomes "alice" while found still reads "EXAMPLE", so the realm can be
        // compared after it was removed.
        found = at + 1;
        if (!include_realm)
            *at = '\0';
    }
    // A null or empty configured realm means no restriction: a principal of whatever realm passes
    // here, and the user-name map decides alone.
    if (realm == nullptr || realm[0] == '\0')
        return STATUS_OK;
    if (found == nullptr) {
        ereport(DEBUG2, (errmsg("%s did not return realm but realm matching was requested", what)));
        return STATUS_ERROR;
    }
    // The one setting governs case both here and, through check_kerberos_identity, in the
    // user-name map.
    bool same = caseins ? qx_strcasecmp(found, realm) == 0 : strcmp(found, realm) == 0;
    if (!same) {
        ereport(DEBUG2, (errmsg("%s realm (%s) and configured realm (%s) don't match", what, found, realm)));
        return STATUS_ERROR;
    }
    return STATUS_OK;
}

namespace {

/* The realm rule, then the user-name map, for the principal name (palloc'd, freed here). */
[[maybe_unused]] int check_kerberos_identity(ClientPort *port, char *name, const char *what)
{
    // The map runs only after the realm matched, and on the name as check_kerberos_realm left it,
    // with or without the realm. A map entry therefore has to be written to suit include_realm.
    AccessFileLine *rule = port->access_rule;
    int result = check_kerberos_realm(name, rule->include_realm, rule->krb_realm, qx_krb_caseins_users, what);
    if (result == STATUS_OK)
        result = check_usermap(rule->map, port->user, name, qx_krb_caseins_users);
    pfree(name);
    return result;
}

} // namespace

#ifdef USE_KRB5

namespace {

// These handles are shared by later calls in the process and are never freed after a successful
// setup. They are valid only while the flag is true; a failed setup frees what it made, and the
// next call starts over.
bool qx_krb5_initialised = false;
krb5_context qx_krb5_context;
krb5_keytab qx_krb5_keytab;
krb5_principal qx_krb5_server;

/* Writes the library's text for code to the log, as the library's own reporting would. */
void krb5_library_text(krb5_context context, krb5_error_code code, const char *context_text)
{
    const char *text = krb5_get_error_message(context, code);
    ereport(LOG, (errmsg("corvex: %s %s", text, context_text)));
    krb5_free_error_message(context, text);
}

// Acquires context, keytab and server principal in that order, each failure releasing the earlier
// ones in reverse. The principal is built from the access rule of the call that succeeds and is
// then reused, since later calls return at the flag.
int qx_krb5_init(ClientPort *port)
{
    if (qx_krb5_initialised)
        return STATUS_OK;
    krb5_error_code retval = krb5_init_context(&qx_krb5_context);
    if (retval) {
        ereport(LOG, (errmsg("Kerberos initialization returned error %d", retval)));
        krb5_library_text(nullptr, retval, "while initializing krb5");
        return STATUS_ERROR;
    }
    retval = krb5_kt_resolve(qx_krb5_context, qx_krb_server_keyfile, &qx_krb5_keytab);
    if (retval) {
        ereport(LOG, (errmsg("Kerberos keytab resolving returned error %d", retval)));
        krb5_library_text(qx_krb5_context, retval, psprintf("while resolving keytab file \"%s\"", qx_krb_server_keyfile));
        krb5_free_context(qx_krb5_context);
        return STATUS_ERROR;
    }
    // May be null, in which case the library uses the local host's name; the log message then
    // shows "server hostname" in its place.
    const char *khostname = port->access_rule->krb_server_hostname;
    retval = krb5_sname_to_principal(qx_krb5_context, khostname, qx_krb_srvnam, KRB5_NT_SRV_HST, &qx_krb5_server);
    if (retval) {
        const char *shown = khostname != nullptr ? khostname : "server hostname";
        ereport(LOG,
                (errmsg("Kerberos sname_to_principal(\"%s\", \"%s\") returned error %d", shown, qx_krb_srvnam, retval)));
        krb5_library_text(qx_krb5_context, retval, psprintf("while getting server principal for server \"%s\" for service \"%s\"",
                                           shown, qx_krb_srvnam));
        krb5_kt_close(qx_krb5_context, qx_krb5_keytab);
        krb5_free_context(qx_krb5_context);
        return STATUS_ERROR;
    }
    // Set last, so that a partly finished setup is never mistaken for a usable one.
    qx_krb5_initialised = true;
    return STATUS_OK;
}

} // namespace

int qx_krb5_recvauth(ClientPort *port)
{
    if (qx_krb5_init(port) != STATUS_OK)
        return STATUS_ERROR;

    krb5_auth_context auth_context = nullptr;
    krb5_ticket *ticket = nullptr;
    // The library takes the address of the descriptor, not its value, and reads and writes the
    // socket directly, past the protocol's message layer.
    int fd = port->socket_fd;
    krb5_error_code retval = krb5_recvauth(qx_krb5_context, &auth_context, (krb5_pointer) &fd, qx_krb_srvnam,
                                           qx_krb5_server, 0, qx_krb5_keytab, &ticket);
    if (retval) {
        ereport(LOG, (errmsg("Kerberos recvauth returned error %d", retval)));
        krb5_library_text(qx_krb5_context, retval, "from krb5_recvauth");
        /* The library frees the authentication context it made, without clearing our pointer. */
        return STATUS_ERROR;
    }
    // The client's name lies in the decrypted part of the ticket, so the ticket has to stay
    // allocated until the name has been turned into text.
    char *kusername = nullptr;
    retval = krb5_unparse_name(qx_krb5_context, ticket->enc_part2->client, &kusername);
    if (retval) {
        ereport(LOG, (errmsg("Kerberos unparse_name returned error %d", retval)));
        krb5_library_text(qx_krb5_context, retval, "while unparsing client name");
        krb5_free_ticket(qx_krb5_context, ticket);
        krb5_auth_con_free(qx_krb5_context, auth_context);
        return STATUS_ERROR;
    }
    // Copied into palloc'd memory because check_kerberos_identity releases the name with pfree,
    // while the library's string needs its own free function. After the copy, nothing of the
    // library's per-connection data is needed.
    char *name = pstrdup(kusername);
    krb5_free_unparsed_name(qx_krb5_context, kusername);
    krb5_free_ticket(qx_krb5_context, ticket);
    krb5_auth_con_free(qx_krb5_context, auth_context);

    return check_kerberos_identity(port, name, "krb5");
}

#endif /* USE_KRB5 */

#ifdef USE_GSSAPI

namespace {

/* The first text of one status code, cut to 127 characters; *more when the library has further texts. */
void gss_status_text(OM_uint32 code, int type, char *out, size_t outlen, bool *more)
{
    // A zero msg_ctx asks for the first text; the library leaves it non-zero when more texts
    // follow, which is what *more reports.
    OM_uint32 lmin_s, msg_ctx = 0;
    gss_buffer_desc gmsg;
    (void) gss_display_status(&lmin_s, code, type, GSS_C_NO_OID, &msg_ctx, &gmsg);
    // A GSS buffer is counted and need not end in a zero byte, hence the explicit precision.
    snprintf(out, outlen, "%.*s", (int) gmsg.length, (const char *) gmsg.value);
    (void) gss_release_buffer(&lmin_s, &gmsg);
    *more = msg_ctx != 0;
}

// Reports the major and minor status together as the detail, "major: minor". Further texts are not
// fetched; a WARNING tells that the report is incomplete.
void qx_GSS_error(int severity, const char *errmsg_text, OM_uint32 maj_stat, OM_uint32 min_stat)
{
    char msg_major[128], msg_minor[128];
    bool more;
    gss_status_text(maj_stat, GSS_C_GSS_CODE, msg_major, sizeof(msg_major), &more);
    if (more)
        ereport(WARNING, (errmsg_internal("incomplete GSS error report")));
    gss_status_text(min_stat, GSS_C_MECH_CODE, msg_minor, sizeof(msg_minor), &more);
    if (more)
        ereport(WARNING, (errmsg_internal("incomplete GSS minor error report")));
    ereport(severity, (errmsg_internal("%s", errmsg_text), errdetail_internal("%s: %s", msg_major, msg_minor)));
}

/* The environment text naming the key table; putenv keeps the pointer, so it lives as long as the process. */
char *krb5_ktname_setting = nullptr;

} // namespace

// Can be called repeatedly and at any stage of the exchange: handles not yet made are skipped, and
// released ones are set to null. The library wants the address of a typed handle, so each stored
// pointer is first copied into a local of the right type.
void qx_GSS_release(ClientPort *port)
{
    GssAuthState *gss = port->gss_state;
    if (gss == nullptr)
        return;
    OM_uint32 min_stat;
    if (gss->context != nullptr) {
        auto ctx = static_cast<gss_ctx_id_t>(gss->context);
        (void) gss_delete_sec_context(&min_stat, &ctx, GSS_C_NO_BUFFER);
        gss->context = nullptr;
    }
    if (gss->credentials != nullptr) {
        auto cred = static_cast<gss_cred_id_t>(gss->credentials);
        (void) gss_release_cred(&min_stat, &cred);
        gss->credentials = nullptr;
    }
    if (gss->client_name != nullptr) {
        auto name = static_cast<gss_name_t>(gss->client_name);
        (void) gss_release_name(&min_stat, &name);
        gss->client_name = nullptr;
    }
    if (gss->outbuf_value != nullptr) {
        gss_buffer_desc buf = {gss->outbuf_length, gss->outbuf_value};
        (void) gss_release_buffer(&min_stat, &buf);
        gss->outbuf_value = nullptr;
        gss->outbuf_length = 0;
    }
}

int qx_GSS_recvauth(ClientPort *port)
{
    if (QX_PROTOCOL_MAJOR(port->protocol_version) < 3)
        ereport(FATAL, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("GSSAPI is not supported in protocol version 2")));

    // A KRB5_KTNAME already in the environment wins over the configured key file. The test also
    // keeps a second call from allocating the setting again.
    if (qx_krb_server_keyfile != nullptr && qx_krb_server_keyfile[0] != '\0' && getenv("KRB5_KTNAME") == nullptr) {
        // The length covers the 12 characters of the prefix, the path and the closing zero: a
        // 6-character path needs 19 bytes. The memory comes from malloc because it must outlast
        // any memory context.
        size_t len = strlen("KRB5_KTNAME=") + strlen(qx_krb_server_keyfile) + 1;
        krb5_ktname_setting = static_cast<char *>(malloc(len));
        if (krb5_ktname_setting == nullptr) {
            ereport(LOG, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory")));
            return STATUS_ERROR;
        }
        snprintf(krb5_ktname_setting, len, "KRB5_KTNAME=%s", qx_krb_server_keyfile);
        putenv(krb5_ktname_setting);
    }

    GssAuthState *gss = port->gss_state;
    gss->credentials = nullptr;
    gss->context = nullptr;
    OM_uint32 maj_stat, min_stat, lmin_s, gflags;
    gss_ctx_id_t ctx = GSS_C_NO_CONTEXT;
    gss_name_t client_name = GSS_C_NO_NAME;
    do {
        // One round per client token. A lost connection (EOF) ends the exchange without a log
        // entry here, while a wrong message type is reported as a protocol violation.
        int mtype = zq_getbyte();
        if (mtype != 'p') {
            if (mtype != EOF)
                ereport(COMMERROR, (errcode(ERRCODE_PROTOCOL_VIOLATION),
                                    errmsg("expected GSS response, got message type %d", mtype)));
            return STATUS_ERROR;
        }
        StringInfoData buf;
        initStringInfo(&buf);
        if (zq_getmessage(&buf, QX_MAX_AUTH_TOKEN_LENGTH)) {
            pfree(buf.data);
            return STATUS_ERROR;
        }
        gss_buffer_desc gbuf = {(size_t) buf.len, buf.data};
        ereport(DEBUG4, (errmsg_internal("Processing received GSS token of length %u", (unsigned int) gbuf.length)));
        gss_buffer_desc out = GSS_C_EMPTY_BUFFER;
        maj_stat = gss_accept_sec_context(&min_stat, &ctx, GSS_C_NO_CREDENTIAL, &gbuf, GSS_C_NO_CHANNEL_BINDINGS,
                                          &client_name, nullptr, &out, &gflags, nullptr, nullptr);
        // Stored after every round, before the status is looked at, so that qx_GSS_release finds a
        // half-built context if this round failed.
        gss->context = ctx;
        gss->client_name = client_name;
        pfree(buf.data);
        ereport(DEBUG5, (errmsg_internal("gss_accept_sec_context major: %d, minor: %d, outlen: %u, outflags: %x",
                                         (int) maj_stat, (int) min_stat, (unsigned int) out.length, gflags)));
        // An output token is sent even when the status is a failure, since it may carry the error
        // to the client. The buffer is lent to the state for sendAuthRequest, then released and
        // cleared here, so that qx_GSS_release does not free it a second time.
        if (out.length != 0) {
            ereport(DEBUG4, (errmsg_internal("sending GSS response token of length %u", (unsigned int) out.length)));
            gss->outbuf_length = out.length;
            gss->outbuf_value = out.value;
            sendAuthRequest(port, AUTH_REQ_GSS_CONT);
            (void) gss_release_buffer(&lmin_s, &out);
            gss->outbuf_length = 0;
            gss->outbuf_value = nullptr;
        }
        // Release comes before the report because an ERROR does not return here; the two status
        // codes are plain numbers and survive it.
        if (maj_stat != GSS_S_COMPLETE && maj_stat != GSS_S_CONTINUE_NEEDED) {
            qx_GSS_release(port);
            qx_GSS_error(ERROR, "accepting GSS security context failed", maj_stat, min_stat);
        }
        if (maj_stat == GSS_S_CONTINUE_NEEDED)
            ereport(DEBUG4, (errmsg_internal("GSS continue needed")));
    } while (maj_stat == GSS_S_CONTINUE_NEEDED);

    gss_buffer_desc gbuf;
    maj_stat = gss_display_name(&min_stat, client_name, &gbuf, nullptr);
    if (maj_stat != GSS_S_COMPLETE)
        qx_GSS_error(ERROR, "retrieving GSS user name failed", maj_stat, min_stat);
    // The display name is a counted buffer, so it is copied by length, which also adds the closing
    // zero that the realm check's strchr relies on.
    char *name = pnstrdup(static_cast<const char *>(gbuf.value), gbuf.length);
    (void) gss_release_buffer(&lmin_s, &gbuf);

    return check_kerberos_identity(port, name, "GSSAPI");
}

#endif /* USE_GSSAPI */
