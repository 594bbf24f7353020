--
-- Tcl procedural languages: the trusted tclproc and the untrusted tclprocu
--
CREATE EXTENSION tclproc;
SELECT lanname, lanpltrusted, lanplcallfoid::regproc FROM qx_language WHERE lanname LIKE 'tclproc%' ORDER BY 1;
-- The members are the two languages and their two handlers in qx_catalog, each once.
\dx+ tclproc
SELECT p.proname, n.nspname, (SELECT count(*) FROM qx_depend d WHERE d.classid = 'qx_proc'::regclass AND d.objid = p.oid
                                AND d.deptype = 'e') AS memberships
FROM qx_proc p JOIN qx_namespace n ON n.oid = p.pronamespace WHERE p.proname LIKE 'tclproc%' ORDER BY 1, 2;

-- Arguments arrive as text ($1), composites as arrays; results go through the input function.
CREATE TABLE tcl_pt (x int4, y text);
CREATE FUNCTION tcl_add(int4, int4) RETURNS int4 AS 'return [expr {$1 + $2}]' LANGUAGE tclproc;
CREATE FUNCTION tcl_row(int4, tcl_pt) RETURNS text AS 'return "$1: $2(x) [array names 2]"' LANGUAGE tclproc;
SELECT tcl_add(2, 40), tcl_row(7, ROW(3, 'three')::tcl_pt);
-- NULL arguments are empty strings; argisnull tells them apart; return_null gives NULL.
CREATE FUNCTION tcl_nulls(int4, text) RETURNS text AS $$
  if {[argisnull 2]} { return_null }
  return "<$1> [argisnull 1] [argisnull 2]"
$$ LANGUAGE tclproc;
SELECT tcl_nulls(NULL, 'a') AS one_null, tcl_nulls(1, NULL) IS NULL AS is_null;
CREATE FUNCTION tcl_argno(int4) RETURNS text AS 'argisnull 0' LANGUAGE tclproc;
SELECT tcl_argno(1);
-- What cannot be compiled.
CREATE FUNCTION tcl_comp() RETURNS tcl_pt AS 'return {}' LANGUAGE tclproc;
SELECT tcl_comp();
CREATE FUNCTION tcl_trig_direct() RETURNS trigger AS 'return OK' LANGUAGE tclproc;
SELECT tcl_trig_direct();
CREATE FUNCTION tcl_void() RETURNS void AS 'return' LANGUAGE tclproc;
SELECT tcl_void();
-- Tcl compiles a procedure's body when it first runs it, so a syntax error shows at the call;
-- a procedure Tcl refuses to create is reported with its internal name (here a user's own
-- interpreter whose proc command was renamed away).
CREATE FUNCTION tcl_syntax() RETURNS int4 AS 'return [expr {1 +' LANGUAGE tclproc;
SELECT tcl_syntax() AS syntax_error;
CREATE FUNCTION tcl_break_proc() RETURNS text AS 'rename proc {}; return gone' LANGUAGE tclproc;
CREATE FUNCTION tcl_after_break() RETURNS text AS 'return never' LANGUAGE tclproc;
CREATE ROLE tcl_breaker;
SET ROLE tcl_breaker;
SELECT tcl_break_proc();
SELECT tcl_after_break();
RESET ROLE;
DROP ROLE tcl_breaker;
-- An uncaught Tcl error keeps its message; the context names the function.
CREATE FUNCTION tcl_fail() RETURNS int4 AS 'error "it broke"' LANGUAGE tclproc;
SELECT tcl_fail();

-- GD: per user for the trusted language, shared for the untrusted one; a body compiles once
-- until it is replaced.
CREATE FUNCTION tcl_gd() RETURNS text AS $$
  if {![info exists GD(n)]} { set GD(n) 0 }
  incr GD(n)
  return $GD(n)
$$ LANGUAGE tclproc;
CREATE FUNCTION tclu_gd() RETURNS text AS $$
  if {![info exists GD(n)]} { set GD(n) 0 }
  incr GD(n)
  return $GD(n)
$$ LANGUAGE tclprocu;
CREATE ROLE tcl_user1;
CREATE ROLE tcl_user2;
GRANT EXECUTE ON FUNCTION tclu_gd() TO PUBLIC;
SELECT tcl_gd(), tcl_gd(), tclu_gd();
SET ROLE tcl_user1;
SELECT tcl_gd() AS user1_first, tclu_gd() AS shared;
SET ROLE tcl_user2;
SELECT tcl_gd() AS user2_first, tcl_gd() AS user2_second, tclu_gd() AS shared;
RESET ROLE;
SELECT tcl_gd() AS owner_again;
CREATE OR REPLACE FUNCTION tcl_gd() RETURNS text AS $$
  if {![info exists GD(n)]} { set GD(n) 100 }
  incr GD(n)
  return "replaced $GD(n)"
$$ LANGUAGE tclproc;
SELECT tcl_gd() AS after_replace;
-- Replaced in the transaction that compiled it: the same inserting transaction, another row.
BEGIN;
CREATE FUNCTION tcl_version() RETURNS text AS 'return first' LANGUAGE tclproc;
SELECT tcl_version();
CREATE OR REPLACE FUNCTION tcl_version() RETURNS text AS 'return second' LANGUAGE tclproc;
SELECT tcl_version();
COMMIT;

-- The trusted interpreter reaches neither files nor the network.
CREATE FUNCTION tcl_try(text) RETURNS text AS $$
  if {[catch {eval $1} msg]} { return "refused: $msg" }
  return "ran: $msg"
$$ LANGUAGE tclproc;
SELECT cmd, tcl_try(cmd) FROM (VALUES ('open /etc/passwd'), ('file exists /'), ('glob /*'), ('cd /'), ('pwd'),
  ('socket localhost 22'), ('exec ls'), ('load libc.so.6'), ('source /etc/passwd'), ('exit'),
  ('package require Tk'), ('interp issafe [interp create]'), ('expr {6 * 7}')) AS c(cmd);
CREATE FUNCTION tcl_open() RETURNS text AS 'open /etc/passwd' LANGUAGE tclproc;
SELECT tcl_open();
-- The untrusted language is for superusers only.
SET ROLE tcl_user1;
CREATE FUNCTION tclu_mine() RETURNS int4 AS 'return 1' LANGUAGE tclprocu;
RESET ROLE;

-- Commands: spi_exec with and without a loop body, -array, NULL columns, errors caught in Tcl.
CREATE TABLE tcl_t (id int4 PRIMARY KEY, v text);
INSERT INTO tcl_t VALUES (1, 'one'), (2, NULL), (3, 'three');
CREATE FUNCTION tcl_spi() RETURNS text AS $$
  set out {}
  set n [spi_exec "SELECT id, v FROM tcl_t ORDER BY id" { lappend out $id; if {$id == 1} break }]
  lappend out "loop=$n"
  set n [spi_exec "SELECT id, v FROM tcl_t ORDER BY id"]
  lappend out "first=$id,$v n=$n"
  set n [spi_exec -array r "SELECT id, v FROM tcl_t WHERE id = 2"]
  lappend out "array=$r(id) tupno=$r(.tupno) v_set=[info exists r(v)]"
  lappend out "ins=[spi_exec {INSERT INTO tcl_t VALUES (10, 'x'), (11, 'y')}]"
  if {[catch {spi_exec "INSERT INTO tcl_t VALUES (1, 'dup')"} msg]} { lappend out "caught: $msg" }
  lappend out "count=[spi_exec {SELECT count(*) AS c FROM tcl_t}]:$c"
  lappend out "limit=[spi_exec -count 1 {SELECT id FROM tcl_t ORDER BY id}]"
  if {[catch {elog ERROR "not raised"} msg]} { lappend out "elog caught: $msg" }
  elog NOTICE "a notice from Tcl"
  return [join $out "; "]
$$ LANGUAGE tclproc;
SELECT tcl_spi();
SELECT id, v FROM tcl_t ORDER BY id;
-- Prepared queries, with NULLs and the checks of their arguments.
CREATE FUNCTION tcl_prep() RETURNS text AS $$
  set out {}
  set q [spi_prepare "SELECT count(*) AS c FROM tcl_t WHERE id > \$1 OR v = \$2" {int4 text}]
  spi_execp $q {2 one}
  lappend out "c=$c"
  spi_execp -nulls " n" $q {2 ignored}
  lappend out "nulls c=$c"
  foreach bad [list {spi_execp -nulls "n" $q {1 2}} {spi_execp $q} {spi_execp $q {1}} {spi_execp nosuch}] {
    catch $bad msg
    lappend out $msg
  }
  set q0 [spi_prepare "SELECT id FROM tcl_t WHERE id < 3 ORDER BY id" {}]
  set ids {}
  spi_execp $q0 { lappend ids $id }
  lappend out "no-arg loop: $ids"
  return [join $out "; "]
$$ LANGUAGE tclproc;
SELECT tcl_prep();
-- An error while the row variables are set (here a column whose output function fails) is
-- rolled back with the command: the rows the command inserted are gone, with and without a
-- loop body, for spi_exec and spi_execp; the function goes on.
CREATE TYPE tcl_noshow;
CREATE FUNCTION tcl_noshow_in(cstring) RETURNS tcl_noshow AS 'int4in' LANGUAGE internal IMMUTABLE STRICT;
CREATE FUNCTION tcl_noshow_out(tcl_noshow) RETURNS cstring AS 'trigger_out' LANGUAGE internal IMMUTABLE STRICT;
CREATE TYPE tcl_noshow (input = tcl_noshow_in, output = tcl_noshow_out, internallength = 4, passedbyvalue);
CREATE TABLE tcl_rb (id int4);
CREATE FUNCTION tcl_rowvar_fails() RETURNS text AS $$
  set out {}
  set ins "INSERT INTO tcl_rb VALUES (\$1) RETURNING id, '1'::tcl_noshow AS hidden"
  lappend out [catch {spi_exec [string map {\$1 1} $ins]} msg] $msg
  lappend out [catch {spi_exec [string map {\$1 2} $ins] { lappend out "body ran" }} msg] $msg
  set q [spi_prepare $ins {int4}]
  lappend out [catch {spi_execp $q {3}} msg] $msg
  lappend out [catch {spi_execp $q {4} { lappend out "body ran" }} msg] $msg
  lappend out "kept=[spi_exec {INSERT INTO tcl_rb VALUES (5)}]"
  return [join $out "; "]
$$ LANGUAGE tclproc;
SELECT tcl_rowvar_fails();
SELECT id FROM tcl_rb ORDER BY id;
DROP FUNCTION tcl_rowvar_fails();
DROP TABLE tcl_rb;
DROP TYPE tcl_noshow CASCADE;
-- A call that fails under a command the caller catches leaves the caller's call current:
-- its argisnull reads the caller's arguments, not those of the call that failed, and its
-- commands run as the caller's volatility allows, not as the stable call's did.
CREATE TABLE tcl_after (v int4);
CREATE FUNCTION tcl_inner_fails(int4, int4) RETURNS int4 AS $$
  elog ERROR "inner fails"
$$ LANGUAGE tclproc STABLE;
CREATE FUNCTION tcl_outer_goes_on(int4) RETURNS text AS $$
  set before [argisnull 1]
  catch {spi_exec "SELECT tcl_inner_fails(1, 2)"} msg
  return "$before [argisnull 1] $msg inserted=[spi_exec {INSERT INTO tcl_after VALUES (1)}]"
$$ LANGUAGE tclproc;
SELECT tcl_outer_goes_on(NULL);
SELECT tcl_outer_goes_on(7);
DROP FUNCTION tcl_outer_goes_on(int4);
DROP FUNCTION tcl_inner_fails(int4, int4);
DROP TABLE tcl_after;
-- Wrong argument counts.
CREATE FUNCTION tcl_usage() RETURNS text AS $$
  set out {}
  foreach bad {{elog NOTICE} {quote} {argisnull} {return_null x} {spi_exec} {spi_prepare x} {spi_execp} {elog LOUD x}} {
    catch $bad msg
    lappend out $msg
  }
  return [join $out "\n"]
$$ LANGUAGE tclproc;
SELECT tcl_usage();
-- quote: the stored text is the text quoted, with standard strings on and off.
CREATE TABLE tcl_q (s text);
CREATE FUNCTION tcl_quote_ins(text) RETURNS void AS $$
  spi_exec "INSERT INTO tcl_q VALUES ('[quote $1]')"
$$ LANGUAGE tclproc;
SELECT tcl_quote_ins(E'it''s a\\b');
SET standard_conforming_strings = off;
SELECT tcl_quote_ins(E'it''s a\\b');
RESET standard_conforming_strings;
SELECT s, s = E'it''s a\\b' AS same FROM tcl_q;

-- Triggers.
CREATE TABLE tcl_tr (a int4, b text, c text);
CREATE FUNCTION tcl_trig() RETURNS trigger AS $$
  switch $1 {
    ok { return OK }
    skip { return SKIP }
    all { set NEW(b) "[set NEW(b)]!"; return [array get NEW] }
    drop_c { return [list a $NEW(a) .tupno 99 b $NEW(b)] }
  }
$$ LANGUAGE tclproc;
CREATE TRIGGER tcl_tr_ins BEFORE INSERT ON tcl_tr FOR EACH ROW EXECUTE PROCEDURE tcl_trig('all');
INSERT INTO tcl_tr VALUES (1, 'x', NULL), (2, 'y', 'keep');
DROP TRIGGER tcl_tr_ins ON tcl_tr;
CREATE TRIGGER tcl_tr_ins BEFORE INSERT ON tcl_tr FOR EACH ROW EXECUTE PROCEDURE tcl_trig('drop_c');
INSERT INTO tcl_tr VALUES (3, 'z', 'lost');
DROP TRIGGER tcl_tr_ins ON tcl_tr;
CREATE TRIGGER tcl_tr_up BEFORE UPDATE ON tcl_tr FOR EACH ROW EXECUTE PROCEDURE tcl_trig('ok');
UPDATE tcl_tr SET c = 'updated' WHERE a = 1;
DROP TRIGGER tcl_tr_up ON tcl_tr;
CREATE TRIGGER tcl_tr_up BEFORE UPDATE ON tcl_tr FOR EACH ROW EXECUTE PROCEDURE tcl_trig('skip');
UPDATE tcl_tr SET c = 'skipped' WHERE a = 2;
DROP TRIGGER tcl_tr_up ON tcl_tr;
SELECT a, b, c FROM tcl_tr ORDER BY a;
-- The trigger's variables, at row and statement level.
CREATE FUNCTION tcl_trig_show() RETURNS trigger AS $$
  elog NOTICE "$TG_name $TG_table_name $TG_when $TG_level $TG_op relatts={$TG_relatts} new=[array get NEW] old=[array get OLD] args=$args"
  if {[catch {argisnull 1} msg]} { elog NOTICE $msg }
  return OK
$$ LANGUAGE tclproc;
ALTER TABLE tcl_tr DROP COLUMN b;
ALTER TABLE tcl_tr ADD COLUMN d int4;
CREATE TRIGGER tcl_show_row AFTER DELETE ON tcl_tr FOR EACH ROW EXECUTE PROCEDURE tcl_trig_show('x', 'y');
CREATE TRIGGER tcl_show_stmt AFTER TRUNCATE ON tcl_tr FOR EACH STATEMENT EXECUTE PROCEDURE tcl_trig_show();
DELETE FROM tcl_tr WHERE a = 1;
TRUNCATE tcl_tr;

-- The start-up module: rows named "unknown" of a superuser's tclproc_modules in the extension's
-- schema run in each new interpreter; a table of that name in a schema earlier in the path runs
-- nothing, whoever owns it.
CREATE TABLE public.tclproc_modules (modname name, modseq int4, modsrc text);
GRANT SELECT ON tclproc_modules TO PUBLIC;
INSERT INTO tclproc_modules VALUES ('unknown', 2, 'return "hello, $who" }'), ('unknown', 1, 'proc tcl_hello {who} {'),
  ('other', 1, 'error "not run"');
CREATE FUNCTION tcl_hello_call() RETURNS text AS 'tcl_hello world' LANGUAGE tclproc;
CREATE ROLE tcl_user6;
SET ROLE tcl_user6;
SELECT tcl_hello_call();
RESET ROLE;
CREATE SCHEMA tcl_evil;
CREATE TABLE tcl_evil.tclproc_modules (modname name, modseq int4, modsrc text);
GRANT USAGE ON SCHEMA tcl_evil TO PUBLIC;
GRANT SELECT ON tcl_evil.tclproc_modules TO PUBLIC;
INSERT INTO tcl_evil.tclproc_modules VALUES ('unknown', 1, 'proc tcl_hello {who} { return "injected" }');
CREATE ROLE tcl_user3;
SET ROLE tcl_user3;
SET search_path = tcl_evil, public;
SELECT tcl_hello_call() AS not_injected;
RESET search_path;
RESET ROLE;
DELETE FROM tclproc_modules;
CREATE ROLE tcl_user4;
SET ROLE tcl_user4;
SELECT tcl_add(1, 1) AS warns_once;
SELECT tcl_add(1, 2) AS no_second_warning;
RESET ROLE;
ALTER TABLE tclproc_modules OWNER TO tcl_user1;
CREATE ROLE tcl_user5;
SET ROLE tcl_user5;
SELECT tcl_add(2, 2) AS silent;
RESET ROLE;

DROP TABLE tcl_evil.tclproc_modules;
DROP SCHEMA tcl_evil;
DROP TABLE tclproc_modules, tcl_tr, tcl_q, tcl_t;
SET client_min_messages = warning;
DROP EXTENSION tclproc CASCADE;
RESET client_min_messages;
-- Nothing of the extension is left behind.
SELECT count(*) AS handlers_left FROM qx_proc WHERE proname LIKE 'tclproc%';
SELECT count(*) AS languages_left FROM qx_language WHERE lanname LIKE 'tclproc%';
DROP TABLE tcl_pt;
DROP ROLE tcl_user1;
DROP ROLE tcl_user2;
DROP ROLE tcl_user3;
DROP ROLE tcl_user4;
DROP ROLE tcl_user5;
DROP ROLE tcl_user6;
