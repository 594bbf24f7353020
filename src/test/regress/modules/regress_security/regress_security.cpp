// Security hooks for the regression files: two security-label providers
// ("accept_any" takes every label, "veto" refuses the label "forbidden")
// and a password check that refuses clear-text passwords shorter than 8
// bytes. Loading the module installs all three for the session.
#include "corvex.h"

#include "catalog/objectaddress.h"
#include "commands/seclabel.h"
#include "commands/user.h"
#include "fmgr.h"
#include "utils/dfmgr.h"

#include <cstring>

QX_MODULE_MAGIC;

namespace {

void accept_any_label(const ObjectAddress *, const char *) {}

void veto_label(const ObjectAddress *, const char *seclabel)
{
    if (seclabel != nullptr && strcmp(seclabel, "forbidden") == 0)
        ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE), errmsg("label \"forbidden\" is vetoed")));
}

/* The message names no part of the password: errors reach the log and the client. */
void check_password_length(const char *, const char *password, int password_type, Datum, bool)
{
    if (password_type == PASSWORD_TYPE_PLAINTEXT && strlen(password) < 8)
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("password is too short")));
}

} // namespace

extern "C" void _QX_init()
{
    register_label_provider("accept_any", accept_any_label);
    register_label_provider("veto", veto_label);
    check_password_hook = check_password_length;
}
