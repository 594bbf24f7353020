// Waits a configured time before the server reports a failed client
// authentication, to slow down password guessing. The hook must be in place
// in the supervisor before backends fork: the module is preloaded.
#include "corvex.h"

#include "fmgr.h"
#include "libzq/auth.h"
#include "port/sysutil.h"
#include "utils/dfmgr.h"
#include "utils/guc.h"

#include <climits>

QX_MODULE_MAGIC;

namespace {

int authpause_milliseconds = 0;
ClientAuthentication_hook_type original_client_auth_hook = nullptr;

void authpause_checks(ClientPort *port, int status)
{
    if (original_client_auth_hook != nullptr)
        original_client_auth_hook(port, status);
    if (status != STATUS_OK)
        qx_usleep(1000L * authpause_milliseconds);
}

} // namespace

extern "C" void _QX_init()
{
    DefineCustomIntVariable("authpause.milliseconds", "Milliseconds to delay before reporting authentication failure",
                            nullptr, &authpause_milliseconds, 0, 0, INT_MAX, QXC_SIGHUP, GUC_UNIT_MILLISECONDS,
                            nullptr, nullptr, nullptr);
    original_client_auth_hook = ClientAuthentication_hook;
    ClientAuthentication_hook = authpause_checks;
}
