/*
 * The order of a logical dump: each entry after the entries it depends on,
 * by qx_depend and by what the catalog reader records (see tie()), within
 * its section; where nothing orders two entries they keep the reader's
 * order, by kind and name, so that a dump of the same database is the same.
 */
#pragma once

#include "dumpcatalog.h"

#include <string>
#include <vector>

namespace dumpcat {

/*
 * Puts the entries in that order and fills in each one's deps. A loop
 * through a view's body is broken by making the view first as a stand-in
 * with its columns and giving it its body in a later entry, one through a
 * domain's checks by adding them in a later entry; another loop is
 * reported and its entries keep the reader's order.
 */
void sort_entries(ZQconn *conn, std::vector<Entry> &entries);

/* A row of qx_depend: row obj depends on row ref ("catalog:oid") in the way type says ('n', 'a', 'i', 'e'). */
struct DependLink {
    std::string obj, ref;
    char type;
};

/* The same, with the dependencies given. */
void sort_entries(std::vector<Entry> &entries, const std::vector<DependLink> &links);

} // namespace dumpcat
