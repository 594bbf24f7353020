/*
 * Tab completion: SQL words, catalog object names and the backslash
 * commands with their arguments. complete() is the whole of the rules and
 * knows nothing of the line editor or the connection; the catalog it asks
 * is a table of callbacks (the session's connection in the terminal, a
 * fixture in the tests).
 */
#pragma once

#include "qxsh/variables.h"

#include <string>
#include <vector>

/*
 * Objects of one kind: the catalog (its row aliased o), the name column,
 * the schema column (null when the kind has no schemas), the condition of
 * being visible without a schema, a condition picking the kind (or, for
 * qx_class, the relkinds picked), what marks the kind's system objects when
 * it has no schemas to tell them by, whether those are left out unless
 * their "qx_" is typed (thousands of built-in functions would hide the
 * user's), and what follows each name (a call's "(").
 */
struct CatalogQuery {
    const char *catalog;
    const char *name;
    const char *schema = nullptr;
    const char *visible = nullptr;
    const char *filter = nullptr;
    const char *relkinds = nullptr;
    const char *system_names = nullptr;
    bool hide_system = true;
    const char *suffix = "";
};

/* A setting as completion sees it: its type ("bool", "enum", ...) and, for an enum, its values. */
struct SettingInfo {
    std::string vartype;
    std::vector<std::string> values;
};

/*
 * What completion may ask of the session. Each callback appends candidates
 * and may find none (no connection, a busy or failed block). names gets the
 * typed text whole (a schema-qualified text picks the schema) and whether
 * the system's own objects are wanted; columns the table as typed in the
 * statement and the column's typed beginning. A name is offered quoted when
 * it needs quotes, and matches when its quoted form begins with the text or
 * (the text unquoted) when the name itself does in any case.
 */
struct CompletionCatalog {
    void *arg;
    void (*names)(void *arg, const CatalogQuery &query, const std::string &text, bool system_too,
                  std::vector<std::string> *out);
    void (*columns)(void *arg, const std::string &table, const std::string &text, std::vector<std::string> *out);
    void (*settings)(void *arg, const std::string &text, std::vector<std::string> *out);
    /* false when there is no such setting (or nothing to ask) */
    bool (*setting)(void *arg, const std::string &name, SettingInfo *out);
    /* the terminal's variables, for \set and \unset */
    VariableSpace variables;
};

struct Completion {
    std::vector<std::string> candidates; /* whole words, sorted, each once */
    bool files = false;                  /* the line editor's file names are wanted instead */
};

/*
 * The candidates for the word text, given everything typed before it in the
 * statement (earlier lines included, each with its newline) and what follows
 * the cursor on its line (where a qualifier's table may be named).
 */
Completion complete(const std::string &before, const std::string &text, const CompletionCatalog &catalog,
                    const std::string &after = "");

/* Where the qualifier of a name ends: its last "." outside double quotes, or npos. */
size_t qualifier_dot(const std::string &name);
/* The name an identifier stands for: quotes removed, or folded to lower case. */
std::string identifier_name(const std::string &ident);

/* Installs the completion in the line editor; called once, before the history is started. */
void initialize_readline();
