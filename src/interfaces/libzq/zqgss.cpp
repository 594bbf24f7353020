/*
 * The client's side of the gss method: the server's requests 7 (start) and
 * 8 (continue, carrying the server's token) are answered with the tokens of
 * the GSSAPI library's security context for the service krbsrvname@host,
 * each in a password message. The user's credentials are whatever the
 * library finds (a Kerberos ticket cache); no password is asked for.
 */
#include "qx_config.h"

#include "libzq-int.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifdef USE_GSSAPI
#include <gssapi/gssapi.h>

namespace {

/* Appends the library's texts for a failed call to the connection's error message. */
void gss_failure(ZQconn *conn, const char *what, OM_uint32 major, OM_uint32 minor)
{
    appendZQExpBuffer(&conn->errorMessage, "%s", what);
    // The array holds the major code, typed as a generic GSSAPI status, and the minor code, typed
    // as a mechanism status, since the library explains each kind separately.
    struct {
        OM_uint32 code;
        int type;
    } codes[] = {{major, GSS_C_GSS_CODE}, {minor, GSS_C_MECH_CODE}};
    for (const auto &c : codes) {
        OM_uint32 ctx = 0, lmin;
        // One code can have several texts. The library advances ctx with each call and sets it
        // back to 0 after the last one.
        do {
            gss_buffer_desc text = GSS_C_EMPTY_BUFFER;
            if (gss_display_status(&lmin, c.code, c.type, GSS_C_NO_OID, &ctx, &text) != GSS_S_COMPLETE)
                break;
            // The length bounds the print because a GSSAPI buffer need not end in a NUL.
            appendZQExpBuffer(&conn->errorMessage, ": %.*s", int(text.length), static_cast<const char *>(text.value));
            gss_release_buffer(&lmin, &text);
        } while (ctx != 0);
    }
    appendZQExpBufferStr(&conn->errorMessage, "\n");
}

} // namespace

// Returns true when this round went through, not when the exchange is complete; the server's next
// request decides what follows.
bool zq_gss_continue(ZQconn *conn)
{
    OM_uint32 major, minor;
    if (conn->auth_code == 7) {
        // A start request drops the context and name of an earlier attempt, so the library is
        // handed a null context and begins afresh.
        zq_gss_release(conn);
        // A host beginning with '/' is a path, which cannot form a service@host name, so it counts
        // as missing.
        const char *host = conn->host != nullptr && *conn->host != '\0' && conn->host[0] != '/' ? conn->host : nullptr;
        if (host == nullptr) {
            appendZQExpBufferStr(&conn->errorMessage, "host name must be specified\n");
            return false;
        }
        const char *service = conn->krbsrvname != nullptr && *conn->krbsrvname != '\0' ? conn->krbsrvname : "corvex";
        // The 2 covers the '@' and the closing NUL: "corvex" and "db1" need 6 + 3 + 2 = 11 bytes,
        // and the name passed on is 10 long.
        size_t len = strlen(service) + strlen(host) + 2;
        char *target = static_cast<char *>(malloc(len));
        if (target == nullptr) {
            appendZQExpBufferStr(&conn->errorMessage, "out of memory\n");
            return false;
        }
        snprintf(target, len, "%s@%s", service, host);
        gss_buffer_desc name = {strlen(target), target};
        gss_name_t target_name = GSS_C_NO_NAME;
        major = gss_import_name(&minor, &name, GSS_C_NT_HOSTBASED_SERVICE, &target_name);
        free(target);
        if (major != GSS_S_COMPLETE) {
            gss_failure(conn, "GSSAPI name import error", major, minor);
            return false;
        }
        // The name is kept because each later round must pass the same target again.
        conn->gss_target = target_name;
    } else if (conn->gss_target == nullptr) {
        appendZQExpBufferStr(&conn->errorMessage, "GSSAPI continuation without a started exchange\n");
        return false;
    }

    gss_ctx_id_t ctx = static_cast<gss_ctx_id_t>(conn->gss_context);
    gss_buffer_desc in = {conn->auth_data_len, conn->auth_data};
    gss_buffer_desc out = GSS_C_EMPTY_BUFFER;
    major = gss_init_sec_context(&minor, GSS_C_NO_CREDENTIAL, &ctx, static_cast<gss_name_t>(conn->gss_target),
                                 GSS_C_NO_OID, GSS_C_MUTUAL_FLAG, 0, GSS_C_NO_CHANNEL_BINDINGS,
                                 conn->auth_code == 8 ? &in : GSS_C_NO_BUFFER, nullptr, &out, nullptr, nullptr);
    // Stored before the status is checked, so that zq_gss_release can delete a context left by a
    // failed call.
    conn->gss_context = ctx;
    free(conn->auth_data);
    conn->auth_data = nullptr;
    conn->auth_data_len = 0;
    bool ok = true;
    // The library may finish without producing a token, and then nothing is sent. A token that
    // comes with an error status still goes out.
    if (out.length != 0) {
        zq_out_begin(conn, 'p');
        zq_out_bytes(conn, out.value, out.length);
        ok = zq_out_end(conn) && zq_flush(conn);
        // A separate variable keeps the minor code of gss_init_sec_context for the report below.
        OM_uint32 lmin;
        gss_release_buffer(&lmin, &out);
    }
    if (major != GSS_S_COMPLETE && major != GSS_S_CONTINUE_NEEDED) {
        gss_failure(conn, "GSSAPI continuation error", major, minor);
        zq_gss_release(conn);
        return false;
    }
    return ok;
}

// Can be called repeatedly: each pointer is cleared once its object is released.
void zq_gss_release(ZQconn *conn)
{
    OM_uint32 minor;
    if (conn->gss_context != nullptr) {
        gss_ctx_id_t ctx = static_cast<gss_ctx_id_t>(conn->gss_context);
        gss_delete_sec_context(&minor, &ctx, GSS_C_NO_BUFFER);
        conn->gss_context = nullptr;
    }
    if (conn->gss_target != nullptr) {
        gss_name_t name = static_cast<gss_name_t>(conn->gss_target);
        gss_release_name(&minor, &name);
        conn->gss_target = nullptr;
    }
    free(conn->auth_data);
    conn->auth_data = nullptr;
    conn->auth_data_len = 0;
}

#else

// Needed without GSSAPI too, because the message parser stores a token for request 8 in every
// build.
void zq_gss_release(ZQconn *conn)
{
    free(conn->auth_data);
    conn->auth_data = nullptr;
    conn->auth_data_len = 0;
}

#endif
