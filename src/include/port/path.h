/*
 * Path text routines and the installation directories. Paths use '/' as the
 * only separator; every path buffer is MAXQXPATH bytes and routines that
 * build paths truncate to that size. Pure string routines, the same in the
 * server and the client programs.
 */
#pragma once

#include "c.h"

#define IS_DIR_SEP(ch) ((ch) == '/')
#define is_absolute_path(filename) (IS_DIR_SEP((filename)[0]))
/* The executable suffix of this platform. */
#define EXE ""

/* First / last '/' of the path, or null. */
char *first_dir_separator(const char *filename);
char *last_dir_separator(const char *filename);
/* First ':' of a search-path list, or null. */
char *first_path_var_separator(const char *pathlist);
/* Drive letters do not exist here: always false / nothing to do. */
bool has_drive_prefix(const char *filename);
void make_native_path(char *filename);

/* head + "/" + tail into ret (ret may be head); leading "./" of tail skipped. */
void join_path_components(char *ret_path, const char *head, const char *tail);
/* Tidies in place: separators collapsed, trailing "." and ".." resolved. */
void canonicalize_path(char *path);
/* Cut the last component in place (never a leading '/'). */
void trim_directory(char *path);
void get_parent_directory(char *path);
/* Removes trailing '/' characters, never the first character. */
void trim_trailing_separator(char *path);

bool path_contains_parent_reference(const char *path);
bool path_is_relative_and_below_cwd(const char *path);
bool path_is_prefix_of_path(const char *path1, const char *path2);

/*
 * A malloc'd copy of the name after the last '/'; out of memory prints
 * "<name>: out of memory" and aborts. The caller owns the result.
 */
const char *get_progname(const char *argv0);

/*
 * The installation directories, relative to the running program's
 * executable path (as found by find_my_exec) when the configured layout
 * matches; ret_path is a MAXQXPATH buffer.
 */
void make_relative_path(char *ret_path, const char *target_path, const char *bin_path,
                        const char *my_exec_path);
void get_share_path(const char *my_exec_path, char *ret_path);
void get_etc_path(const char *my_exec_path, char *ret_path);
void get_include_path(const char *my_exec_path, char *ret_path);
void get_pkginclude_path(const char *my_exec_path, char *ret_path);
void get_includeserver_path(const char *my_exec_path, char *ret_path);
void get_lib_path(const char *my_exec_path, char *ret_path);
void get_pkglib_path(const char *my_exec_path, char *ret_path);
void get_locale_path(const char *my_exec_path, char *ret_path);
void get_doc_path(const char *my_exec_path, char *ret_path);
void get_html_path(const char *my_exec_path, char *ret_path);
void get_man_path(const char *my_exec_path, char *ret_path);

/* The effective user's home directory into a MAXQXPATH buffer; false without an entry. */
bool get_home_path(char *ret_path);
