// A PAM module for the tests: its argument names the conversation it plays.
//   two_prompts  two prompts without echo in one call; succeeds when both
//                answers are the same non-empty text
//   echo_on      one prompt with echo
//   many         33 messages in one call
//   error        an error message, then a prompt
//   info         a text message, then a prompt
// Every play succeeds only when the conversation did.
#include <security/pam_appl.h>
#include <security/pam_modules.h>

#include <cstdlib>
#include <cstring>

namespace {

int converse(pam_handle_t *pamh, int n, const struct pam_message **msgs, struct pam_response **resp)
{
    const struct pam_conv *conv = nullptr;
    if (pam_get_item(pamh, PAM_CONV, (const void **) &conv) != PAM_SUCCESS || conv == nullptr)
        return PAM_CONV_ERR;
    return conv->conv(n, msgs, resp, conv->appdata_ptr);
}

void free_resp(struct pam_response *resp, int n)
{
    if (resp == nullptr)
        return;
    for (int i = 0; i < n; i++)
        free(resp[i].resp);
    free(resp);
}

} // namespace

extern "C" int pam_sm_authenticate(pam_handle_t *pamh, int, int argc, const char **argv)
{
    const char *play = argc > 0 ? argv[0] : "two_prompts";
    struct pam_message m[33];
    const struct pam_message *msgs[33];
    int n = 0;
    auto add = [&](int style, const char *text) {
        m[n].msg_style = style;
        m[n].msg = text;
        msgs[n] = &m[n];
        n++;
    };
    if (strcmp(play, "two_prompts") == 0) {
        add(PAM_PROMPT_ECHO_OFF, "Password: ");
        add(PAM_PROMPT_ECHO_OFF, "Again: ");
    } else if (strcmp(play, "echo_on") == 0) {
        add(PAM_PROMPT_ECHO_ON, "Login: ");
    } else if (strcmp(play, "many") == 0) {
        for (int i = 0; i < 33; i++)
            add(PAM_PROMPT_ECHO_OFF, "Password: ");
    } else if (strcmp(play, "error") == 0) {
        add(PAM_ERROR_MSG, "token store offline");
        add(PAM_PROMPT_ECHO_OFF, "Password: ");
    } else if (strcmp(play, "info") == 0) {
        add(PAM_TEXT_INFO, "welcome");
        add(PAM_PROMPT_ECHO_OFF, "Password: ");
    } else {
        return PAM_AUTH_ERR;
    }
    struct pam_response *resp = nullptr;
    int rc = converse(pamh, n, msgs, &resp);
    if (rc != PAM_SUCCESS || resp == nullptr) {
        free_resp(resp, n);
        return PAM_AUTH_ERR;
    }
    const char *first = nullptr;
    bool ok = true;
    for (int i = 0; i < n; i++) {
        if (resp[i].resp == nullptr) {
            ok = false;
            continue;
        }
        if (m[i].msg_style != PAM_PROMPT_ECHO_OFF) {
            ok = ok && resp[i].resp[0] == '\0';
            continue;
        }
        if (first == nullptr)
            first = resp[i].resp;
        ok = ok && resp[i].resp[0] != '\0' && strcmp(first, resp[i].resp) == 0;
    }
    free_resp(resp, n);
    return ok ? PAM_SUCCESS : PAM_AUTH_ERR;
}

extern "C" int pam_sm_setcred(pam_handle_t *, int, int, const char **)
{
    return PAM_SUCCESS;
}

extern "C" int pam_sm_acct_mgmt(pam_handle_t *, int, int, const char **)
{
    return PAM_SUCCESS;
}
