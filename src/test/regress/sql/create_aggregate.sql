--
-- CREATE AGGREGATE in the old and the new form: the options, the input
-- types, the transition type's checks, and the aggregate at work
--
CREATE TABLE cagg_t (a int4, b int8);
INSERT INTO cagg_t VALUES (1, 10), (2, 20), (4, 40);
-- New style: the argument list after the name
CREATE AGGREGATE agg_sum (int4) (sfunc = int4pl, stype = int4, initcond = '0');
SELECT a.aggtransfn, a.aggfinalfn, a.aggtranstype::regtype, a.agginitval, p.pronargs, p.proisagg
  FROM qx_aggregate a JOIN qx_proc p ON p.oid = a.aggfnoid WHERE p.proname = 'agg_sum';
SELECT agg_sum(a) FROM cagg_t;
-- Old style with basetype ANY (any case): no arguments; sfunc1, stype1 and initcond1 are accepted
CREATE AGGREGATE agg_count (basetype = 'any', sfunc1 = int8inc, stype1 = int8, initcond1 = '0');
SELECT p.pronargs, a.aggtransfn, a.agginitval FROM qx_aggregate a JOIN qx_proc p ON p.oid = a.aggfnoid
 WHERE p.proname = 'agg_count';
SELECT agg_count(*) FROM cagg_t;
-- Old style with a base type: one argument; an unknown option only warns
CREATE AGGREGATE agg_max8 (basetype = int8, sfunc = int8larger, stype = int8, colour = 'blue');
SELECT p.proargtypes::regtype[] FROM qx_proc p WHERE p.proname = 'agg_max8';
SELECT agg_max8(b) FROM cagg_t;
-- A final function and a sort operator
CREATE AGGREGATE agg_min (int4) (sfunc = int4smaller, stype = int4, finalfunc = int4um, sortop = <);
SELECT a.aggfinalfn, a.aggsortop::regoperator FROM qx_aggregate a JOIN qx_proc p ON p.oid = a.aggfnoid
 WHERE p.proname = 'agg_min';
-- No arguments in the new style
CREATE AGGREGATE agg_none (*) (sfunc = int8inc, stype = int8, initcond = '0');
SELECT agg_none(*) FROM cagg_t;
-- A polymorphic transition type is accepted (once its transition function exists)
CREATE AGGREGATE agg_first (anyelement) (sfunc = agg_first_pick, stype = anyelement);
CREATE FUNCTION agg_first_pick(anyelement, anyelement) RETURNS anyelement AS 'SELECT coalesce($1, $2)'
    LANGUAGE sql;
CREATE AGGREGATE agg_first (anyelement) (sfunc = agg_first_pick, stype = anyelement);
SELECT aggtranstype::regtype FROM qx_aggregate WHERE aggfnoid = 'agg_first'::regproc;
-- Refusals
CREATE AGGREGATE agg_bad (sfunc = int4pl, stype = int4);
CREATE AGGREGATE agg_bad (int4) (basetype = int4, sfunc = int4pl, stype = int4);
CREATE AGGREGATE agg_bad (int4) (sfunc = int4pl);
CREATE AGGREGATE agg_bad (int4) (stype = int4);
CREATE AGGREGATE agg_bad (int4) (sfunc = int4pl, stype = cstring);
CREATE AGGREGATE agg_bad (int4) (sfunc = int4pl, stype = int4, initcond);
CREATE AGGREGATE agg_sum (int4) (sfunc = int4pl, stype = int4);
SELECT count(*) AS none_made FROM qx_proc WHERE proname = 'agg_bad';
-- ALTER AGGREGATE ... RENAME and DROP AGGREGATE
ALTER AGGREGATE agg_sum (int4) RENAME TO agg_total;
SELECT agg_total(a) FROM cagg_t;
ALTER AGGREGATE agg_min (int4) RENAME TO agg_total;
ALTER AGGREGATE agg_total (int8) RENAME TO agg_other;
DROP AGGREGATE agg_total (int4);
DROP AGGREGATE agg_count (*);
SELECT proname FROM qx_proc WHERE proname LIKE 'agg\_%' ORDER BY 1;
