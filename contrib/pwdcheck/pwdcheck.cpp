// Refuses weak passwords in CREATE ROLE and ALTER ROLE: too short, containing
// the role name, or lacking either letters or non-letters. An MD5-encrypted
// password can only be checked against the role name's own MD5 form.
#include "corvex.h"

#include "commands/user.h"
#include "fmgr.h"
#include "libzq/md5.h"
#include "utils/dfmgr.h"

#include <cctype>
#include <cstring>

QX_MODULE_MAGIC;

namespace {

constexpr size_t MIN_PWD_LENGTH = 8;

void check_password(const char *username, const char *password, int password_type, Datum, bool)
{
    switch (password_type) {
    case PASSWORD_TYPE_MD5: {
        char encrypted[MD5_PASSWD_LEN + 1];
        if (!qx_md5_encrypt(username, username, strlen(username), encrypted))
            elog(ERROR, "password encryption failed");
        if (strcmp(password, encrypted) == 0)
            ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("password must not contain user name")));
        break;
    }
    case PASSWORD_TYPE_PLAINTEXT: {
        if (strlen(password) < MIN_PWD_LENGTH)
            ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("password is too short")));
        if (strstr(password, username) != nullptr)
            ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("password must not contain user name")));
        bool letters = false;
        bool nonletters = false;
        for (const unsigned char *p = (const unsigned char *) password; *p != '\0'; p++) {
            /* Only ASCII letters count: every byte of a multibyte character is a non-letter. */
            if (*p < 0x80 && isalpha(*p))
                letters = true;
            else
                nonletters = true;
        }
        if (!letters || !nonletters)
            ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                            errmsg("password must contain both letters and nonletters")));
        break;
    }
    default:
        elog(ERROR, "unrecognized password type: %d", password_type);
    }
}

} // namespace

extern "C" void _QX_init()
{
    check_password_hook = check_password;
}
