/*
 * Failed internal assertions: report on standard error and abort, which the
 * supervisor treats as a crash. The same in the server and in client programs.
 */
#include "c.h"

/* The server's debug_assertions sets it; client programs keep the build's default. */
#ifdef USE_ASSERT_CHECKING
bool assert_enabled = true;
#else
bool assert_enabled = false;
#endif

void ExceptionalCondition(const char *conditionName, const char *errorType, const char *fileName,
                          int lineNumber)
{
    if (conditionName == nullptr || errorType == nullptr || fileName == nullptr)
        fprintf(stderr, "TRAP: ExceptionalCondition: bad arguments\n");
    else
        fprintf(stderr, "TRAP: %s(\"%s\", File: \"%s\", Line: %d)\n", errorType, conditionName,
                fileName, lineNumber);
    fflush(stderr);
    abort();
}
