/*
 * Process-wide flags and services that many subsystems touch: pending
 * interrupts and their hold-off counts, critical sections, the stack-depth
 * check, and the process's identity.
 */
#pragma once

#include "c.h"

/* Set by signal handlers; acted on at CHECK_FOR_INTERRUPTS(). */
extern volatile bool InterruptPending;
extern volatile bool QueryCancelPending;
extern volatile bool ProcDiePending;
extern volatile bool ImmediateInterruptOK;
extern volatile uint32 InterruptHoldoffCount;
extern volatile uint32 CritSectionCount;

/* Serves pending cancel and terminate requests; may raise ERROR or FATAL. */
void ProcessInterrupts();

#define CHECK_FOR_INTERRUPTS()        \
    do {                              \
        if (unlikely(InterruptPending)) \
            ProcessInterrupts();      \
    } while (0)

#define HOLD_INTERRUPTS() (InterruptHoldoffCount = InterruptHoldoffCount + 1)
#define RESUME_INTERRUPTS()                  \
    do {                                     \
        Assert(InterruptHoldoffCount > 0);   \
        InterruptHoldoffCount = InterruptHoldoffCount - 1; \
    } while (0)

/* A region that must not fail half-way: an ERROR inside becomes PANIC. */
#define START_CRIT_SECTION() (CritSectionCount = CritSectionCount + 1)
#define END_CRIT_SECTION()               \
    do {                                 \
        Assert(CritSectionCount > 0);    \
        CritSectionCount = CritSectionCount - 1; \
    } while (0)

/* RAII form of a critical section. */
class CritSectionGuard {
  public:
    CritSectionGuard() { START_CRIT_SECTION(); }
    ~CritSectionGuard() { END_CRIT_SECTION(); }
    CritSectionGuard(const CritSectionGuard &) = delete;
    CritSectionGuard &operator=(const CritSectionGuard &) = delete;
};

/* True while running under or as the supervisor rather than stand-alone. */
extern bool IsQxmasterEnvironment;
extern bool IsUnderQxmaster;
/* Client authentication not yet finished. */
extern bool ClientAuthInProgress;

/* ---- stack depth ---- */
/* The parameter max_stack_depth, in kilobytes. */
extern int max_stack_depth;
/* Records the stack position at process start; returns the previous one. */
char *set_stack_base();
void restore_stack_base(char *base);
/* Raises 54001 "stack depth limit exceeded" when the stack has grown too deep. */
void check_stack_depth();
/* The process's stack-size limit in bytes, or <= 0 when unknown or unlimited. */
long get_stack_depth_rlimit();
enum GucSource : int32;
bool check_max_stack_depth(int *newval, void **extra, GucSource source);
void assign_max_stack_depth(int newval, void *extra);

/* ---- process identity ---- */
extern int MyProcPid;
extern long MyCancelKey;
extern char my_exec_path[MAXQXPATH];
extern char pkglib_path[MAXQXPATH];
extern char *DataDir;
extern Oid MyDatabaseId;

/* ---- date/time output settings (DateStyle) ---- */
#define USE_CORVEX_DATES 0
#define USE_ISO_DATES 1
#define USE_SQL_DATES 2
#define USE_GERMAN_DATES 3
#define USE_XSD_DATES 4
#define DATEORDER_YMD 0
#define DATEORDER_DMY 1
#define DATEORDER_MDY 2
extern int DateStyle;
extern int DateOrder;
/* A fixed session time-zone offset in seconds (west positive), in force when HasCTZSet. */
extern int CTimeZone;
extern bool HasCTZSet;

/* ---- transaction isolation levels ---- */
#define XACT_READ_UNCOMMITTED 0
#define XACT_READ_COMMITTED 1
#define XACT_REPEATABLE_READ 2
#define XACT_SERIALIZABLE 3
/* The isolation level of the current transaction. */
extern int XactIsoLevel;
