/*
 * Client authentication: the access rule's method, the request and password
 * messages, the password check against the role catalog, and the peer,
 * ident and certificate methods.
 */
#include "corvex.h"

#include "libzq/auth.h"

#include "libzq/libzq-be.h"
#include "storage/ipc.h"

ClientAuthentication_hook_type ClientAuthentication_hook = nullptr;

/* TODO(standin:auth): the access rule's method; until then every client is admitted. */
void ClientAuthentication(ClientPort *) {}

/* TODO(standin:auth): the 'R' message. */
void sendAuthRequest(ClientPort *, AuthRequestCode) {}

/* TODO(standin:auth): the password message. */
char *recv_password_packet(ClientPort *)
{
    return nullptr;
}

/* TODO(standin:auth): the password message and its check. */
int recv_and_check_password_packet(ClientPort *)
{
    return STATUS_ERROR;
}

/* TODO(standin:auth): the method's failure report. */
void auth_failed(ClientPort *, int)
{
    ereport(FATAL, (errcode(ERRCODE_INVALID_AUTHORIZATION_SPECIFICATION), errmsg("authentication failed")));
    proc_exit(1);
}

/* TODO(standin:auth): the check against qx_authid. */
int md5_crypt_verify(const ClientPort *, const char *, const char *)
{
    return STATUS_ERROR;
}

/* TODO(standin:auth): the ident exchange. */
int ident_inet(ClientPort *)
{
    return STATUS_ERROR;
}

/* TODO(standin:auth): parsing the ident reply. */
bool interpret_ident_response(const char *, char *)
{
    return false;
}

/* TODO(standin:auth): the peer's credentials. */
int auth_peer(ClientPort *)
{
    return STATUS_ERROR;
}

/* TODO(standin:auth): the certificate's common name. */
int CheckCertAuth(ClientPort *)
{
    return STATUS_ERROR;
}
