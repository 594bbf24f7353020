/*
 * The catalog reader's tables (see dumpcatalog_reading.h): their columns,
 * sequences, tables with their data entries, foreign tables, the locks a
 * logical dump takes, constraints and indexes, inheritance, sequence
 * ownership, and the triggers and rules on tables.
 */
#include "corvex_fe.h"

#include "dumpcatalog_reading.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace dumpcat {

/* The columns of a relation (or the attributes of a composite type), dropped ones included. */
ZQresult *Reading::columns_of(const char *reloid)
{
    // The left joins keep a row for each column even where it has no type, collation or default to
    // match; an inner join on qx_attrdef alone would lose each column without a default. The
    // collation comes back null unless it differs from the type's own, and column_list takes null
    // to mean that no COLLATE clause is needed. System columns have numbers below 1 and are left
    // out.
    return run(conn, std::string("SELECT a.attnum, a.attname, a.attisdropped, a.attislocal, a.attlen, a.attalign, a.attbyval, "
                                 "a.attnotnull, a.attstorage, t.typstorage, a.attstattarget, a.attacl, a.attfdwoptions, "
                                 "qx_catalog.array_to_string(a.attoptions, ', ') AS attoptions, "
                                 "qx_catalog.format_type(a.atttypid, a.atttypmod) AS type, "
                                 "CASE WHEN a.attcollation <> t.typcollation AND a.attcollation <> 0 THEN "
                                 "qx_catalog.quote_ident(cn.nspname) || '.' || qx_catalog.quote_ident(co.collname) END AS collation, "
                                 "qx_catalog.qx_get_expr(d.adbin, d.adrelid) AS default_expr "
                                 "FROM qx_catalog.qx_attribute a LEFT JOIN qx_catalog.qx_type t ON t.oid = a.atttypid "
                                 "LEFT JOIN qx_catalog.qx_collation co ON co.oid = a.attcollation "
                                 "LEFT JOIN qx_catalog.qx_namespace cn ON cn.oid = co.collnamespace "
                                 "LEFT JOIN qx_catalog.qx_attrdef d ON d.adrelid = a.attrelid AND d.adnum = a.attnum "
                                 "WHERE a.attrelid = '") +
                         reloid + "' AND a.attnum > 0 ORDER BY a.attnum");
}

/*
 * The parenthesised column list of a CREATE statement. For the upgrade a
 * dropped column is made again as a placeholder, so that every later column
 * keeps its number; a logical dump leaves dropped columns out, and the
 * columns a table only inherits, which INHERITS brings.
 */
std::string Reading::column_list(const Rows &cols, const std::vector<std::string> &constraints, bool inherited_too)
{
    // The separator goes before an item, not after it, so no trailing comma has to be removed.
    // With nothing listed the result is "()", which is still a valid column list; with one column
    // it is "(", a new line, the column, a new line and ")".
    std::string list = "(";
    bool first = true;
    for (int c = 0; c < cols.count(); c++) {
        // In the upgrade this test never skips, so the statement has as many columns as the
        // catalog has numbers. In a logical dump inherited_too is set by dump_table when the child
        // is made without INHERITS, because then nothing else would bring the inherited columns.
        if (!settings.binary_upgrade && (cols.flag(c, "attisdropped") || (!cols.flag(c, "attislocal") && !inherited_too)))
            continue;
        list += first ? "\n    " : ",\n    ";
        first = false;
        if (cols.flag(c, "attisdropped")) {
            // The type here only has to be one that exists: drop_placeholders overwrites the
            // length, alignment and storage before the column is dropped. Collation and NOT NULL
            // mean nothing for a placeholder, hence the early continue.
            list += id(cols.get(c, "attname")) + " INTEGER";
            continue;
        }
        list += id(cols.get(c, "attname")) + " " + cols.get(c, "type");
        if (!cols.is_null(c, "collation"))
            list += std::string(" COLLATE ") + cols.get(c, "collation");
        if (cols.flag(c, "attnotnull"))
            list += " NOT NULL";
    }
    // The constraints go on with the same flag as the columns, so a child with no columns of its
    // own but with a check still gets a list that does not start with a comma.
    for (const std::string &c : constraints) {
        list += first ? "\n    " : ",\n    ";
        first = false;
        list += c;
    }
    return list + (first ? ")" : "\n)");
}

/* Each placeholder gets its old column's layout, so that stored rows still read, and is dropped. */
void Reading::drop_placeholders(const Rows &cols, const char *reloid, const std::string &drop_prefix)
{
    // In a logical dump column_list made no placeholders, so there is nothing to drop and the
    // names below would not be found.
    if (!settings.binary_upgrade)
        return;
    for (int c = 0; c < cols.count(); c++) {
        if (!cols.flag(c, "attisdropped"))
            continue;
        // The layout must be written while the placeholder can still be found by its name, so the
        // UPDATE comes before the DROP. The reloid is the old cluster's; it matches in the new one
        // only because preset_relation asked for the relation to be made under the same OID.
        emit(std::string("UPDATE qx_catalog.qx_attribute SET attlen = ") + cols.get(c, "attlen") + ", attalign = " +
             literal(cols.get(c, "attalign")) + ", attbyval = " + (cols.flag(c, "attbyval") ? "true" : "false") +
             ", attstorage = " + literal(cols.get(c, "attstorage")) + " WHERE attname = " +
             literal(cols.get(c, "attname")) + " AND attrelid = '" + reloid + "'::qx_catalog.oid;\n");
        // The prefix ends in "DROP COLUMN ", and the caller chooses its start, so ordinary and
        // foreign tables share this method with ALTER TABLE ONLY and ALTER FOREIGN TABLE.
        emit(drop_prefix + id(cols.get(c, "attname")) + ";\n");
    }
}

/* The options and privileges a relation's columns have of their own. */
void Reading::emit_column_options_and_privileges(const Rows &cols, const std::string &name, const std::string &owner)
{
    for (int c = 0; c < cols.count(); c++) {
        if (cols.flag(c, "attisdropped"))
            continue;
        std::string col = id(cols.get(c, "attname"));
        // Null means that no options were ever set, and an empty string that the array is empty.
        // Both must be skipped, since "SET ()" is not valid SQL.
        if (!cols.is_null(c, "attoptions") && cols.get(c, "attoptions")[0] != '\0')
            emit("ALTER TABLE ONLY " + name + " ALTER COLUMN " + col + " SET (" + cols.get(c, "attoptions") + ");\n");
        // A null attacl means the column has no privileges apart from the table's, which the
        // callers emit from relacl before they come here.
        if (!cols.is_null(c, "attacl"))
            emit_grants(cols.get(c, "attacl"), "", "TABLE " + name, owner, false, col);
    }
}

/* The row-type presets of a relation: its composite type and that type's array type. */
void Reading::preset_relation(const char *reloid)
{
    if (!settings.binary_upgrade)
        return;
    // The coalesce turns a missing type row into 0, so that both values can be read as numbers.
    // The presets act on the next object made, so callers run this method before they emit the
    // CREATE of the relation.
    Rows rows(run(conn, std::string("SELECT c.reltype, coalesce(t.typarray, 0) AS typarray "
                                    "FROM qx_catalog.qx_class c LEFT JOIN qx_catalog.qx_type t ON t.oid = c.reltype "
                                    "WHERE c.oid = '") +
                            reloid + "'"));
    if (rows.count() == 1) {
        preset("set_next_qx_type_oid", rows.get(0, "reltype"));
        preset("set_next_array_qx_type_oid", rows.get(0, "typarray"));
    }
    preset("set_next_heap_qx_class_oid", reloid);
}

/*
 * A logical dump places a relation in its tablespace unless --no-tablespaces;
 * the upgrade places none. The entry names it, for the restore to set as the
 * default tablespace while it runs (or, with --no-tablespaces, not).
 */
bool Reading::keeps_tablespace(const char *tablespace)
{
    // An empty name stands for the database's default tablespace: the key and index queries below
    // coalesce to '' when reltablespace matches no row in qx_tablespace. Such a relation needs no
    // mark on its entry.
    return !settings.binary_upgrade && !settings.no_tablespaces && tablespace[0] != '\0';
}

void Reading::place_in(const char *tablespace)
{
    // This marks the last entry begun, so it must be called after begin_entry for the same object
    // and before the next one. Whether it comes before or after the emit calls makes no
    // difference, because it sets a field and adds no text.
    if (keeps_tablespace(tablespace))
        entries.back().tablespace = tablespace;
}

std::string Reading::sequence_query(int)
{
    // relation_query_head stops short of its WHERE, so each user of it adds its own relkind: 'S'
    // here, 'r' in dump_tables and 'f' in dump_foreign_tables. The conditions that follow refer to
    // the alias c that the head gives the relation.
    return std::string(relation_query_head) + "WHERE c.relkind = 'S' AND " + user_object("c") + " AND " +
           user_namespace + " ORDER BY c.oid";
}

void Reading::create_sequence(const Rows &rows, int i, const Named &o)
{
    // A sequence keeps its settings in its own single row, so they are read from the sequence
    // itself and not from a catalog. The name is pasted into the SQL as it is and must already be
    // quoted and qualified.
    Rows seq(run(conn, "SELECT start_value, increment_by, max_value, min_value, cache_value, is_cycled FROM " + o.name));
    // This is checked before row 0 is read for the CREATE SEQUENCE text, which needs all six
    // values.
    if (seq.count() != 1)
        fail("sequence %s did not return one row\n", o.name.c_str());
    preset_relation(rows.get(i, "oid"));
    emit("CREATE SEQUENCE " + o.name + " START WITH " + seq.get(0, "start_value") + " INCREMENT BY " +
         seq.get(0, "increment_by") + " MINVALUE " + seq.get(0, "min_value") + " MAXVALUE " + seq.get(0, "max_value") +
         " CACHE " + seq.get(0, "cache_value") + (seq.flag(0, "is_cycled") ? " CYCLE" : " NO CYCLE") + ";\n");
}

/* A logical dump's data entry of a sequence: where it stands. */
void Reading::add_sequence_data(const Rows &rows, int i, const Named &o)
{
    // CREATE SEQUENCE carries only the settings, not the position, so without this entry a
    // restored sequence begins again at its start value. A dump without data leaves it there on
    // purpose of the caller's settings, and the upgrade writes no data entries at all.
    if (settings.binary_upgrade || !settings.with_data())
        return;
    Rows state(run(conn, "SELECT last_value, is_called FROM " + o.name));
    begin_entry(Section::data, "SEQUENCE SET", rows.get(i, "nspname"), rows.get(i, "relname"), rows.get(i, "owner"));
    // The is_called flag decides what the next nextval returns. With last_value 7 and an increment
    // of 1, true makes it 8, while false makes it 7, as for a sequence that has not been used yet.
    // Leaving the flag out would skip a value in the second case.
    emit("SELECT qx_catalog.setval(" + literal(o.name) + ", " + state.get(0, "last_value") + ", " +
         (state.flag(0, "is_called") ? "true" : "false") + ");\n\n");
}

/* A logical dump's data entry of a table: its columns as COPY and INSERT name them. */
void Reading::add_table_data(const Rows &rows, int i, const Rows &cols, const std::string &filter)
{
    std::string name = qualified(rows.get(i, "nspname"), rows.get(i, "relname"));
    std::string list;
    // Unlike column_list, this keeps the inherited columns: a child's rows hold values for them
    // too, whichever way the table was made. Naming the columns also means that the rows do not
    // depend on the column order of the restored table.
    for (int c = 0; c < cols.count(); c++)
        if (!cols.flag(c, "attisdropped"))
            list += (list.empty() ? "" : ", ") + id(cols.get(c, "attname"));
    Entry &e = begin_entry(Section::data, "TABLE DATA", rows.get(i, "nspname"), rows.get(i, "relname"),
                           rows.get(i, "owner"));
    e.data = DataKind::table;
    e.table = name;
    /* A table may have no columns: its rows are written all the same, with no column list. */
    e.columns = list.empty() ? "" : "(" + list + ")";
    e.filter = filter;
    e.reloid = rows.get(i, "oid");
    // With columns a and b of table s.t this gives "COPY s.t (a, b) FROM stdin;". With no columns
    // both the space and the list fall away and it gives "COPY s.t FROM stdin;", as an empty pair
    // of parentheses would not parse.
    e.copy_stmt = "COPY " + name + (list.empty() ? "" : " ") + e.columns + " FROM stdin;\n";
}

/*
 * A child made with all its columns and checks has them as its own
 * after INHERIT, which only counts them as inherited: those it only
 * inherits are marked so in the catalog, as the upgrade does, where the
 * restoring role may (a superuser); another role is told they stay its
 * own. Empty for a child with none.
 */
std::string Reading::inherited_only(const char *oid, const std::string &name)
{
    // Runs a query and joins one of its columns as quoted literals, ready to stand inside IN
    // (...). No rows give an empty string, which the code below tests, since "IN ()" is not valid
    // SQL.
    auto list = [&](const std::string &sql, const char *column) {
        Rows rows(run(conn, sql));
        std::string names;
        for (int c = 0; c < rows.count(); c++)
            names += (names.empty() ? "" : ", ") + literal(rows.get(c, column));
        return names;
    };
    // The OID is used only for the queries run now, against the source database. It must not reach
    // the emitted text, because a logical restore gives the table a new OID.
    std::string rel = std::string("'") + oid + "'";
    std::string columns = list("SELECT attname FROM qx_catalog.qx_attribute WHERE attrelid = " + rel +
                                   " AND attnum > 0 AND NOT attisdropped AND NOT attislocal ORDER BY attnum",
                               "attname");
    std::string checks = list("SELECT conname FROM qx_catalog.qx_constraint WHERE conrelid = " + rel +
                                  " AND contype = 'c' AND NOT conislocal ORDER BY conname",
                              "conname");
    if (columns.empty() && checks.empty())
        return "";
    // The restored table is looked up by name when the block runs, for its OID there is not known
    // yet. The name is already qualified, so the lookup does not depend on the search path.
    std::string child = literal(name) + "::qx_catalog.regclass";
    // The role is tested inside the block, so the choice is made by whoever restores and not by
    // whoever dumps. That is why the statements are wrapped in a DO block rather than emitted as
    // plain UPDATEs.
    std::string body = "BEGIN IF EXISTS (SELECT 1 FROM qx_catalog.qx_roles WHERE rolname = CURRENT_USER AND rolsuper) THEN ";
    if (!columns.empty())
        body += "UPDATE qx_catalog.qx_attribute SET attislocal = false WHERE attrelid = " + child +
                " AND attname IN (" + columns + "); ";
    if (!checks.empty())
        body += "UPDATE qx_catalog.qx_constraint SET conislocal = false WHERE conrelid = " + child +
                " AND contype = 'c' AND conname IN (" + checks + "); ";
    // The message is passed as an argument to the '%' format and not used as the format itself; a
    // percent sign in a table's name would otherwise be read as a placeholder.
    body += "ELSE RAISE WARNING '%', " +
            line_literal("the inherited columns and checks of table " + name +
                         " are restored as its own: only a superuser can mark them inherited") +
            "; END IF; END";
    // The body already holds quoted names and a quoted message, so it has to be quoted once more
    // as a whole, after it is complete.
    return "DO LANGUAGE plqxsql " + line_literal(body) + ";\n";
}

// Emits the whole definition in the order in which the statements depend on each other: presets,
// CREATE, inheritance, placeholder drops, column settings, owner, privileges. The data entry is
// begun last, so that nothing of the definition comes after it. The parents are quoted names in
// inheritance order, and dump_tables leaves the list empty in the upgrade.
void Reading::dump_table(const Rows &rows, int i, const std::vector<std::string> &parents)
{
    const char *oid = rows.get(i, "oid");
    std::string name = qualified(rows.get(i, "nspname"), rows.get(i, "relname"));
    Rows cols(columns_of(oid));
    begin_entry(Section::pre_data, "TABLE", rows.get(i, "nspname"), rows.get(i, "relname"), rows.get(i, "owner"),
                "DROP TABLE IF EXISTS " + name + ";\n");
    tie("qx_class", oid);
    /*
     * INHERITS puts the parents' columns first: a child whose columns are in
     * another order (a parent's column added after it was made) is made with
     * all its columns and its inherited checks, and then joins its parents.
     */
    bool own_order = false;
    if (!settings.binary_upgrade && !parents.empty()) {
        // Ordering by inhseqno and then attnum gives the columns in the order in which INHERITS
        // would lay them out: all of the first parent's, then those the second adds, and so on.
        Rows inherited(run(conn, std::string("SELECT a.attname FROM qx_catalog.qx_inherits i JOIN qx_catalog.qx_attribute a "
                                             "ON a.attrelid = i.inhparent WHERE i.inhrelid = '") +
                                     oid + "' AND a.attnum > 0 AND NOT a.attisdropped ORDER BY i.inhseqno, a.attnum"));
        std::vector<std::string> expected, actual;
        // A column that several parents share is merged into one, at the place where it first
        // appears, so repeats are passed over.
        for (int c = 0; c < inherited.count(); c++)
            if (std::find(expected.begin(), expected.end(), inherited.get(c, "attname")) == expected.end())
                expected.push_back(inherited.get(c, "attname"));
        // The length is fixed here because the loop below appends the child's own columns to the
        // same vector, and a name must be looked up among the parents' columns only.
        size_t from_parents = expected.size();
        for (int c = 0; c < cols.count(); c++)
            if (!cols.flag(c, "attisdropped")) {
                actual.push_back(cols.get(c, "attname"));
                // With a parent (a, b) and a child stored as a, c, b, expected becomes a, b, c
                // while actual is a, c, b: they differ, so own_order is true. A child stored as a,
                // b, c gives equal lists and can use INHERITS. The iterators are taken from
                // begin() anew on each turn, since push_back may move the vector.
                if (std::find(expected.begin(), expected.begin() + static_cast<long>(from_parents), actual.back()) ==
                    expected.begin() + static_cast<long>(from_parents))
                    expected.push_back(actual.back());
            }
        own_order = expected != actual;
    }
    /* A logical dump makes a table's own checks with it, but those calling a function of the user's and those not validated. */
    std::vector<std::string> checks;
    if (!settings.binary_upgrade) {
        // With own_order the inherited checks are needed too, as a table can join a parent only if
        // it already has the parent's checks. The local ones left out here are made by
        // dump_constraints_and_indexes: those calling a user's function under
        // ConstraintPart::checks, those not validated after the data. In the upgrade the list
        // stays empty and all checks come from there.
        Rows cons(run(conn, std::string("SELECT co.conname, qx_catalog.qx_get_constraintdef(co.oid) AS def "
                                        "FROM qx_catalog.qx_constraint co WHERE co.conrelid = '") +
                                oid + "' AND co.contype = 'c' AND co.convalidated AND " +
                                (own_order ? "TRUE" : "co.conislocal") + " AND NOT " + check_calls_user_function +
                                " ORDER BY co.oid"));
        for (int c = 0; c < cons.count(); c++)
            checks.push_back("CONSTRAINT " + id(cons.get(c, "conname")) + " " + cons.get(c, "def"));
    }

    preset_relation(oid);
    // OIDs arrive as text, so the absence of a toast table is tested as the string "0". A table
    // with one needs three more OIDs kept: those of the toast table, its row type and its index.
    if (strcmp(rows.get(i, "reltoastrelid"), "0") != 0) {
        preset("set_next_toast_qx_class_oid", rows.get(i, "reltoastrelid"));
        preset("set_next_toast_qx_type_oid", rows.get(i, "toast_type"));
        preset("set_next_index_qx_class_oid", rows.get(i, "reltoastidxid"));
    }
    std::string create = std::string("CREATE ") + (strcmp(rows.get(i, "relpersistence"), "u") == 0 ? "UNLOGGED " : "") +
                         "TABLE " + name + " " + column_list(cols, checks, own_order);
    // The names in parents were quoted by the query in dump_tables, so they are joined without
    // id(). With own_order the clause is left out, as it would put the parents' columns first
    // again; column_list was told to include the inherited ones instead.
    if (!parents.empty() && !own_order) {
        std::string list;
        for (const std::string &p : parents)
            list += (list.empty() ? "" : ", ") + p;
        create += " INHERITS (" + list + ")";
    }
    // The grammar wants WITH OIDS after INHERITS, so this has to stay below the block above.
    if (rows.flag(i, "relhasoids"))
        create += " WITH OIDS";
    place_in(rows.get(i, "tablespace"));
    emit(create + ";\n");
    if (rows.get(i, "reloptions")[0] != '\0')
        emit("ALTER TABLE ONLY " + name + " SET (" + rows.get(i, "reloptions") + ");\n");
    // The parents are joined in their old order, so that they get the same sequence numbers. The
    // catalog marking follows the joins, because a column that is not the child's own must have a
    // parent that accounts for it. For a child with nothing to mark, an empty string is emitted.
    if (own_order) {
        for (const std::string &p : parents)
            emit("ALTER TABLE ONLY " + name + " INHERIT " + p + ";\n");
        emit(inherited_only(oid, name));
    }

    // The placeholders have to go before the table is tied to its type: a typed table refuses DROP
    // COLUMN, and its columns must match those of the type.
    drop_placeholders(cols, oid, "ALTER TABLE ONLY " + name + " DROP COLUMN ");
    /* A typed table is made with its columns, for its dropped ones, and then tied to its type. */
    if (!rows.is_null(i, "oftype"))
        emit("ALTER TABLE ONLY " + name + " OF " + rows.get(i, "oftype") + ";\n");
    // Inherited columns are not skipped here, because a child may have its own default, storage or
    // statistics target for them. ONLY keeps each statement from reaching the table's children,
    // which are handled in their own turn.
    for (int c = 0; c < cols.count(); c++) {
        std::string col = id(cols.get(c, "attname"));
        if (cols.flag(c, "attisdropped"))
            continue;
        if (!cols.is_null(c, "default_expr"))
            emit("ALTER TABLE ONLY " + name + " ALTER COLUMN " + col + " SET DEFAULT " + cols.get(c, "default_expr") +
                 ";\n");
        // Storage is written only where it departs from the type's default. For a type stored as
        // 'x' and a column set to 'e', the lookup gives SET STORAGE EXTERNAL; a column still at
        // 'x' gives nothing. Both codes are strings, so they are compared with strcmp.
        if (!cols.is_null(c, "typstorage") && strcmp(cols.get(c, "attstorage"), cols.get(c, "typstorage")) != 0) {
            static const char *const storage_names[][2] = {
                {"p", "PLAIN"}, {"e", "EXTERNAL"}, {"m", "MAIN"}, {"x", "EXTENDED"}};
            for (const auto &s : storage_names)
                if (strcmp(cols.get(c, "attstorage"), s[0]) == 0)
                    emit("ALTER TABLE ONLY " + name + " ALTER COLUMN " + col + " SET STORAGE " + s[1] + ";\n");
        }
        // Here -1 means that the server's default target applies. A target of 0 is a real setting,
        // which turns statistics off for the column, and is therefore written.
        if (strcmp(cols.get(c, "attstattarget"), "-1") != 0)
            emit("ALTER TABLE ONLY " + name + " ALTER COLUMN " + col + " SET STATISTICS " +
                 cols.get(c, "attstattarget") + ";\n");
    }
    // The owner is set before the privileges, which are worked out relative to that owner.
    emit_owner("ALTER TABLE " + name + " OWNER TO " + id(rows.get(i, "owner")) + ";\n");
    if (!rows.is_null(i, "relacl"))
        emit_privileges(rows.get(i, "relacl"), "TABLE", name, rows.get(i, "owner"));
    emit_column_options_and_privileges(cols, name, rows.get(i, "owner"));
    emit("\n");
    // With no_unlogged_table_data only the rows of an unlogged table are left out; its definition
    // has already been written above.
    bool skip_data = strcmp(rows.get(i, "relpersistence"), "u") == 0 && settings.no_unlogged_table_data;
    if (!settings.binary_upgrade && settings.with_data() && !skip_data)
        add_table_data(rows, i, cols, "");
}

/*
 * Tables. The upgrade joins children to their parents once every table
 * exists (dump_inheritance); a logical dump names the parents in INHERITS,
 * so a table comes after its parents.
 */
void Reading::dump_tables(int)
{
    Rows rows(run(conn, std::string(relation_query_head) + "WHERE c.relkind = 'r' AND " + user_object("c") + " AND " +
                            user_namespace + " ORDER BY c.oid"));
    // Both vectors run parallel to rows: the names go into the statements, the OIDs decide the
    // order. In the upgrade they stay empty, so every table is ready on the first pass and the
    // tables come out in OID order.
    std::vector<std::vector<std::string>> parents(rows.count());
    std::vector<std::vector<std::string>> parent_oids(rows.count());
    if (!settings.binary_upgrade) {
        for (int i = 0; i < rows.count(); i++) {
            // The order by inhseqno must be kept, as it becomes the order of the INHERITS list and
            // so of the columns, which dump_table relies on when it works out the expected layout.
            Rows inh(run(conn, std::string("SELECT i.inhparent, qx_catalog.quote_ident(n.nspname) || '.' || "
                                           "qx_catalog.quote_ident(p.relname) AS parent FROM qx_catalog.qx_inherits i "
                                           "JOIN qx_catalog.qx_class p ON p.oid = i.inhparent "
                                           "JOIN qx_catalog.qx_namespace n ON n.oid = p.relnamespace WHERE i.inhrelid = '") +
                                   rows.get(i, "oid") + "' ORDER BY i.inhseqno"));
            for (int j = 0; j < inh.count(); j++) {
                parents[i].push_back(inh.get(j, "parent"));
                parent_oids[i].push_back(inh.get(j, "inhparent"));
            }
        }
    }
    std::set<std::string> done;
    // Holds the tables this dump will write. A parent that a filter left out never gets into done,
    // so the readiness test must not wait for it.
    std::set<std::string> listed;
    for (int i = 0; i < rows.count(); i++)
        listed.insert(rows.get(i, "oid"));
    std::vector<bool> written(rows.count(), false);
    // Each pass writes the tables whose parents are done, and done grows during the pass. With
    // rows A, B, C, where A inherits from B and B from C, the first pass writes C, the second B
    // and the third A. If the parents come first in OID order, one pass is enough.
    for (int left = rows.count(); left > 0;) {
        int before = left;
        for (int i = 0; i < rows.count(); i++) {
            if (written[i])
                continue;
            bool ready = true;
            for (const std::string &p : parent_oids[i])
                ready = ready && (done.count(p) > 0 || listed.count(p) == 0);
            if (!ready)
                continue;
            dumpcat::note(settings.common, "dumping table %s.%s\n", rows.get(i, "nspname"), rows.get(i, "relname"));
            dump_table(rows, i, parents[i]);
            written[i] = true;
            done.insert(rows.get(i, "oid"));
            left--;
        }
        // A pass that writes nothing would be repeated forever, since what the remaining tables
        // wait for can no longer change.
        if (left == before)
            fail("the inheritance of the tables has a loop\n");
    }
}

/* Foreign tables: the relation and its row type keep their OIDs, the columns their numbers and options. */
void Reading::dump_foreign_tables(int)
{
    Rows rows(run(conn, std::string(relation_query_head) +
                            "WHERE c.relkind = 'f' AND " + user_object("c") + " AND " + user_namespace + " ORDER BY c.oid"));
    for (int i = 0; i < rows.count(); i++) {
        const char *oid = rows.get(i, "oid");
        std::string name = qualified(rows.get(i, "nspname"), rows.get(i, "relname"));
        Rows cols(columns_of(oid));
        // The server and the table's options are in a catalog of their own, keyed by the
        // relation's OID. Exactly one row is needed, because CREATE FOREIGN TABLE cannot be
        // written without a server name.
        Rows table(run(conn, std::string("SELECT s.srvname, f.ftoptions FROM qx_catalog.qx_foreign_table f "
                                         "JOIN qx_catalog.qx_foreign_server s ON s.oid = f.ftserver WHERE f.ftrelid = '") +
                                 oid + "'"));
        if (table.count() != 1)
            fail("foreign table %s has no server\n", name.c_str());
        begin_entry(Section::pre_data, "FOREIGN TABLE", rows.get(i, "nspname"), rows.get(i, "relname"),
                    rows.get(i, "owner"), "DROP FOREIGN TABLE IF EXISTS " + name + ";\n");
        tie("qx_class", oid);
        preset_relation(oid);
        // The text of options_clause is appended directly to the server's name, so it has to bring
        // its own leading space. It may also be empty, as the test for the column options below
        // shows.
        emit("CREATE FOREIGN TABLE " + name + " " + column_list(cols) + " SERVER " + id(table.get(0, "srvname")) +
             options_clause(table, 0, "ftoptions") + ";\n");
        // The drops come after the CREATE that made the placeholders and before the column
        // options, which are written only for live columns.
        drop_placeholders(cols, oid, "ALTER FOREIGN TABLE " + name + " DROP COLUMN ");
        for (int c = 0; c < cols.count(); c++) {
            if (cols.flag(c, "attisdropped"))
                continue;
            std::string options = options_clause(cols, c, "attfdwoptions");
            if (!options.empty())
                emit("ALTER FOREIGN TABLE " + name + " ALTER COLUMN " + id(cols.get(c, "attname")) + options + ";\n");
        }
        emit_owner("ALTER FOREIGN TABLE " + name + " OWNER TO " + id(rows.get(i, "owner")) + ";\n");
        // The kind is TABLE here as well: GRANT has no separate word for foreign tables and treats
        // them as tables.
        if (!rows.is_null(i, "relacl"))
            emit_privileges(rows.get(i, "relacl"), "TABLE", name, rows.get(i, "owner"));
        emit_column_options_and_privileges(cols, name, rows.get(i, "owner"));
        emit("\n");
    }
}

// LOCK TABLE works only inside a transaction block and holds until its end, so the caller must
// have a transaction open. ACCESS SHARE lets others read and write, but holds off a DROP or an
// ALTER that needs an exclusive lock, so that the tables stay as the dump reads them.
void Reading::lock_tables(const std::string &lock_wait_timeout)
{
    std::string sql = "SELECT qx_catalog.quote_ident(n.nspname) || '.' || qx_catalog.quote_ident(c.relname) AS name "
                      "FROM qx_catalog.qx_class c JOIN qx_catalog.qx_namespace n ON n.oid = c.relnamespace "
                      "WHERE c.relkind = 'r' AND c.oid >= 16384 AND n.nspname !~ '^qx_' "
                      "AND n.nspname <> 'information_schema'";
    // The filters are SQL conditions pasted in as they are, so the query above has to keep the
    // aliases n and c that they are written for.
    if (!settings.schema_filter.empty())
        sql += " AND " + settings.schema_filter;
    if (!settings.relation_filter.empty())
        sql += " AND " + settings.relation_filter;
    Rows rows(run(conn, sql + " ORDER BY c.oid"));
    // The limit is set after the list has been read, so it applies to the locks alone. It counts
    // for each LOCK statement separately: with a limit of 5 seconds and 3 tables the whole wait
    // can approach 15 seconds.
    if (!lock_wait_timeout.empty())
        ZQclear(run(conn, "SET statement_timeout = " + literal(lock_wait_timeout)));
    for (int i = 0; i < rows.count(); i++) {
        std::string lock = std::string("LOCK TABLE ") + rows.get(i, "name") + " IN ACCESS SHARE MODE";
        // The statement is executed directly and not through run, so that a failure can name the
        // table along with the server's message.
        ZQresult *res = ZQexec(conn, lock.c_str());
        if (ZQresultStatus(res) != ZQRES_COMMAND_OK)
            fail("could not lock table %s: %s", rows.get(i, "name"), ZQerrorMessage(conn));
        ZQclear(res);
    }
    // Zero removes the limit again. Without this the long reads of the dump itself would be cut
    // off after the time meant for a lock.
    if (!lock_wait_timeout.empty())
        ZQclear(run(conn, "SET statement_timeout = 0"));
}

// With only set, the constraint is added to this table alone. Without it, ALTER TABLE also reaches
// the children, which is how a parent's check gets to tables that already inherit from it; the
// logical dump relies on this for the checks it makes apart from their tables.
void Reading::emit_constraint(const Rows &cons, int i, Section section, const char *desc, bool only)
{
    std::string table = qualified(cons.get(i, "nspname"), cons.get(i, "relname"));
    // A constraint's name is unique only within its table, so the entry's name leads with the
    // table's, such as "orders total_check" for total_check on orders.
    begin_entry(section, desc, cons.get(i, "nspname"), std::string(cons.get(i, "relname")) + " " + cons.get(i, "conname"),
                cons.get(i, "owner"),
                "ALTER TABLE IF EXISTS ONLY " + table + " DROP CONSTRAINT IF EXISTS " + id(cons.get(i, "conname")) +
                    ";\n");
    tie("qx_constraint", cons.get(i, "oid"));
    emit(std::string("ALTER TABLE ") + (only ? "ONLY " : "") + table + " ADD CONSTRAINT " + id(cons.get(i, "conname")) +
         " " + cons.get(i, "def") + ";\n");
}

/*
 * The condition that index i backs no key constraint (a key makes its index
 * itself). The keys' indexes are read once, into a hash: no index leads with
 * conindid, so a probe per index would scan every constraint.
 */
std::string Reading::index_of_no_key()
{
    // The text refers to the alias i, which the query using it must give to qx_index. The contype
    // condition keeps the list to constraints that own an index; a null in the list would make NOT
    // IN true for no index at all.
    return "i.indexrelid NOT IN (SELECT co.conindid FROM qx_catalog.qx_constraint co "
           "WHERE co.contype IN ('p', 'u', 'x'))";
}

void Reading::dump_constraints_and_indexes(int part)
{
    bool logical = !settings.binary_upgrade;
    // Shared by the queries for keys, checks and foreign keys; each appends its contype and its
    // order. Inherited checks are let through here because the upgrade needs them, so the queries
    // of the logical dump add conislocal again. The parentheses matter, as AND binds tighter than
    // OR.
    std::string head = std::string("SELECT co.oid, co.conname, co.contype, co.conindid, n.nspname, c.relname, "
                                   "r.rolname AS owner, qx_catalog.qx_get_constraintdef(co.oid) AS def, "
                                   "(SELECT ic.relname FROM qx_catalog.qx_class ic WHERE ic.oid = co.conindid) AS idxname, "
                                   "coalesce((SELECT s.spcname FROM qx_catalog.qx_class ic JOIN qx_catalog.qx_tablespace s "
                                   "ON s.oid = ic.reltablespace WHERE ic.oid = co.conindid), '') AS idxspace "
                                   "FROM qx_catalog.qx_constraint co JOIN qx_catalog.qx_class c ON c.oid = co.conrelid "
                                   "JOIN qx_catalog.qx_namespace n ON n.oid = c.relnamespace "
                                   "JOIN qx_catalog.qx_roles r ON r.oid = c.relowner "
                                   "WHERE " + user_object("c") + " AND c.relkind = 'r' AND (co.conislocal OR co.contype = 'c') AND ") +
                       user_namespace;
    /* By name in a logical dump: a parallel restore makes them in no fixed order. */
    const char *by_name = " ORDER BY n.nspname, c.relname, co.conname";
    // Keys and indexes come before the foreign keys further down, since a foreign key can be made
    // only once the referenced columns have their unique index.
    if (part != ConstraintPart::checks) {
        Rows keys(run(conn, head + " AND co.contype IN ('p', 'u', 'x')" + (logical ? by_name : " ORDER BY co.conindid")));
        for (int i = 0; i < keys.count(); i++) {
            std::string table = qualified(keys.get(i, "nspname"), keys.get(i, "relname"));
            begin_entry(Section::post_data, "CONSTRAINT", keys.get(i, "nspname"),
                        std::string(keys.get(i, "relname")) + " " + keys.get(i, "conname"), keys.get(i, "owner"),
                        "ALTER TABLE IF EXISTS ONLY " + table + " DROP CONSTRAINT IF EXISTS " +
                            id(keys.get(i, "conname")) + ";\n");
            tie("qx_constraint", keys.get(i, "oid"));
            tie("qx_class", keys.get(i, "conindid"));
            // ADD CONSTRAINT makes the index implicitly, so the OID to keep is that of the index
            // behind the key, and it has to be set before the statement runs.
            preset("set_next_index_qx_class_oid", keys.get(i, "conindid"));
            emit("ALTER TABLE ONLY " + table + " ADD CONSTRAINT " + id(keys.get(i, "conname")) + " " + keys.get(i, "def") +
                 ";\n");
            place_in(keys.get(i, "idxspace"));
        }
        Rows indexes(run(conn, std::string("SELECT i.indexrelid, i.indisclustered, n.nspname, c.relname, ic.relname AS idxname, "
                                           "r.rolname AS owner, qx_catalog.qx_get_indexdef(i.indexrelid) AS def, "
                                           "coalesce((SELECT s.spcname FROM qx_catalog.qx_tablespace s "
                                           "WHERE s.oid = ic.reltablespace), '') AS tablespace "
                                           "FROM qx_catalog.qx_index i JOIN qx_catalog.qx_class c ON c.oid = i.indrelid "
                                           "JOIN qx_catalog.qx_class ic ON ic.oid = i.indexrelid "
                                           "JOIN qx_catalog.qx_namespace n ON n.oid = c.relnamespace "
                                           "JOIN qx_catalog.qx_roles r ON r.oid = c.relowner "
                                           "WHERE " + user_object("c") + " AND c.relkind = 'r' AND ") +
                                   user_namespace + " AND " + index_of_no_key() +
                                   (logical ? " ORDER BY n.nspname, ic.relname" : " ORDER BY i.indexrelid")));
        for (int i = 0; i < indexes.count(); i++) {
            begin_entry(Section::post_data, "INDEX", indexes.get(i, "nspname"), indexes.get(i, "idxname"),
                        indexes.get(i, "owner"),
                        "DROP INDEX IF EXISTS " + qualified(indexes.get(i, "nspname"), indexes.get(i, "idxname")) +
                            ";\n");
            tie("qx_class", indexes.get(i, "indexrelid"));
            preset("set_next_index_qx_class_oid", indexes.get(i, "indexrelid"));
            emit(std::string(indexes.get(i, "def")) + ";\n");
            place_in(indexes.get(i, "tablespace"));
            // In a logical dump the mark belongs to the entry of its index, so it is restored
            // straight after the index is made, whatever the order among the entries.
            if (logical && indexes.flag(i, "indisclustered"))
                emit("ALTER TABLE " + qualified(indexes.get(i, "nspname"), indexes.get(i, "relname")) + " CLUSTER ON " +
                     id(indexes.get(i, "idxname")) + ";\n");
        }
        // The upgrade writes the marks in a second pass, once all the index statements are out.
        if (!logical)
            for (int i = 0; i < indexes.count(); i++)
                if (indexes.flag(i, "indisclustered"))
                    emit("ALTER TABLE " + qualified(indexes.get(i, "nspname"), indexes.get(i, "relname")) +
                         " CLUSTER ON " + id(indexes.get(i, "idxname")) + ";\n");
    }
    // The counterpart of dump_table's query, which excludes the same condition: a local, validated
    // check is thus written either inside CREATE TABLE or here, and never in both places.
    if (logical && part == ConstraintPart::checks) {
        /* Only a table's own checks: INHERITS brings the others. */
        Rows cons(run(conn, head + " AND co.contype = 'c' AND co.conislocal AND co.convalidated AND " +
                                check_calls_user_function + " ORDER BY co.oid"));
        for (int i = 0; i < cons.count(); i++)
            emit_constraint(cons, i, Section::pre_data, "CHECK CONSTRAINT", false);
        return;
    }
    /* A check not validated may have rows against it: it is made NOT VALID after the data. */
    if (logical) {
        Rows cons(run(conn, head + " AND co.contype = 'c' AND co.conislocal AND NOT co.convalidated" + by_name));
        for (int i = 0; i < cons.count(); i++)
            emit_constraint(cons, i, Section::post_data, "CHECK CONSTRAINT", false);
    }
    /* Inherited checks too: a child needs them before it joins its parents (dump_inheritance). */
    for (const char *kind : {"c", "f"}) {
        // By now a logical dump has covered its checks in three places: in CREATE TABLE, under
        // ConstraintPart::checks, and among those not validated just above. Going on would make
        // them twice.
        if (logical && kind[0] == 'c')
            continue;
        // In a logical dump foreign keys wait until the data is in, as rows loaded before the rows
        // they refer to would be refused. The upgrade loads no rows through these statements and
        // so can make them with the definitions.
        Rows cons(run(conn, head + " AND co.contype = '" + kind + "'" + (logical ? by_name : " ORDER BY co.oid")));
        for (int i = 0; i < cons.count(); i++)
            emit_constraint(cons, i, logical ? Section::post_data : Section::pre_data,
                            kind[0] == 'c' ? "CHECK CONSTRAINT" : "FK CONSTRAINT", true);
    }
}

/*
 * Inheritance, once every table has its columns and checks: each child
 * joins its parents in their old order, which counts its inherited columns
 * and checks; then those it only inherits are marked as not its own.
 */
void Reading::dump_inheritance(int)
{
    // The filter applies to n, the child's schema. Sorting by child and then by inhseqno makes the
    // INHERIT statements rebuild the same numbering of the parents.
    Rows rows(run(conn, std::string("SELECT i.inhrelid, qx_catalog.quote_ident(n.nspname) || '.' || "
                                    "qx_catalog.quote_ident(c.relname) AS child, qx_catalog.quote_ident(pn.nspname) || '.' || "
                                    "qx_catalog.quote_ident(p.relname) AS parent "
                                    "FROM qx_catalog.qx_inherits i JOIN qx_catalog.qx_class c ON c.oid = i.inhrelid "
                                    "JOIN qx_catalog.qx_namespace n ON n.oid = c.relnamespace "
                                    "JOIN qx_catalog.qx_class p ON p.oid = i.inhparent "
                                    "JOIN qx_catalog.qx_namespace pn ON pn.oid = p.relnamespace WHERE ") +
                            user_namespace + " ORDER BY i.inhrelid, i.inhseqno"));
    for (int i = 0; i < rows.count(); i++)
        emit(std::string("ALTER TABLE ONLY ") + rows.get(i, "child") + " INHERIT " + rows.get(i, "parent") + ";\n");
    // A child with several parents has a row in qx_inherits for each of them; DISTINCT has it
    // marked once.
    Rows inherited(run(conn, std::string("SELECT DISTINCT i.inhrelid FROM qx_catalog.qx_inherits i "
                                         "JOIN qx_catalog.qx_class c ON c.oid = i.inhrelid "
                                         "JOIN qx_catalog.qx_namespace n ON n.oid = c.relnamespace WHERE ") +
                               user_namespace + " ORDER BY 1"));
    for (int i = 0; i < inherited.count(); i++) {
        // The child's old OID can be used in the emitted text here, because the upgrade restores
        // tables under their old OIDs. The logical dump cannot do this, so inherited_only goes by
        // name.
        std::string rel = std::string("'") + inherited.get(i, "inhrelid") + "'::qx_catalog.oid";
        // column_list made these columns as the child's own, and INHERIT leaves that mark in
        // place. The source catalog tells which were only inherited, and the UPDATEs bring that
        // back after the joins above.
        Rows cols(run(conn, "SELECT attname FROM qx_catalog.qx_attribute WHERE attrelid = " + rel +
                                " AND attnum > 0 AND NOT attisdropped AND NOT attislocal ORDER BY attnum"));
        for (int c = 0; c < cols.count(); c++)
            emit("UPDATE qx_catalog.qx_attribute SET attislocal = false WHERE attrelid = " + rel + " AND attname = " +
                 literal(cols.get(c, "attname")) + ";\n");
        Rows checks(run(conn, "SELECT conname FROM qx_catalog.qx_constraint WHERE conrelid = " + rel +
                                  " AND contype = 'c' AND NOT conislocal ORDER BY oid"));
        for (int c = 0; c < checks.count(); c++)
            emit("UPDATE qx_catalog.qx_constraint SET conislocal = false WHERE conrelid = " + rel + " AND conname = " +
                 literal(checks.get(c, "conname")) + ";\n");
    }
    if (rows.count() > 0)
        emit("\n");
}

void Reading::dump_sequence_ownership(int)
{
    /* Only where both are dumped: -t may choose the one and not the other. */
    std::string both = "TRUE";
    // The relation filter is written for the alias c, so each subquery calls the relation c and
    // ties it by OID, once to the sequence and once to the table. Without a filter the condition
    // stays TRUE.
    if (!settings.relation_filter.empty())
        for (const char *rel : {"s", "t"})
            both += std::string(" AND EXISTS (SELECT 1 FROM qx_catalog.qx_class c WHERE c.oid = ") + rel + ".oid AND " +
                    settings.relation_filter + ")";
    // OWNED BY is recorded as an automatic dependency of the sequence on a table's column. The
    // join on refobjsubid finds the column's name and also drops dependencies on a table as a
    // whole, whose refobjsubid matches no column.
    Rows rows(run(conn, std::string("SELECT s.oid, t.oid AS toid, n.nspname, s.relname, tn.nspname AS tnspname, t.relname AS tname, a.attname "
                                    "FROM qx_catalog.qx_depend d JOIN qx_catalog.qx_class s ON s.oid = d.objid "
                                    "JOIN qx_catalog.qx_namespace n ON n.oid = s.relnamespace "
                                    "JOIN qx_catalog.qx_class t ON t.oid = d.refobjid "
                                    "JOIN qx_catalog.qx_namespace tn ON tn.oid = t.relnamespace "
                                    "JOIN qx_catalog.qx_attribute a ON a.attrelid = t.oid AND a.attnum = d.refobjsubid "
                                    "WHERE d.classid = 'qx_catalog.qx_class'::qx_catalog.regclass "
                                    "AND d.refclassid = 'qx_catalog.qx_class'::qx_catalog.regclass "
                                    "AND s.relkind = 'S' AND d.deptype = 'a' AND " + user_object("s") + " AND ") +
                            both + " AND " + user_namespace + " ORDER BY s.oid"));
    for (int i = 0; i < rows.count(); i++) {
        // This has to be an entry of its own: a column's default may need the sequence to exist
        // first, while OWNED BY needs the table, so neither CREATE could hold it.
        begin_entry(Section::pre_data, "SEQUENCE OWNED BY", rows.get(i, "nspname"), rows.get(i, "relname"), "");
        tie("qx_class", rows.get(i, "oid"), true);
        tie("qx_class", rows.get(i, "toid"), true);
        emit("ALTER SEQUENCE " + qualified(rows.get(i, "nspname"), rows.get(i, "relname")) + " OWNED BY " +
             qualified(rows.get(i, "tnspname"), rows.get(i, "tname")) + "." + id(rows.get(i, "attname")) + ";\n");
    }
    if (rows.count() > 0)
        emit("\n");
}

/* Triggers of the user's making, once their tables and functions exist; each keeps its firing mode. */
std::string Reading::trigger_query(int)
{
    // Internal triggers are those the server makes to enforce constraints such as foreign keys.
    // They come back with their constraints, and writing them here would make them twice.
    return std::string("SELECT t.oid, t.tgenabled, qx_catalog.qx_get_triggerdef(t.oid) AS def, t.tgname, n.nspname, c.relname, "
                       "r.rolname AS owner FROM qx_catalog.qx_trigger t "
                       "JOIN qx_catalog.qx_class c ON c.oid = t.tgrelid "
                       "JOIN qx_catalog.qx_namespace n ON n.oid = c.relnamespace "
                       "JOIN qx_catalog.qx_roles r ON r.oid = c.relowner "
                       "WHERE NOT t.tgisinternal AND " + user_object("c") + " AND ") +
           user_namespace + (settings.binary_upgrade ? " ORDER BY t.oid" : " ORDER BY n.nspname, c.relname, t.tgname");
}

/* A trigger's or rule's names: by its table. */
Reading::Named Reading::on_table_names(const Kind &kind, const Rows &rows, int i)
{
    // The name is quoted for use in statements, while the tag keeps the raw names. Both the tag
    // and the DROP need the table, because such names are unique only within it: trigger audit on
    // app.orders gets the tag "orders audit" and a DROP that ends in "ON app.orders;".
    Named o;
    o.name = id(rows.get(i, kind.name_column));
    std::string table = qualified(rows.get(i, "nspname"), rows.get(i, "relname"));
    o.tag = std::string(rows.get(i, "relname")) + " " + rows.get(i, kind.name_column);
    o.drop = std::string("DROP ") + kind.drop_word + " IF EXISTS " + o.name + " ON " + table + ";\n";
    return o;
}

void Reading::emit_firing_mode(const Rows &rows, int i, const char *mode, const char *word, const Named &o)
{
    // CREATE TRIGGER and CREATE RULE have no clause for the firing mode, so it is set by a
    // separate statement, which must follow the CREATE. The table is named as well, since the
    // object's name alone does not identify it.
    emit(firing_mode_statement(qualified(rows.get(i, "nspname"), rows.get(i, "relname")), word, o.name, mode));
}

void Reading::create_trigger(const Rows &rows, int i, const Named &o)
{
    emit(std::string(rows.get(i, "def")) + ";\n");
    emit_firing_mode(rows, i, rows.get(i, "tgenabled"), "TRIGGER", o);
}

/*
 * Rules other than the ones that make views, after every relation they can
 * name, from the deparser's text; a disabled or replica rule keeps its
 * firing mode.
 */
std::string Reading::rule_query(int)
{
    // The rule named _RETURN is the one that makes a relation a view, so it comes with the view's
    // own definition. The roles take the alias o here because r is the rule.
    return std::string("SELECT r.oid, n.nspname, c.relname, r.rulename, r.ev_enabled, o.rolname AS owner, "
                       "qx_catalog.qx_get_ruledef(r.oid) AS def "
                       "FROM qx_catalog.qx_rewrite r JOIN qx_catalog.qx_class c ON c.oid = r.ev_class "
                       "JOIN qx_catalog.qx_namespace n ON n.oid = c.relnamespace "
                       "JOIN qx_catalog.qx_roles o ON o.oid = c.relowner "
                       "WHERE " + user_object("r") + " AND " + user_object("c") + " AND r.rulename <> '_RETURN' AND ") +
           user_namespace + " ORDER BY r.oid";
}

void Reading::create_rule(const Rows &rows, int i, const Named &o)
{
    // The rule deparser closes its text with a semicolon, unlike the one for triggers, so the text
    // goes through without_end before one is added.
    emit(without_end(rows.get(i, "def")) + ";\n");
    emit_firing_mode(rows, i, rows.get(i, "ev_enabled"), "RULE", o);
}

} // namespace dumpcat
