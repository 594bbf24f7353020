/*
 * The terminal's named text variables. Special names carry an assign hook
 * that copies every new value, parsed, into the settings record.
 */
#pragma once

#include <span>

using VariableAssignHook = void (*)(const char *newval);

struct Variable {
    char *name;
    char *value; /* null when unset */
    VariableAssignHook assign_hook;
    Variable *next;
};

/* A list with a dummy head node; nodes stay in insertion order. */
using VariableSpace = Variable *;

VariableSpace CreateVariableSpace();
const char *GetVariable(VariableSpace space, const char *name);
bool ParseVariableBool(const char *value);
int ParseVariableNum(const char *value, int defaultval, int faultval, bool allowtrail);
int GetVariableNum(VariableSpace space, const char *name, int defaultval, int faultval, bool allowtrail);
void PrintVariables(VariableSpace space);
/* A null value unsets; false for a null list or an invalid name. */
bool SetVariable(VariableSpace space, const char *name, const char *value);
bool SetVariableAssignHook(VariableSpace space, const char *name, VariableAssignHook hook);
bool SetVariableBool(VariableSpace space, const char *name);
bool DeleteVariable(VariableSpace space, const char *name);
/* A variable the terminal itself reads: its hook and the values it knows ("|" between them; null when free). */
struct SpecialVariable {
    const char *name;
    VariableAssignHook hook;
    const char *values;
};

std::span<const SpecialVariable> special_variables();

/* Creates the process's list in the settings record and attaches the special variables' hooks. */
void EstablishVariableSpace();
