/*
 * The pam method: the operating system's pluggable authentication modules
 * check the role name and the password, which the conversation callback
 * fetches from the client over the protocol when a module prompts for it.
 */
#include "corvex.h"

#ifdef USE_PAM

#include "libzq/auth.h"
#include "libzq/hba.h"
#include "libzq/libzq-be.h"

#include <security/pam_appl.h>

#include <cstdlib>
#include <cstring>

namespace {

constexpr const char *PAM_DEFAULT_SERVICE = "corvex";
/* PAM needs some user name to start with; the real one is set as an item at once. */
constexpr const char *PAM_PLACEHOLDER_USER = "qxsql@";
constexpr int PAM_MAX_MESSAGES = 32;

/* The password of the running CheckPAMAuth (null outside it), and the port whose client is asked. */
const char *pam_passwd = nullptr;
ClientPort *pam_port_cludge = nullptr;

/* Frees the first n responses' texts, wiped first (they may hold the password), and the array. */
void free_responses(struct pam_response *reply, int n)
{
    for (int i = 0; i < n; i++)
        if (reply[i].resp != nullptr) {
            explicit_bzero(reply[i].resp, strlen(reply[i].resp));
            free(reply[i].resp);
        }
    free(reply);
}

int pam_passwd_conv_proc(int num_msg, const struct pam_message **msg, struct pam_response **resp, void *appdata_ptr)
{
    const char *passwd = appdata_ptr != nullptr ? static_cast<const char *>(appdata_ptr) : pam_passwd;
    *resp = nullptr;
    if (num_msg <= 0 || num_msg > PAM_MAX_MESSAGES)
        return PAM_CONV_ERR;

    auto *reply = static_cast<struct pam_response *>(calloc((size_t) num_msg, sizeof(struct pam_response)));
    if (reply == nullptr) {
        ereport(LOG, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory")));
        return PAM_CONV_ERR;
    }

    /* The password the client sent during this call, answering every later prompt of it. */
    char *client_passwd = nullptr;
    bool ok = true;
    for (int i = 0; i < num_msg && ok; i++) {
        const char *text = msg[i]->msg;
        switch (msg[i]->msg_style) {
        case PAM_PROMPT_ECHO_OFF:
            if (passwd == nullptr || passwd[0] == '\0') {
                sendAuthRequest(pam_port_cludge, AUTH_REQ_PASSWORD);
                client_passwd = recv_password_packet(pam_port_cludge);
                if (client_passwd == nullptr) {
                    ok = false;
                    break;
                }
                if (client_passwd[0] == '\0') {
                    ereport(LOG, (errmsg("empty password returned by client")));
                    ok = false;
                    break;
                }
                passwd = client_passwd;
            }
            reply[i].resp = strdup(passwd);
            if (reply[i].resp == nullptr)
                ok = false;
            break;
        case PAM_ERROR_MSG:
            ereport(LOG, (errmsg("error from underlying PAM layer: %s", text != nullptr ? text : "(none)")));
            [[fallthrough]];
        case PAM_TEXT_INFO:
            reply[i].resp = strdup("");
            if (reply[i].resp == nullptr)
                ok = false;
            break;
        default:
            ereport(LOG, (errmsg("unsupported PAM conversation %d/\"%s\"", msg[i]->msg_style,
                                 text != nullptr ? text : "(none)")));
            ok = false;
            break;
        }
        reply[i].resp_retcode = 0;
    }
    if (client_passwd != nullptr) {
        explicit_bzero(client_passwd, strlen(client_passwd));
        pfree(client_passwd);
    }
    if (!ok) {
        free_responses(reply, num_msg);
        return PAM_CONV_ERR;
    }
    *resp = reply;
    return PAM_SUCCESS;
}

} // namespace

int CheckPAMAuth(ClientPort *port, const char *user, const char *password)
{
    struct pam_conv pam_passw_conv = {pam_passwd_conv_proc, const_cast<char *>(password)};
    pam_passwd = password;
    pam_port_cludge = port;

    const char *service = port->access_rule->pamservice != nullptr && port->access_rule->pamservice[0] != '\0'
                              ? port->access_rule->pamservice
                              : PAM_DEFAULT_SERVICE;
    pam_handle_t *pamh = nullptr;
    int retval = pam_start(service, PAM_PLACEHOLDER_USER, &pam_passw_conv, &pamh);
    auto fail = [&](const char *what) {
        ereport(LOG, (errmsg("%s failed: %s", what, pam_strerror(pamh, retval))));
        pam_passwd = nullptr;
        if (pamh != nullptr)
            (void) pam_end(pamh, retval);
        return STATUS_ERROR;
    };
    if (retval != PAM_SUCCESS) {
        ereport(LOG, (errmsg("could not create PAM authenticator: %s", pam_strerror(pamh, retval))));
        pam_passwd = nullptr;
        return STATUS_ERROR;
    }
    retval = pam_set_item(pamh, PAM_USER, user);
    if (retval != PAM_SUCCESS)
        return fail("pam_set_item(PAM_USER)");
    retval = pam_set_item(pamh, PAM_CONV, &pam_passw_conv);
    if (retval != PAM_SUCCESS)
        return fail("pam_set_item(PAM_CONV)");
    retval = pam_authenticate(pamh, 0);
    if (retval != PAM_SUCCESS)
        return fail("pam_authenticate");
    retval = pam_acct_mgmt(pamh, 0);
    if (retval != PAM_SUCCESS)
        return fail("pam_acct_mgmt");
    retval = pam_end(pamh, retval);
    pam_passwd = nullptr;
    if (retval != PAM_SUCCESS) {
        ereport(LOG, (errmsg("could not release PAM authenticator: %s", pam_strerror(pamh, retval))));
        return STATUS_ERROR;
    }
    return STATUS_OK;
}

#endif /* USE_PAM */
