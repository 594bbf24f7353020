/*
 * What dictionaries (built-in and modules) share: the data-file path
 * builder and the stop-word list.
 */
#pragma once

#include "corvex.h"

struct StopList {
    int len;
    char **stop; /* sorted by strcmp, or null */
};

/*
 * "<share>/tsearch_data/<basename>.<extension>", palloc'd; a base name of
 * other characters than [a-z0-9_] is 22023 before any file is touched.
 */
char *get_tsearch_config_filename(const char *basename, const char *extension);

/* Fills s from the stop file fname (null or empty: an empty list); wordop may rewrite each word. */
void readstoplist(const char *fname, StopList *s, char *(*wordop)(const char *));
bool searchstoplist(StopList *s, char *key);
