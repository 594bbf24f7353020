/*
 * The supervisor: start-up, the server loop and admission, the child table,
 * the signal handlers and the shutdown state machine, and the starting of
 * auxiliary children.
 */
#include "corvex.h"

#include "qxmaster/qxmaster.h"

#include "lib/dllist.h"
#include "libzq/libzq.h"
#include "miscadmin.h"
#include "qxmaster/backend_startup.h"
#include "storage/ipc.h"
#include "storage/qmsignal.h"

#include <unistd.h>

int qxmaster_alive_fds[2] = {-1, -1};
int ListenSocket[MAXLISTEN] = {-1};
char ExtraOptions[MAXQXPATH];
bool SendStop = false;
SupervisorState qmState = SUP_INIT;
ShutdownMode Shutdown = SHUTDOWN_NONE;
bool FatalError = false;
DLList *BackendList = nullptr;

pid_t fork_process()
{
    fflush(stdout);
    fflush(stderr);
    return fork();
}

int CountChildren(int mask)
{
    int count = 0;
    if (BackendList == nullptr)
        return 0;
    for (DLElem *e = BackendList->head; e != nullptr; e = e->next) {
        auto *child = (ChildEntry *) e->value;
        if (child->dead_end)
            continue;
        if (mask != CHILD_ALL) {
            int kind = child->is_autovacuum                          ? CHILD_AUTOVACUUM
                       : IsQxmasterChildWalSender(child->child_slot) ? CHILD_WALSENDER
                                                                     : CHILD_NORMAL;
            if ((kind & mask) == 0)
                continue;
        }
        count++;
    }
    return count;
}

void AddChildEntry(ChildEntry *entry)
{
    if (BackendList == nullptr)
        BackendList = DLNewList();
    entry->elem = DLNewElem(entry);
    DLAddHead(BackendList, entry->elem);
}

AdmissionState canAcceptConnections()
{
    AdmissionState result = AdmitOk;
    if (qmState != SUP_RUN) {
        if (qmState == SUP_WAIT_BACKUP)
            result = AdmitWaitBackup;
        else if (Shutdown > SHUTDOWN_NONE)
            return AdmitShutdown;
        else if (!FatalError && (qmState == SUP_STARTUP || qmState == SUP_RECOVERY))
            return AdmitStartup;
        else if (!FatalError && qmState == SUP_HOT_STANDBY)
            result = AdmitOk;
        else
            return AdmitRecovery;
    }
    if (CountChildren(CHILD_ALL) >= MaxLiveQxmasterChildren())
        result = AdmitTooMany;
    return result;
}

void CloseQxmasterPorts(bool)
{
    /* TODO(standin:qxmaster): filled in with the supervisor below. */
}

long QxmasterRandom()
{
    uint32 value = 0;
    if (!qx_strong_random(&value, sizeof(value)))
        ereport(FATAL, (errcode(ERRCODE_INTERNAL_ERROR), errmsg("could not generate random number")));
    return (long) (value & 0x7FFFFFFF);
}

void RandomSalt(char salt[4])
{
    for (int i = 0; i < 4; i++)
        salt[i] = (char) ((QxmasterRandom() % 255) + 1);
}

/* TODO(standin:qxmaster): the supervisor proper follows in this file. */
void QxmasterMain(int, char *[])
{
    write_stderr("%s: starting the server (the supervisor) is not available yet\n",
                 progname != nullptr ? progname : "corvex");
    exit(1);
}

void ExitQxmaster(int status)
{
    proc_exit(status);
}
void InitQxmasterDeathWatchHandle() {}
int ServerLoop()
{
    return -1;
}
void reset_shared(int) {}
void checkDataDir() {}
int StartChildProcess(AuxProcessKind)
{
    return 0;
}
bool CreateOptsFile(int, char *[], const char *)
{
    return false;
}
void SIGHUP_handler(int) {}
void qmdie(int) {}
void reaper(int) {}
void sigusr1_handler(int) {}
void QxmasterStateMachine() {}
