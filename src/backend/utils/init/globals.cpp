/*
 * Process-wide flags and identity shared by many subsystems.
 */
#include "corvex.h"

#include "miscadmin.h"

// Defines the process-wide variables that other subsystems read and set directly, with start
// values that mean "not known yet".
volatile bool InterruptPending = false;
volatile bool QueryCancelPending = false;
volatile bool ProcDiePending = false;
volatile bool ImmediateInterruptOK = false;
volatile uint32 InterruptHoldoffCount = 0;
volatile uint32 CritSectionCount = 0;

bool IsQxmasterEnvironment = false;
bool IsUnderQxmaster = false;
bool ClientAuthInProgress = false;

int MyProcPid;
long MyCancelKey;
char my_exec_path[MAXQXPATH];
char pkglib_path[MAXQXPATH];
// A malloc'ed copy: SetDataDir frees the old one when it stores another.
char *DataDir = nullptr;
Oid MyDatabaseId = InvalidOid;

int64 MyStartTime = 0;
int QxmasterPid = 0;
bool IsBinaryUpgrade = false;
int MyQMChildSlot = 0;
int MyBackendId = -1;
Oid MyDatabaseTableSpace = InvalidOid;
// Lives in TopMemoryContext and is replaced through SetDatabasePath.
char *DatabasePath = nullptr;
char OutputFileName[MAXQXPATH];
const char *progname = nullptr;
ProcessingMode Mode = InitProcessing;

int VacuumPageHit = 0;
int VacuumPageMiss = 0;
int VacuumPageDirty = 0;
int VacuumCostBalance = 0;
bool VacuumCostActive = false;
