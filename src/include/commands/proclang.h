/*
 * Procedural languages: CREATE LANGUAGE with and without a template, rename,
 * owner change, removal, and the lookups of languages and templates.
 */
#pragma once

#include "nodes/parsenodes.h"

/* What a qx_pltemplate row says of a language; newly allocated. */
struct LanguageTemplate {
    bool tmpltrusted;
    bool tmpldbacreate;
    char *tmplhandler;
    char *tmplinline;    /* null for none */
    char *tmplvalidator; /* null for none */
    char *tmpllibrary;
};

/* CREATE [OR REPLACE] [TRUSTED] LANGUAGE. */
void CreateProceduralLanguage(CreatePLangStmt *stmt);
/* The template of that name, or null (also for a row without handler or library). */
LanguageTemplate *find_language_template(const char *languageName);
bool PLTemplateExists(const char *languageName);
/* Deletes the language's row; for the deletion driver only. */
void DropProceduralLanguageById(Oid langOid);
/* ALTER LANGUAGE ... RENAME TO. */
void RenameLanguage(const char *oldname, const char *newname);
/* ALTER LANGUAGE ... OWNER TO, by name or (for REASSIGN OWNED) by OID. */
void AlterLanguageOwner(const char *name, Oid newOwnerId);
void AlterLanguageOwner_oid(Oid oid, Oid newOwnerId);
/* The OID of the language of that name; 42704 when there is none, unless missing_ok (then 0). */
Oid get_language_oid(const char *langname, bool missing_ok);
/* Writes (or, with replace, rewrites) the qx_language row and its dependencies; returns its OID. */
Oid create_proc_lang(const char *languageName, bool replace, Oid languageOwner, Oid handlerOid, Oid inlineOid,
                     Oid valOid, bool trusted);
