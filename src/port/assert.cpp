/*
 * Failed internal assertions: report on standard error and abort, which the
 * supervisor treats as a crash. The same in the server and in client programs.
 */
#include "c.h"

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
