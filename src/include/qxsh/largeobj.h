/*
 * The large-object commands (\lo_import, \lo_export, \lo_unlink, \lo_list and
 * \dl). The transfers need a transaction block; when none is open the
 * command opens one and, with AUTOCOMMIT on, commits it.
 */
#pragma once

bool do_lo_export(const char *loid_arg, const char *filename_arg);
bool do_lo_import(const char *filename_arg, const char *comment_arg);
bool do_lo_unlink(const char *loid_arg);
bool do_lo_list();
