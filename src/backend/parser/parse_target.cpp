/*
 * Target lists: output column names of expressions.
 */
#include "parser/parse_target.h"

/* TODO(standin:parser): FigureColname is being written */
char *FigureColname(Node *node)
{
    (void) node;
    return const_cast<char *>("?column?");
}
