// The encodings of a backend and the conversions between them: start-up
// with a pending client encoding, preparing and selecting conversions inside
// and outside transactions, the cached client conversions, the general
// conversion with its LOG paths and size limit, and the SQL conversion
// functions. The conversion procedures live in a test module.
#include "corvex.h"

#include "support/local_xact.h"
#include "support/report_recorder.h"
#include "support/template1_checks.h"
#include "access/heapam.h"
#include "access/xact.h"
#include "catalog/indexing.h"
#include "storage/ipc.h"
#include "catalog/namespace.h"
#include "catalog/qx_oids.h"
#include "mb/qx_wchar.h"
#include "test_support.h"
#include "utils/elog_internal.h"
#include "utils/fmgrprotos.h"
#include "utils/guc.h"
#include "utils/syscache.h"
#include "utils/oid.h"
#include "utils/rel.h"
#include "utils/snapmgr.h"
#include "utils/varlena.h"
#include "varatt.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Enters or leaves a transaction of the template1 backend.
void set_in_transaction(bool on)
{
    if (on && !IsTransactionState()) {
        StartTransactionCommand();
        (void) GetTransactionSnapshot();
    } else if (!on && IsTransactionState()) {
        CommitTransactionCommand();
    }
}

constexpr Oid kC = 13;
constexpr Oid kLatin1ToUtf8 = 72001, kUtf8ToLatin1 = 72002;
Oid conv_args[5] = {23, 23, 2275, 2281, 23};

Datum name_of(const char *s)
{
    return DirectFunctionCall1(namein, CStringGetDatum(s));
}

// The qx_proc row of a conversion procedure: a C function of the test module.
void add_conversion_proc(Oid oid, const char *symbol)
{
    InsertCatalogRow(ProcedureRelationId,
                     {{"proname", name_of(symbol)},
                      {"pronamespace", ObjectIdGetDatum(QX_CATALOG_NAMESPACE)},
                      {"proowner", ObjectIdGetDatum(10)},
                      {"prolang", ObjectIdGetDatum(kC)},
                      {"procost", Float4GetDatum(1)},
                      {"proisstrict", BoolGetDatum(true)},
                      {"provolatile", CharGetDatum('i')},
                      {"pronargs", Int16GetDatum(5)},
                      {"prorettype", ObjectIdGetDatum(2278)}, // void
                      {"proargtypes", PointerGetDatum(buildoidvector(conv_args, 5))},
                      {"prosrc", PointerGetDatum(cstring_to_text(symbol))},
                      {"probin", PointerGetDatum(cstring_to_text(MB_CONV_TEST_MODULE))}},
                     oid);
}

// A qx_conversion row of qx_catalog for the pair, the default unless told otherwise.
void add_conversion(const char *name, int32 from, int32 to, Oid proc, bool isdefault = true)
{
    InsertCatalogRow(ConversionRelationId, {{"conname", name_of(name)},
                                            {"connamespace", ObjectIdGetDatum(QX_CATALOG_NAMESPACE)},
                                            {"conowner", ObjectIdGetDatum(10)},
                                            {"conforencoding", Int32GetDatum(from)},
                                            {"contoencoding", Int32GetDatum(to)},
                                            {"conproc", ObjectIdGetDatum(proc)},
                                            {"condefault", BoolGetDatum(isdefault)}});
}

// Removes the default conversion of the pair in the current transaction.
void drop_default_conversion(int32 from, int32 to)
{
    Relation rel = heap_open(ConversionRelationId, RowExclusiveLock);
    HeapScanDesc scan = heap_beginscan(rel, SnapshotNow, 0, nullptr);
    while (HeapTuple t = heap_getnext(scan, ScanDirectionKind::Forward)) {
        bool isnull;
        auto col = [&](int n) { return heap_getattr(t, n, RelationGetDescr(rel), &isnull); };
        if (DatumGetInt32(col(4)) == from && DatumGetInt32(col(5)) == to)
            simple_heap_delete(rel, &t->t_self);
    }
    heap_endscan(scan);
    heap_close(rel, RowExclusiveLock);
    CommandCounterIncrement();
}

// A template1 cluster with LATIN1 <-> UTF8 conversion procedures and defaults;
// each test runs in a backend of it as a UTF8 database, inside a transaction.
class ClientEncoding : public ::testing::Test {
  protected:
    // A cluster with the conversions committed.
    static Template1 *make_cluster()
    {
        auto *db = new Template1;
        check_in_template1(
            *db,
            [] {
                add_conversion_proc(kLatin1ToUtf8, "latin1_to_utf8");
                add_conversion_proc(kUtf8ToLatin1, "utf8_to_latin1");
                add_conversion("latin1_to_utf8", QX_LATIN1, QX_UTF8, kLatin1ToUtf8);
                add_conversion("utf8_to_latin1", QX_UTF8, QX_LATIN1, kUtf8ToLatin1);
            },
            true);
        return db;
    }
    static void SetUpTestSuite() { db_ = make_cluster(); }
    static void TearDownTestSuite()
    {
        delete db_;
        db_ = nullptr;
    }
    // Runs the test's checks in a backend whose database encoding is UTF8;
    // a test whose checks commit catalog changes asks for a cluster of its own.
    void in_backend(const std::function<void()> &checks, bool own_cluster = false)
    {
        std::unique_ptr<Template1> own(own_cluster ? make_cluster() : nullptr);
        check_in_template1(own ? *own : *db_, [&] {
            SetDatabaseEncoding(QX_UTF8);
            checks();
            set_in_transaction(true);
        });
    }
    static Template1 *db_;
};
Template1 *ClientEncoding::db_ = nullptr;

std::string converted(const char *result, const char *input)
{
    EXPECT_NE(result, input) << "expected a converted copy";
    return result;
}

TEST_F(ClientEncoding, ClientTextIsConvertedBothWays)
{
    in_backend([&] {
        ASSERT_EQ(PrepareClientEncoding(QX_LATIN1), 0);
        ASSERT_EQ(SetClientEncoding(QX_LATIN1), 0);
        EXPECT_EQ(qx_get_client_encoding(), QX_LATIN1);
        EXPECT_STREQ(qx_get_client_encoding_name(), "LATIN1");

        const char *in = "caf\xE9";
        EXPECT_EQ(converted(qx_client_to_server(in, 4), in), "caf\xC3\xA9");
        const char *out = "caf\xC3\xA9!";
        EXPECT_EQ(converted(qx_server_to_client(out, 6), out), "caf\xE9!");

        auto err = catch_error([] { qx_server_to_client("\xE3\x81\x82", 3); });
        ASSERT_TRUE(err);
        EXPECT_EQ(err->sqlstate_text(), "22P05");
        EXPECT_EQ(err->message, "character with byte sequence 0xe3 0x81 0x82 in encoding \"UTF8\" "
                                "has no equivalent in encoding \"LATIN1\"");
        err = catch_error([] { qx_client_to_server(std::string("a\0", 2).c_str(), 2); });
        ASSERT_TRUE(err);
        EXPECT_EQ(err->message, "invalid byte sequence for encoding \"LATIN1\": 0x00");

        // The empty text and text in the database encoding itself are not converted.
        EXPECT_EQ(qx_client_to_server(in, 0), in);
        const char *utf = "\xC3\xA9";
        EXPECT_EQ(qx_any_to_server(utf, 2, QX_UTF8), utf);
        EXPECT_EQ(qx_server_to_any(utf, 2, QX_SQL_ASCII), utf);
    });
}

TEST_F(ClientEncoding, CachedConversionNeedsNoCatalogNorTransaction)
{
    in_backend([&] {
        ASSERT_EQ(PrepareClientEncoding(QX_LATIN1), 0);
        ASSERT_EQ(SetClientEncoding(QX_LATIN1), 0);
        drop_default_conversion(QX_LATIN1, QX_UTF8);
        set_in_transaction(false);
        const char *in = "\xE9t\xE9";
        EXPECT_EQ(converted(qx_client_to_server(in, 3), in), "\xC3\xA9t\xC3\xA9");
    }, true);
}

TEST_F(ClientEncoding, OutsideATransactionOnlyPreparedPairs)
{
    in_backend([&] {
        set_in_transaction(false);
        EXPECT_EQ(PrepareClientEncoding(QX_LATIN2), -1);
        EXPECT_EQ(SetClientEncoding(QX_LATIN2), -1);
        EXPECT_EQ(qx_get_client_encoding(), QX_SQL_ASCII); // unchanged

        set_in_transaction(true);
        EXPECT_EQ(PrepareClientEncoding(QX_LATIN2), -1); // no conversion exists
        ASSERT_EQ(PrepareClientEncoding(QX_LATIN1), 0);
        set_in_transaction(false);
        EXPECT_EQ(PrepareClientEncoding(QX_LATIN1), 0);
        EXPECT_EQ(SetClientEncoding(QX_LATIN1), 0);
        EXPECT_EQ(qx_get_client_encoding(), QX_LATIN1);

        // Choosing the same pair again, prepared twice more, keeps working.
        set_in_transaction(true);
        ASSERT_EQ(PrepareClientEncoding(QX_LATIN1), 0);
        ASSERT_EQ(PrepareClientEncoding(QX_LATIN1), 0);
        EXPECT_EQ(SetClientEncoding(QX_LATIN1), 0);
        const char *in = "\xE9";
        EXPECT_EQ(converted(qx_client_to_server(in, 1), in), "\xC3\xA9");

        EXPECT_EQ(PrepareClientEncoding(42), -1);
        EXPECT_EQ(SetClientEncoding(-1), -1);
    });
}

TEST_F(ClientEncoding, NoConversionForTheDatabaseEncodingOrSqlAscii)
{
    in_backend([&] {
        ASSERT_EQ(PrepareClientEncoding(QX_LATIN1), 0);
        ASSERT_EQ(SetClientEncoding(QX_LATIN1), 0);
        EXPECT_EQ(PrepareClientEncoding(QX_UTF8), 0);
        EXPECT_EQ(SetClientEncoding(QX_UTF8), 0);
        EXPECT_EQ(qx_get_client_encoding(), QX_UTF8);
        // no conversion now, but client text must still be valid UTF8
        const char *ok = "\xC3\xA9";
        EXPECT_EQ(qx_client_to_server(ok, 2), ok);
        EXPECT_EQ(qx_server_to_client(ok, 2), ok);
        auto err = catch_error([] { qx_client_to_server("\xE9", 1); });
        ASSERT_TRUE(err);
        EXPECT_EQ(err->message, "invalid byte sequence for encoding \"UTF8\": 0xe9");

        EXPECT_EQ(SetClientEncoding(QX_SQL_ASCII), 0);
        err = catch_error([] { qx_client_to_server("\xE9", 1); });
        ASSERT_TRUE(err);
        EXPECT_EQ(err->message, "invalid byte sequence for encoding \"UTF8\": 0xe9");
    });
}

TEST_F(ClientEncoding, SqlAsciiDatabaseOnlyVerifies)
{
    in_backend([&] {
        SetDatabaseEncoding(QX_SQL_ASCII);
        ASSERT_EQ(SetClientEncoding(QX_LATIN1), 0);
        const char *latin = "caf\xE9";
        EXPECT_EQ(qx_client_to_server(latin, 4), latin); // stored unchanged
        EXPECT_EQ(qx_server_to_client(latin, 4), latin);
        auto err = catch_error([] { qx_client_to_server(std::string("a\0", 2).c_str(), 2); });
        ASSERT_TRUE(err);
        EXPECT_EQ(err->message, "invalid byte sequence for encoding \"LATIN1\": 0x00");

        // A client-only encoding may only send 7-bit text.
        const char *plain = "abc";
        EXPECT_EQ(qx_any_to_server(plain, 3, QX_SJIS), plain);
        err = catch_error([] { qx_any_to_server("a\x82\xA0", 3, QX_SJIS); });
        ASSERT_TRUE(err);
        EXPECT_EQ(err->sqlstate_text(), "22021");
        EXPECT_EQ(err->message, "invalid byte value for encoding \"SQL_ASCII\": 0x82");
    });
}

// ---- the general conversion ----

TEST_F(ClientEncoding, GeneralConversion)
{
    in_backend([&] {
        unsigned char text[] = "caf\xE9";
        unsigned char *out = qx_do_encoding_conversion(text, 4, QX_LATIN1, QX_UTF8);
        ASSERT_NE(out, text);
        EXPECT_STREQ((const char *) out, "caf\xC3\xA9");

        // unchanged: equal encodings, SQL_ASCII, empty, outside a transaction
        EXPECT_EQ(qx_do_encoding_conversion(text, 4, QX_UTF8, QX_UTF8), text);
        EXPECT_EQ(qx_do_encoding_conversion(text, 4, QX_SQL_ASCII, QX_UTF8), text);
        EXPECT_EQ(qx_do_encoding_conversion(text, 4, QX_UTF8, QX_SQL_ASCII), text);
        EXPECT_EQ(qx_do_encoding_conversion(text, 0, QX_LATIN1, QX_UTF8), text);
        set_in_transaction(false);
        EXPECT_EQ(qx_do_encoding_conversion(text, 4, QX_LATIN1, QX_UTF8), text);
        set_in_transaction(true);
    });
}

/*
 * A pair that needs converting but has no conversion procedure is logged and
 * the input comes back as it is; text coming into the database is still
 * checked against the database encoding.
 */
TEST_F(ClientEncoding, MissingConversionIsLoggedAndTheInputComesBack)
{
    in_backend([&] {
        unsigned char text[] = "caf\xE9";
        {
            ReportRecorder rec;
            EXPECT_EQ(qx_do_encoding_conversion(text, 4, QX_LATIN2, QX_UTF8), text);
            ASSERT_EQ(rec.reports().size(), 1U);
            EXPECT_EQ(rec.reports()[0].level, LOG);
            EXPECT_EQ(rec.reports()[0].sqlstate, ERRCODE_UNDEFINED_FUNCTION);
            EXPECT_EQ(rec.reports()[0].message,
                      "default conversion function for encoding \"LATIN2\" to \"UTF8\" does not exist");
        }

        // Into the database: left unconverted, the bytes must still be valid UTF8.
        const char *plain = "cafe";
        EXPECT_EQ(qx_any_to_server(plain, 4, QX_LATIN2), plain);
        auto err = catch_error([] { qx_any_to_server("caf\xE9", 4, QX_LATIN2); });
        ASSERT_TRUE(err);
        EXPECT_EQ(err->sqlstate_text(), "22021");
        EXPECT_EQ(err->message, "invalid byte sequence for encoding \"UTF8\": 0xe9");
        // Out of it the bytes go as they are, after the LOG.
        {
            ReportRecorder rec;
            const char *out = "caf\xC3\xA9";
            EXPECT_EQ(qx_server_to_any(out, 5, QX_LATIN2), out);
            EXPECT_TRUE(rec.has(LOG, "default conversion function for encoding \"UTF8\" to \"LATIN2\" does not exist"));
        }

        // A default whose procedure row is gone.
        add_conversion("latin2_to_utf8", QX_LATIN2, QX_UTF8, 72999);
        CommandCounterIncrement();
        {
            ReportRecorder rec;
            EXPECT_EQ(qx_do_encoding_conversion(text, 4, QX_LATIN2, QX_UTF8), text);
            EXPECT_TRUE(rec.has(LOG, "cache lookup failed for function 72999"));
        }
        drop_default_conversion(QX_LATIN2, QX_UTF8);
    });
}

TEST_F(ClientEncoding, ConversionSizeLimit)
{
    in_backend([&] {
        // Refused before the input is read, so a short buffer will do.
        unsigned char text[] = "x";
        auto err = catch_error([&] { qx_do_encoding_conversion(text, 0x0FFFFFFF, QX_LATIN1, QX_UTF8); });
        ASSERT_TRUE(err);
        EXPECT_EQ(err->sqlstate_text(), "54000");
        EXPECT_EQ(err->message, "out of memory");
        EXPECT_EQ(err->detail, "String of 268435455 bytes is too long for encoding conversion.");

        // One byte shorter is converted (the output buffer is just below the largest allocation).
        {
            std::string longest(0x0FFFFFFE, 'a');
            longest.back() = '\xE9';
            auto *in = (unsigned char *) longest.data();
            unsigned char *out = qx_do_encoding_conversion(in, 0x0FFFFFFE, QX_LATIN1, QX_UTF8);
            ASSERT_NE(out, in);
            EXPECT_EQ(strlen((const char *) out), (size_t) 0x0FFFFFFE + 1);
            EXPECT_EQ(std::string((const char *) out + 0x0FFFFFFD, 2), "\xC3\xA9");
            pfree(out);
        }

        ASSERT_EQ(PrepareClientEncoding(QX_LATIN1), 0);
        ASSERT_EQ(SetClientEncoding(QX_LATIN1), 0);
        err = catch_error([&] { qx_client_to_server((const char *) text, 0x0FFFFFFF); });
        ASSERT_TRUE(err);
        EXPECT_EQ(err->sqlstate_text(), "54000");
    });
}

// ---- the client_encoding parameter ----

int set_client_encoding(const char *value)
{
    return set_config_option("client_encoding", value, QXC_USER, GUC_SOURCE_SESSION,
                             GUC_APPLY_SET, true, ERROR);
}

TEST_F(ClientEncoding, ParameterChecksPreparesAndSelects)
{
    in_backend([&] {
        ASSERT_EQ(set_client_encoding("iso-8859-1"), 1);
        EXPECT_STREQ(GetConfigOption("client_encoding", false, false), "LATIN1");
        EXPECT_EQ(qx_get_client_encoding(), QX_LATIN1);
        const char *in = "\xE9";
        EXPECT_EQ(converted(qx_client_to_server(in, 1), in), "\xC3\xA9");

        ASSERT_EQ(set_client_encoding("UNICODE"), 1); // kept as written
        EXPECT_STREQ(GetConfigOption("client_encoding", false, false), "UNICODE");
        EXPECT_EQ(qx_get_client_encoding(), QX_UTF8);

        const struct {
            bool in_transaction;
            const char *value;
            const char *sqlstate;
            const char *detail;
        } refusals[] = {
            {true, "LATIN2", "0A000", "Conversion between LATIN2 and UTF8 is not supported."},
            {false, "LATIN2", "22023", "Cannot change \"client_encoding\" now."},
            {true, "nonesuch", "22023", ""},
        };
        for (const auto &r : refusals) {
            set_in_transaction(r.in_transaction);
            auto err = catch_error([&] { set_client_encoding(r.value); });
            ASSERT_TRUE(err) << r.value;
            EXPECT_EQ(err->sqlstate_text(), r.sqlstate) << r.value;
            EXPECT_EQ(err->message,
                      std::string("invalid value for parameter \"client_encoding\": \"") + r.value + "\"");
            EXPECT_EQ(err->detail, r.detail);
            EXPECT_EQ(qx_get_client_encoding(), QX_UTF8); // unchanged
        }

        // Outside a transaction a pair prepared before is still accepted.
        set_in_transaction(false);
        ASSERT_EQ(set_client_encoding("latin1"), 1);
        EXPECT_EQ(qx_get_client_encoding(), QX_LATIN1);
    });
}

// ---- SQL conversion functions ----

bytea *make_bytea(const std::string &bytes)
{
    bytea *v = (bytea *) palloc(bytes.size() + VARHDRSZ);
    SET_VARSIZE(v, (uint32) bytes.size() + VARHDRSZ);
    memcpy(VARDATA(v), bytes.data(), bytes.size());
    return v;
}

std::string bytea_text(Datum d)
{
    bytea *v = (bytea *) DatumGetPointer(d);
    return std::string(VARDATA_ANY(v), VARSIZE_ANY_EXHDR(v));
}

TEST_F(ClientEncoding, SqlConversionFunctions)
{
    in_backend([&] {
        auto convert = [](const std::string &s, const char *from, const char *to) {
            return bytea_text(DirectFunctionCall3(qx_convert, PointerGetDatum(make_bytea(s)),
                                                  name_of(from), name_of(to)));
        };
        EXPECT_EQ(convert("caf\xE9", "latin1", "utf8"), "caf\xC3\xA9");
        EXPECT_EQ(convert("caf\xC3\xA9", "UTF8", "ISO-8859-1"), "caf\xE9");
        EXPECT_EQ(convert("", "UTF8", "LATIN1"), "");

        // Where no conversion is needed, a copy of the input.
        EXPECT_EQ(convert("caf\xE9", "LATIN1", "LATIN1"), "caf\xE9");
        EXPECT_EQ(convert("caf\xE9", "LATIN1", "SQL_ASCII"), "caf\xE9");

        const struct {
            const char *from, *to;
            std::string bytes;
            const char *sqlstate, *message;
        } bad[] = {
            {"nope", "UTF8", "x", "22023", "invalid source encoding name \"nope\""},
            {"UTF8", "nada", "x", "22023", "invalid destination encoding name \"nada\""},
            {"UTF8", "LATIN1", "\xC3", "22021", "invalid byte sequence for encoding \"UTF8\": 0xc3"},
        };
        for (const auto &b : bad) {
            auto err = catch_error([&] { convert(b.bytes, b.from, b.to); });
            ASSERT_TRUE(err) << b.message;
            EXPECT_EQ(err->sqlstate_text(), b.sqlstate);
            EXPECT_EQ(err->message, b.message);
        }

        // To and from the database encoding (UTF8 here).
        EXPECT_EQ(bytea_text(DirectFunctionCall2(qx_convert_to,
                                                 PointerGetDatum(make_bytea("caf\xC3\xA9")),
                                                 name_of("LATIN1"))),
                  "caf\xE9");
        EXPECT_EQ(bytea_text(DirectFunctionCall2(qx_convert_from, PointerGetDatum(make_bytea("caf\xE9")),
                                                 name_of("LATIN1"))),
                  "caf\xC3\xA9");

        // A pair without a conversion: a copy of the bytes, after a LOG.
        {
            ReportRecorder rec;
            EXPECT_EQ(convert("caf\xE9", "LATIN2", "UTF8"), "caf\xE9");
            EXPECT_TRUE(rec.has(LOG, "default conversion function for encoding \"LATIN2\" to \"UTF8\" does not exist"));
        }
        // Into the database as text, those bytes must be valid there.
        EXPECT_EQ(bytea_text(DirectFunctionCall2(qx_convert_from, PointerGetDatum(make_bytea("cafe")),
                                                 name_of("LATIN2"))),
                  "cafe");
        auto err = catch_error([] {
            DirectFunctionCall2(qx_convert_from, PointerGetDatum(make_bytea("caf\xE9")), name_of("LATIN2"));
        });
        ASSERT_TRUE(err);
        EXPECT_EQ(err->sqlstate_text(), "22021");
    });
}

// ---- start-up (each in a fresh process) ----

TEST(ClientEncodingStartup, PendingEncodingWithoutConversionIsFatal)
{
    EXPECT_EXIT(
        {
            SetDatabaseEncoding(QX_UTF8);
            if (SetClientEncoding(QX_SJIS) != 0 || qx_get_client_encoding() != QX_SQL_ASCII)
                exit(3); // before start-up it is only recorded
            if (PrepareClientEncoding(QX_SJIS) != 0)
                exit(4); // and nothing is checked
            InitializeClientEncoding();
            exit(0);
        },
        testing::ExitedWithCode(1), "conversion between SJIS and UTF8 is not supported");
}

TEST(ClientEncodingStartup, PendingEncodingIsAppliedAtStartup)
{
    Template1 db;
    // template1 becomes a UTF8 database with the LATIN1 <-> UTF8 conversions.
    check_in_template1(
        db,
        [] {
            add_conversion_proc(kLatin1ToUtf8, "latin1_to_utf8");
            add_conversion_proc(kUtf8ToLatin1, "utf8_to_latin1");
            add_conversion("latin1_to_utf8", QX_LATIN1, QX_UTF8, kLatin1ToUtf8);
            add_conversion("utf8_to_latin1", QX_UTF8, QX_LATIN1, kUtf8ToLatin1);
            Relation rel = heap_open(DatabaseRelationId, RowExclusiveLock);
            HeapTuple t = SearchSysCacheCopy1(DATABASE_BY_OID, ObjectIdGetDatum(1));
            ASSERT_NE(t, nullptr);
            TupleDesc desc = RelationGetDescr(rel);
            std::vector<Datum> values(size_t(desc->natts), 0);
            std::vector<char> nulls(size_t(desc->natts), 0), replace(size_t(desc->natts), 0);
            constexpr int encoding_column = 2; // from 0
            values[encoding_column] = Int32GetDatum(QX_UTF8);
            replace[encoding_column] = 1;
            HeapTuple row = heap_modify_tuple(t, desc, values.data(), reinterpret_cast<bool *>(nulls.data()),
                                              reinterpret_cast<bool *>(replace.data()));
            simple_heap_update(rel, &row->t_self, row);
            CatalogUpdateIndexes(rel, row);
            heap_close(rel, RowExclusiveLock);
        },
        true);
    BootRun r = RunStandAloneBackend(
        db.cluster(), "template1",
        [] {
            if (qx_get_client_encoding() != QX_LATIN1 || GetDatabaseEncoding() != QX_UTF8)
                proc_exit(3);
            char *out = qx_client_to_server("\xE9", 1);
            proc_exit(strcmp(out, "\xC3\xA9") == 0 ? 0 : 4);
        },
        [] {
            // Recorded only, as a client's start-up settings are; the last request wins.
            SetConfigOption("client_encoding", "KOI8R", QXC_BACKEND, GUC_SOURCE_CLIENT);
            SetConfigOption("client_encoding", "LATIN1", QXC_BACKEND, GUC_SOURCE_CLIENT);
        });
    EXPECT_EQ(r.status, 0) << r.output;
}

} // namespace
