// The routine a client reads in an error report (its "R" field) for errors
// clients act on: a driver that finds a statement's column types changed
// prepares it again only when the routine says the statement was analysed
// or revalidated against the new types, so the routine of such an error is
// the function documented for it, never a helper it was split into.
#include "trusting_cluster.h"

#include "libzq/libzq-fe.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace endtoend;

// "<SQLSTATE> <routine>" of an error result, or what the result was instead.
std::string routine_of(ZQresult *res)
{
    // Takes over the result: whichever branch is taken, the text is built first and the result
    // cleared once at the end, so callers can pass a library call straight in and must not use the
    // result afterwards.
    std::string out;
    if (res == nullptr) {
        // This text and the "not an error" one can never equal a "<SQLSTATE> <routine>" string, so
        // an unexpected outcome fails the comparison and the failure message says what happened.
        out = "no result";
    } else if (ZQresultStatus(res) != ZQRES_FATAL_ERROR) {
        out = std::string("not an error: ") + ZQresStatus(ZQresultStatus(res));
    } else {
        // 'C' is the SQLSTATE field and 'R' the routine field. Either may be null, and a
        // std::string cannot be built from a null pointer, hence the "?". Both are copied into out
        // before the result that owns them is cleared.
        const char *state = ZQresultErrorField(res, 'C');
        const char *routine = ZQresultErrorField(res, 'R');
        out = std::string(state ? state : "?") + " " + (routine ? routine : "?");
    }
    ZQclear(res);
    return out;
}

// Adds nothing to its base, from which cluster_ comes. Each test opens its own sessions, but none
// drops the tables, functions or roles it creates, so a new test needs names the others do not use
// (they have rx, ri, rc, cp, ra, ev_, cs_ and rv).
class ErrorRoutine : public TrustingClusterSuite<ErrorRoutine> {};

// One statement and the exact text routine_of must give for it, with a single space between code
// and routine.
struct Case {
    const char *sql;
    const char *expected; /* "<SQLSTATE> <routine>" */
};

// A fatal assertion leaves only this function: the statements after a failed one are not run, but
// the calling test goes on with its own checks.
void run_setup(Session &s, const std::vector<const char *> &statements)
{
    // rfind with position 0 matches only at the start of the reply, so "ERROR 42P01" counts as a
    // failure while the word elsewhere in a reply does not.
    for (const char *sql : statements)
        ASSERT_EQ(s.run(sql).rfind("ERROR", 0), std::string::npos) << sql;
}

// Call this outside a transaction block. Each statement then fails in a transaction of its own;
// inside a block the first error would make the later ones report 25P02 instead of their own
// error.
void expect_routines(Session &s, const std::vector<Case> &cases)
{
    // The statement goes to the raw connection because Session::run reduces an error to its
    // SQLSTATE, as in "ERROR 22012", and the routine would be lost. The check is not fatal, so one
    // wrong case does not hide the rest.
    for (const Case &c : cases)
        EXPECT_EQ(routine_of(ZQexec(s.conn(), c.sql)), c.expected) << c.sql;
}

// Assignments whose value does not fit the column, element or field, and
// the nearest assignments that are accepted.
TEST_F(ErrorRoutine, AssignmentErrorsAreTheAssigningRoutines)
{
    Session s(cluster_->conninfo());
    run_setup(s, {"CREATE TABLE rx (x text[])", "CREATE TABLE ri (y int[])", "CREATE TYPE cp AS (f int)",
                  "CREATE TABLE rc (c cp)"});
    // A value for the whole column (a row or a number for text[]) is refused by one routine, while
    // a value for a part of it, the element y[1] or the field c.f, is refused by the routine for
    // indirection.
    expect_routines(s, {
                           {"INSERT INTO rx (x) VALUES (('a', 'b'))", "42804 transformAssignedExpr"},
                           {"UPDATE rx SET x = 1.5", "42804 transformAssignedExpr"},
                           {"INSERT INTO ri (y[1]) VALUES ('2020-01-01'::date)", "42804 transformAssignmentIndirection"},
                           {"INSERT INTO rc (c.f) VALUES ('{1}'::int[])", "42804 transformAssignmentIndirection"},
                       });
    // The same three targets take values of a fitting type, which shows that the refusals above
    // came from the value and not from the target.
    EXPECT_EQ(s.run("INSERT INTO rx (x) VALUES (ARRAY['a', 'b'])"), "INSERT 0 1");
    EXPECT_EQ(s.run("INSERT INTO ri (y[1]) VALUES (7)"), "INSERT 0 1");
    EXPECT_EQ(s.run("INSERT INTO rc (c.f) VALUES (7)"), "INSERT 0 1");
}

// Errors of expression evaluation raised by evaluation helpers.
TEST_F(ErrorRoutine, EvaluationErrorsAreTheEvaluatingRoutines)
{
    Session s(cluster_->conninfo());
    // The row is needed: an UPDATE evaluates its assignment once per row found, so on an empty
    // table a[NULL] would never be evaluated and no error raised.
    run_setup(s, {"CREATE TABLE ra (a int[])", "INSERT INTO ra VALUES ('{1,2}')"});
    // Several cases pass generate_series where an operator wants a single value and a set is
    // refused. The nested array fails because its parts have two elements and one; with two each
    // it is accepted below.
    expect_routines(s, {
                           {"SELECT 1 IS DISTINCT FROM generate_series(1, 2)", "42804 ExecEvalDistinct"},
                           {"SELECT NULLIF(generate_series(1, 2), 1)", "42804 ExecEvalNullIf"},
                           {"SELECT generate_series(1, 2) = ANY ('{1}'::int[])", "42804 ExecEvalScalarArrayOp"},
                           {"UPDATE ra SET a[NULL] = 3", "22004 ExecEvalArrayRef"},
                           {"SELECT ARRAY[ARRAY[1, 2], ARRAY[3]]", "2202E ExecEvalArray"},
                           {"SELECT sum(generate_series(1, 3))", "0A000 ExecTargetList"},
                       });
    EXPECT_EQ(s.run("UPDATE ra SET a[1] = 3"), "UPDATE 1");
    EXPECT_EQ(s.run("SELECT ARRAY[ARRAY[1, 2], ARRAY[3, 4]]"), "{{1,2},{3,4}}");
}

// Errors users meet every day, many raised by small helpers of the function
// that documents them: each carries that function's name, and a helper
// shared by several functions carries its caller's.
TEST_F(ErrorRoutine, EverydayErrorsAreTheDocumentedRoutines)
{
    Session s(cluster_->conninfo());
    // ev_u serves several cases: its row (1, 1) is the duplicate for the unique violation, its
    // columns carry the NOT NULL and CHECK violations, ev_f refers to it, and its row type is the
    // target of a malformed record literal.
    run_setup(s, {"CREATE TABLE ev_u (k int PRIMARY KEY, v int NOT NULL CHECK (v > 0))",
                  "INSERT INTO ev_u VALUES (1, 1)", "CREATE TABLE ev_f (k int REFERENCES ev_u)",
                  "CREATE TABLE ev_v (c varchar(2))", "CREATE ROLE ev_nobody", "CREATE EXTENSION qxcrypto"});
    // The overflow cases sit one step past a limit: (-2147483647 - 1) * -1 is 2147483648, one more
    // than int4 holds. The lowest int4 is written as a subtraction because 2147483648 alone is no
    // int4 literal. For float8 both directions count: 1e600 is too large, and 1e-600 would round
    // to zero. All the inserts must fail, since the lock check near the end expects ev_u to hold
    // just its first row.
    expect_routines(s, {
                           /* arithmetic */
                           {"SELECT 1/0", "22012 int4div"},
                           {"SELECT 1 % 0", "22012 int4mod"},
                           {"SELECT 2::int8 / 0::int8", "22012 int8div"},
                           {"SELECT 2147483647 + 1", "22003 int4pl"},
                           {"SELECT (-2147483647 - 1) * -1", "22003 int4mul"},
                           {"SELECT 32767::int2 + 1::int2", "22003 int2pl"},
                           {"SELECT 9223372036854775807::int8 - (-1)::int8", "22003 int8mi"},
                           {"SELECT abs((-2147483647 - 1)::int4)", "22003 int4abs"},
                           {"SELECT 1.0 / 0", "22012 div_var"},
                           {"SELECT 1.5 % 0", "22012 div_var"},
                           {"SELECT 1e300::float8 * 1e300::float8", "22003 float8mul"},
                           {"SELECT 1e-300::float8 * 1e-300::float8", "22003 float8mul"},
                           {"SELECT 1::float8 / 0::float8", "22012 float8div"},
                           {"SELECT 1::float4 / 0::float4", "22012 float4div"},
                           /* input functions */
                           {"SELECT 'abc'::numeric", "22P02 set_var_from_str"},
                           {"SELECT '1.5x'::numeric", "22P02 numeric_in"},
                           {"SELECT '{1,2'::int[]", "22P02 ArrayCount"},
                           {"SELECT '{1,{2}}'::int[]", "22P02 ArrayCount"},
                           {"SELECT 'x'::float8", "22P02 float8in"},
                           {"SELECT '1e400'::float8", "22003 float8in"},
                           {"SELECT 'x'::float4", "22P02 float4in"},
                           {"SELECT '(1,2'::point", "22P02 point_in"},
                           {"SELECT '1,2)'::int4range", "22P02 range_parse"},
                           {"SELECT '(1,2'::int4range", "22P02 range_parse_bound"},
                           {"SELECT '(1,'::ev_u", "22P02 record_in"},
                           {"SELECT ''::oid", "22P02 oidin"},
                           {"SELECT ' 12x'::oid", "22P02 oidin"},
                           {"SELECT '4294967296'::oid", "22003 oidin"},
                           /* casts */
                           {"SELECT 3000000000::int8::int4", "22003 int84"},
                           {"SELECT 70000::int4::int2", "22003 i4toi2"},
                           {"SELECT 1e10::float8::int4", "22003 dtoi4"},
                           {"SELECT 1e19::float8::int8", "22003 dtoi8"},
                           {"SELECT 1e10::numeric::int4", "22003 numeric_int4"},
                           {"INSERT INTO ev_v VALUES ('abc')", "22001 varchar"},
                           {"SELECT '12'::bit(2)", "22P02 bit_in"},
                           {"SELECT '12'::varbit", "22P02 varbit_in"},
                           /* constraint violations */
                           {"INSERT INTO ev_u VALUES (1, 1)", "23505 _bt_check_unique"},
                           {"INSERT INTO ev_u VALUES (2, NULL)", "23502 ExecConstraints"},
                           {"INSERT INTO ev_u VALUES (2, 0)", "23514 ExecConstraints"},
                           {"INSERT INTO ev_f VALUES (7)", "23503 ri_ReportViolation"},
                           /* syntax and names */
                           {"SELEC 1", "42601 scanner_yyerror"},
                           {"SELECT * FROM ev_nosuch", "42P01 parserOpenTable"},
                           {"SELECT nosuch FROM ev_u", "42703 transformColumnRef"},
                           /* large objects, a module's functions */
                           {"SELECT lo_unlink(4000000000)", "42704 LargeObjectDrop"},
                           {"SELECT decrypt(decode(repeat('00', 15), 'hex'), 'key', 'aes')", "39000 qx_decrypt"},
                           {"SELECT encrypt('data', '', 'aes')", "39000 qx_encrypt"},
                           {"SELECT gen_salt('bf', 3)", "22023 qx_gen_salt_rounds"},
                       });
    /* permissions, as a role that holds none */
    EXPECT_EQ(s.run("SET ROLE ev_nobody"), "SET");
    // SET ROLE lasts for the session, so these cases run as ev_nobody until the reset.
    expect_routines(s, {
                           {"SELECT * FROM ev_u", "42501 aclcheck_error"},
                           {"SELECT qx_read_file('x')", "42501 qx_read_file_all"},
                           {"CHECKPOINT", "42501 standard_ProcessUtility"},
                       });
    // The lock check below selects from ev_u with this session, which ev_nobody was just refused.
    EXPECT_EQ(s.run("RESET ROLE"), "RESET");

    /*
     * An element equality that answers NULL, inside array equality: a
     * default operator class of the test's own for a type that has none,
     * undone with the transaction.
     */
    EXPECT_EQ(s.run("BEGIN"), "BEGIN");
    // The order counts: the operator names the function ev_peq, and the operator class names both
    // the operator and ev_pcmp. A failure here would also spoil the block, and the two comparisons
    // after it would fail with it.
    run_setup(s, {"CREATE FUNCTION ev_peq(point, point) RETURNS bool LANGUAGE sql AS 'SELECT NULL::bool'",
                  "CREATE FUNCTION ev_pcmp(point, point) RETURNS int LANGUAGE sql AS 'SELECT 0'",
                  "CREATE OPERATOR = (LEFTARG = point, RIGHTARG = point, PROCEDURE = ev_peq)",
                  "CREATE OPERATOR CLASS ev_point_ops DEFAULT FOR TYPE point USING btree AS "
                  "OPERATOR 3 =, FUNCTION 1 ev_pcmp(point, point)"});
    /* arrays of different shapes are unequal before any element is compared */
    EXPECT_EQ(s.run("SELECT ARRAY[point '(1,1)'] = ARRAY[point '(1,1)', point '(1,1)']"), "f");
    // Both arrays have one element, so this time the element equality is called and answers NULL.
    // The error fails the transaction, which is why the comparison that succeeds comes before it
    // and only the rollback follows.
    EXPECT_EQ(routine_of(ZQexec(s.conn(), "SELECT ARRAY[point '(1,1)'] = ARRAY[point '(2,2)']")), "XX000 array_eq");
    EXPECT_EQ(s.run("ROLLBACK"), "ROLLBACK");

    /* a row another transaction holds */
    Session holder(cluster_->conninfo());
    // A row lock lasts until its transaction ends, so without BEGIN it would be gone as soon as
    // the SELECT finished.
    EXPECT_EQ(holder.run("BEGIN"), "BEGIN");
    EXPECT_EQ(holder.run("SELECT k FROM ev_u FOR UPDATE"), "1");
    // NOWAIT matters to the test itself: one thread drives both sessions, so a plain FOR UPDATE
    // would wait for a rollback that this same thread could never reach.
    EXPECT_EQ(routine_of(ZQexec(s.conn(), "SELECT k FROM ev_u FOR UPDATE NOWAIT")), "55P03 heap_lock_tuple");
    EXPECT_EQ(holder.run("ROLLBACK"), "ROLLBACK");
}

// Refusals of CREATE INDEX and CREATE TRIGGER and the internal errors of
// object descriptions, whichever step of the command raises them.
TEST_F(ErrorRoutine, CommandStepErrorsAreTheCommandRoutines)
{
    Session s(cluster_->conninfo());
    // The refusals need these as counterparts: a view where a table is wanted, a function that
    // returns int rather than trigger, and a trigger cs_tg whose name is then taken.
    run_setup(s, {"CREATE TABLE cs_t (a int, b box)", "CREATE VIEW cs_v AS SELECT a FROM cs_t",
                  "CREATE FUNCTION cs_tf() RETURNS trigger LANGUAGE plqxsql AS 'BEGIN RETURN NEW; END'",
                  "CREATE FUNCTION cs_nf() RETURNS int LANGUAGE sql AS 'SELECT 1'",
                  "CREATE TRIGGER cs_tg BEFORE INSERT ON cs_t FOR EACH ROW EXECUTE PROCEDURE cs_tf()"});
    // The trigger name x can be used again and again because every statement using it here fails.
    // The refusals pair up: a BEFORE row trigger on the view, an INSTEAD OF trigger on the table.
    // The object number 4000000000 fits an oid but not an int4, and the cases count on no such
    // object existing.
    expect_routines(s, {
                           {"CREATE INDEX ON cs_v (a)", "42809 DefineIndex"},
                           {"CREATE INDEX ON cs_t (a) TABLESPACE qx_global", "22023 DefineIndex"},
                           {"CREATE INDEX ON cs_t USING nosuch (a)", "42704 DefineIndex"},
                           {"CREATE UNIQUE INDEX ON cs_t USING hash (a)", "0A000 DefineIndex"},
                           {"CREATE INDEX ON cs_t USING hash (a, a)", "0A000 DefineIndex"},
                           {"CREATE TRIGGER x BEFORE INSERT ON cs_v FOR EACH ROW EXECUTE PROCEDURE cs_tf()",
                            "42809 CreateTrigger"},
                           {"CREATE TRIGGER x INSTEAD OF INSERT ON cs_t FOR EACH ROW EXECUTE PROCEDURE cs_tf()",
                            "42809 CreateTrigger"},
                           {"CREATE TRIGGER x BEFORE TRUNCATE ON cs_t FOR EACH ROW EXECUTE PROCEDURE cs_tf()",
                            "0A000 CreateTrigger"},
                           {"CREATE TRIGGER x INSTEAD OF INSERT ON cs_v FOR EACH ROW WHEN (new.a > 0) "
                            "EXECUTE PROCEDURE cs_tf()",
                            "0A000 CreateTrigger"},
                           {"CREATE TRIGGER x BEFORE INSERT ON qx_class EXECUTE PROCEDURE cs_tf()",
                            "42501 CreateTrigger"},
                           {"CREATE TRIGGER x BEFORE INSERT ON cs_t EXECUTE PROCEDURE cs_nf()", "42P17 CreateTrigger"},
                           {"CREATE TRIGGER cs_tg BEFORE INSERT ON cs_t EXECUTE PROCEDURE cs_tf()",
                            "42710 CreateTrigger"},
                           {"CREATE TRIGGER x BEFORE UPDATE OF a, a ON cs_t FOR EACH ROW EXECUTE PROCEDURE cs_tf()",
                            "42701 CreateTrigger"},
                           {"CREATE TRIGGER x BEFORE UPDATE OF c ON cs_t FOR EACH ROW EXECUTE PROCEDURE cs_tf()",
                            "42703 CreateTrigger"},
                           {"SELECT qx_describe_object('qx_cast'::regclass, 4000000000, 0)",
                            "XX000 getObjectDescription"},
                           {"SELECT qx_describe_object('qx_ts_parser'::regclass, 4000000000, 0)",
                            "XX000 getObjectDescription"},
                           {"SELECT qx_describe_object('qx_default_acl'::regclass, 4000000000, 0)",
                            "XX000 getObjectDescription"},
                           {"SELECT qx_describe_object('qx_extension'::regclass, 4000000000, 0)",
                            "XX000 getObjectDescription"},
                           {"SELECT qx_describe_object('qx_class'::regclass, 4000000000, 0)",
                            "XX000 getObjectDescription"},
                           {"SELECT qx_describe_object('qx_amop'::regclass, 4000000000, 0)",
                            "XX000 getObjectDescription"},
                       });
    // Unlike nosuch above, rtree is accepted as an access method name, here on the box column.
    EXPECT_EQ(s.run("CREATE INDEX ON cs_t USING rtree (b)"), "CREATE INDEX");
    // INSTEAD OF on a view without a WHEN condition is the accepted form of the two refused above.
    EXPECT_EQ(s.run("CREATE TRIGGER x INSTEAD OF INSERT ON cs_v FOR EACH ROW EXECUTE PROCEDURE cs_tf()"),
              "CREATE TRIGGER");
}

// A prepared statement whose result columns changed under it: the error a
// driver answers by preparing the statement again.
TEST_F(ErrorRoutine, ChangedResultTypeIsRevalidation)
{
    Session s(cluster_->conninfo());
    run_setup(s, {"CREATE TABLE rv (a int)"});
    // routine_of only clears the result here and its text is dropped. A failed prepare still
    // shows, because executing an unknown statement would not give the error expected below.
    routine_of(ZQprepare(s.conn(), "all_rv", "SELECT * FROM rv", 0, nullptr));
    EXPECT_EQ(s.run("ALTER TABLE rv ADD COLUMN b int"), "ALTER TABLE");
    // The statement was prepared when SELECT * meant one column; with b added it would return two,
    // so execution is refused instead of sending a row shape the client was not told of.
    EXPECT_EQ(routine_of(ZQexecPrepared(s.conn(), "all_rv", 0, nullptr, nullptr, nullptr, 0)),
              "0A000 RevalidateCachedQuery");
}

// Refusals of the extended protocol's messages: each names the message's routine.
TEST_F(ErrorRoutine, ProtocolErrorsAreTheMessageRoutines)
{
    Session s(cluster_->conninfo());
    ZQconn *conn = s.conn();
    // These two come first because they need the unnamed statement not to exist yet. The
    // ZQexecParams calls further down create it, after which neither would give 26000.
    EXPECT_EQ(routine_of(ZQdescribePrepared(conn, "")), "26000 exec_describe_statement_message");
    EXPECT_EQ(routine_of(ZQexecPrepared(conn, "", 0, nullptr, nullptr, nullptr, 0)), "26000 exec_bind_message");
    // Nothing in SELECT $1 tells the parameter's type and none is passed, so the refusal comes
    // while parsing.
    EXPECT_EQ(routine_of(ZQprepare(conn, "", "SELECT $1", 0, nullptr)), "42P18 exec_parse_message");

    const Oid int4 = 23;
    // The first four bytes are the int4 value 7 in network byte order and the fifth is surplus.
    // Sent with length 5 one byte is left unread, which is the 22P03 error; sent with length 4
    // below, the same buffer is a valid 7.
    const char five[] = {0, 0, 0, 7, 0};
    const char *values[] = {five};
    const int lengths[] = {5};
    const int binary[] = {1};
    // Format codes are 0 for text and 1 for binary, so 2 is refused whatever the value holds.
    const int bad_format[] = {2};
    EXPECT_EQ(routine_of(ZQexecParams(conn, "SELECT $1", 1, &int4, values, lengths, binary, 0)),
              "22P03 exec_bind_message");
    EXPECT_EQ(routine_of(ZQexecParams(conn, "SELECT $1", 1, &int4, values, lengths, bad_format, 0)),
              "22023 exec_bind_message");
    const int four[] = {4};
    ZQresult *ok = ZQexecParams(conn, "SELECT $1", 1, &int4, values, four, binary, 0);
    ASSERT_EQ(ZQresultStatus(ok), ZQRES_TUPLES_OK) << ZQerrorMessage(conn);
    // The parameter went out in binary, but the last argument of the call asks for a text result,
    // hence a string comparison.
    EXPECT_STREQ(ZQgetvalue(ok, 0, 0), "7");
    ZQclear(ok);

    // In a failed block every message of a statement other than an exit is refused by its routine.
    EXPECT_EQ(s.run("BEGIN"), "BEGIN");
    // This error is what puts the block into its failed state; the prepare that follows is valid
    // in itself and is refused for that state alone.
    EXPECT_EQ(s.run("SELECT 1/0"), "ERROR 22012");
    EXPECT_EQ(routine_of(ZQprepare(conn, "in_failed", "SELECT 1", 0, nullptr)), "25P02 exec_parse_message");
    EXPECT_EQ(s.run("ROLLBACK"), "ROLLBACK");
}

// Fast-path calls whose arguments do not fit the function.
TEST_F(ErrorRoutine, FastPathErrorsAreTheArgumentReader)
{
    Session s(cluster_->conninfo());
    // The fast path calls a function by number, so the number is looked up by name first. An error
    // reply would make stoi throw and end the test here.
    int fnid = std::stoi(s.run("SELECT 'int4abs'::regproc::oid"));
    int result = 0, result_len = 0;
    // Each block gives a length, whether the value is an integer held in the block, and the value.
    // int4abs takes one argument, so passing both blocks is refused for the count before any value
    // matters.
    ZQArgBlock two_ints[2] = {{4, 1, {nullptr}}, {4, 1, {nullptr}}};
    two_ints[0].u.integer = -3;
    two_ints[1].u.integer = 4;
    EXPECT_EQ(routine_of(ZQfn(s.conn(), fnid, &result, &result_len, 1, two_ints, 2)), "08P01 parse_fcall_arguments");

    // The bytes are sent through the pointer, not as an integer. Two ints give eight bytes of
    // storage, enough for the five announced; the int4 uses four and the one left over is the
    // error.
    int five_bytes[2] = {0, 0};
    ZQArgBlock long_int = {5, 0, {five_bytes}};
    EXPECT_EQ(routine_of(ZQfn(s.conn(), fnid, &result, &result_len, 1, &long_int, 1)),
              "22P03 parse_fcall_arguments");

    // With a count of 1 only the first block, -3, is sent. result started as 0, so the 3 must have
    // come from this call.
    ZQresult *ok = ZQfn(s.conn(), fnid, &result, &result_len, 1, two_ints, 1);
    ASSERT_EQ(ZQresultStatus(ok), ZQRES_COMMAND_OK) << ZQerrorMessage(s.conn());
    EXPECT_EQ(result, 3);
    ZQclear(ok);
}

} // namespace
