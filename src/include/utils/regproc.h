/*
 * The object-identifier alias types (regproc, regclass, regtype, ...):
 * names of functions and operators for messages, and dotted-name parsing.
 * Results are allocated in the current memory context.
 */
#pragma once

#include "c.h"

struct List;

/* The function's name and argument types, or its number when unknown. */
char *format_procedure(Oid procedure_oid);
/* The operator's name and operand types, or its number when unknown. */
char *format_operator(Oid operator_oid);
/* The dotted parts of a name as string nodes; 42602 "invalid name syntax". */
List *stringToQualifiedNameList(const char *string);
