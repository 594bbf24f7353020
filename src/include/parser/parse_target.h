/*
 * Target lists of a query level: the output column names the analysis
 * gives expressions that carry no AS name.
 */
#pragma once

#include "corvex.h"

#include "nodes/parsenodes.h"

/*
 * The column name for the raw expression node: the last name of a column
 * reference, a function's name, a cast's type name and the like; "?column?"
 * when nothing fits. The result is palloc'd or a constant.
 */
char *FigureColname(Node *node);
