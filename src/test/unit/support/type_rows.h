// qx_type rows a test adds to template1's real catalog inside its
// transaction: base, composite, domain or enum kinds of schema qx_catalog,
// with the I/O functions, element and array links the type routines read.
#pragma once

#include "support/template1_checks.h"

#include "catalog/qx_oids.h"

struct TypeRowSpec {
    Oid oid = InvalidOid;
    const char *name = nullptr;
    char typtype = 'b';
    int16 typlen = 4; // 4 is passed by value, aligned 'i', plain storage; others by reference, extended
    Oid typelem = InvalidOid;
    Oid typarray = InvalidOid;
    Oid basetype = InvalidOid;
    // I/O functions by OID (0: none); int4's text functions unless told otherwise.
    Oid input = 42, output = 43, receive = InvalidOid, send = InvalidOid;
    char delim = ',';
};

// Inserts the row of spec with its index entries and makes it visible to the next command.
inline void InsertTypeRow(const TypeRowSpec &spec)
{
    bool byval = spec.typlen == 4;
    InsertCatalogRow(TypeRelationId,
                     {{"typname", CatalogNameValue(spec.name)},
                      {"typnamespace", ObjectIdGetDatum(QX_CATALOG_NAMESPACE)},
                      {"typowner", ObjectIdGetDatum(BOOTSTRAP_SUPERUSERID)},
                      {"typlen", Int16GetDatum(spec.typlen)},
                      {"typbyval", BoolGetDatum(byval)},
                      {"typtype", CharGetDatum(spec.typtype)},
                      {"typcategory", CharGetDatum(spec.typelem != InvalidOid ? 'A' : 'U')},
                      {"typisdefined", BoolGetDatum(true)},
                      {"typdelim", CharGetDatum(spec.delim)},
                      {"typelem", ObjectIdGetDatum(spec.typelem)},
                      {"typarray", ObjectIdGetDatum(spec.typarray)},
                      {"typinput", ObjectIdGetDatum(spec.input)},
                      {"typoutput", ObjectIdGetDatum(spec.output)},
                      {"typreceive", ObjectIdGetDatum(spec.receive)},
                      {"typsend", ObjectIdGetDatum(spec.send)},
                      {"typalign", CharGetDatum('i')},
                      {"typstorage", CharGetDatum(byval ? 'p' : 'x')},
                      {"typbasetype", ObjectIdGetDatum(spec.basetype)},
                      {"typtypmod", Int32GetDatum(-1)}},
                     spec.oid);
    CommandCounterIncrement();
}

// Functions of the element types tests add.
constexpr Oid kTextIn = F_TEXTIN, kTextOut = F_TEXTOUT, kTextRecv = F_TEXTRECV, kTextSend = F_TEXTSEND;
constexpr Oid kOidIn = F_OIDIN, kOidOut = F_OIDOUT, kOidRecv = F_OIDRECV, kOidSend = F_OIDSEND;
constexpr Oid kArrayIn = F_ARRAY_IN, kArrayOut = F_ARRAY_OUT, kArrayRecv = F_ARRAY_RECV, kArraySend = F_ARRAY_SEND;
