/*
 * The text-search commands: CREATE TEXT SEARCH PARSER, TEMPLATE, DICTIONARY
 * and CONFIGURATION, ALTER TEXT SEARCH DICTIONARY and CONFIGURATION, the
 * rename, schema and owner changes and the removals of the four kinds, and
 * the text form of a dictionary's options. Callers hold a transaction.
 */
#pragma once

#include "corvex.h"

#include "nodes/list.h"

struct AlterTSDictionaryStmt;
struct AlterTSConfigurationStmt;

/*
 * Gives the dictionary (configuration) of that possibly qualified name to
 * newOwnerId: nothing when it already owns it; a non-superuser must own it,
 * be a member of the new owner, and the new owner must hold CREATE on its
 * schema. Moves the owner dependency. A missing object is 42704.
 */
void AlterTSDictionaryOwner(List *name, Oid newOwnerId);
void AlterTSConfigurationOwner(List *name, Oid newOwnerId);

/* The same by identifier; a missing object is an internal error. */
void AlterTSDictionaryOwner_oid(Oid dictId, Oid newOwnerId, const char *routine = __builtin_FUNCTION());
void AlterTSConfigurationOwner_oid(Oid cfgId, Oid newOwnerId, const char *routine = __builtin_FUNCTION());

/* CREATE TEXT SEARCH ... with the name list and the option list (DefElem). */
void DefineTSParser(List *names, List *parameters);
void DefineTSTemplate(List *names, List *parameters);
void DefineTSDictionary(List *names, List *parameters);
void DefineTSConfiguration(List *names, List *parameters);

void AlterTSDictionary(AlterTSDictionaryStmt *stmt);
void AlterTSConfiguration(AlterTSConfigurationStmt *stmt);

void RenameTSParser(List *oldname, const char *newname);
void RenameTSTemplate(List *oldname, const char *newname);
void RenameTSDictionary(List *oldname, const char *newname);
void RenameTSConfiguration(List *oldname, const char *newname);

/* SET SCHEMA by name; the _oid forms return the old schema. */
void AlterTSParserNamespace(List *name, const char *newschema);
void AlterTSTemplateNamespace(List *name, const char *newschema);
void AlterTSDictionaryNamespace(List *name, const char *newschema);
void AlterTSConfigurationNamespace(List *name, const char *newschema);
Oid AlterTSParserNamespace_oid(Oid prsId, Oid newNspOid);
Oid AlterTSTemplateNamespace_oid(Oid tmplId, Oid newNspOid);
Oid AlterTSDictionaryNamespace_oid(Oid dictId, Oid newNspOid);
Oid AlterTSConfigurationNamespace_oid(Oid cfgId, Oid newNspOid);

/* The catalog rows of the object (for a configuration also its map); dependencies are the caller's. */
void RemoveTSParserById(Oid prsId);
void RemoveTSTemplateById(Oid tmplId);
void RemoveTSDictionaryById(Oid dictId);
void RemoveTSConfigurationById(Oid cfgId);

/*
 * The stored text form of dictionary options: name = 'value', ... A new
 * text value in the current memory context; an empty list gives "".
 */
Datum serialize_deflist(List *deflist);
/* A new list of DefElem with String values from a (possibly compressed) text; 42601 on a bad form. */
List *deserialize_deflist(Datum txt);
