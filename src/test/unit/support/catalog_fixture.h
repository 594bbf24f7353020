// Catalog heaps the catalog caches can read before bootstrap creates them,
// each a relation of schema qx_catalog registered with the relation cache,
// with storage in the data directory: the catalogs whose columns are
// compiled in (qx_class, qx_attribute, qx_proc, qx_type, qx_database,
// qx_authid, qx_auth_members, qx_index), qx_attrdef, and the catalogs whose
// columns and rows the fixture reads from the generated bootstrap script
// (qx_namespace, qx_am, qx_amop, qx_amproc, qx_opclass, qx_opfamily,
// qx_operator, qx_cast, qx_collation, qx_conversion, qx_range,
// qx_constraint, qx_statistic, qx_language, qx_tablespace, the four
// text-search catalogs, qx_foreign_data_wrapper, qx_foreign_server,
// qx_largeobject_metadata, qx_extension, qx_depend, qx_shdepend, qx_rewrite,
// qx_trigger and qx_inherits). qx_type's rows come from the script too, qx_class
// and qx_attribute describe the fixture's own catalogs. Used inside a
// backend of a test cluster.
#pragma once

#include "corvex.h"

#include "access/htup.h"
#include "support/buffer_relation.h"
#include "support/template1_checks.h"
#include "utils/rel.h"

#include <functional>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

class CatalogFixture {
  public:
    // fill: create the storage and insert the rows in a committed transaction
    // of their own (call outside a transaction); otherwise only register the
    // descriptors of catalogs another backend of the cluster filled.
    explicit CatalogFixture(bool fill = true);
    ~CatalogFixture();
    CatalogFixture(const CatalogFixture &) = delete;
    CatalogFixture &operator=(const CatalogFixture &) = delete;

    Relation rel(Oid catalog);
    // A row of the catalog: every column zero (name columns empty, variable-length ones null)
    // except those given by name; oid is the row's OID where the catalog has one.
    HeapTuple form_row(Oid catalog, std::initializer_list<std::pair<const char *, Datum>> values, Oid oid = InvalidOid);
    // A qx_type row of schema qx_catalog with typlen 4, not inserted.
    HeapTuple type_row(Oid oid, const char *name);
    // Rows the fixture inserted, per catalog.
    int rows(Oid catalog);
    // Deletes every row of the catalog in the current transaction, for tests
    // that lay out a catalog's rows themselves.
    void empty(Oid catalog);

    struct Catalog;

  private:
    Catalog &find(Oid catalog);
    std::vector<std::unique_ptr<Catalog>> catalogs_;
};

// Writes the relation map files a bootstrapped cluster has, each catalog
// mapped to a file node equal to its OID (a filling fixture does this itself).
void WriteIdentityRelationMaps();

class ProcHarness;
// Runs body in a new backend of database 1 with the catalog caches made, the
// catalogs filled and a transaction open (aborted afterwards); false when it failed.
bool RunInCatalogBackend(ProcHarness &harness, const std::function<void(CatalogFixture &)> &body);
