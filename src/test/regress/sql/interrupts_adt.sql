--
-- interrupts_adt: built-in functions whose work grows faster than their
-- input stop at a statement timeout. Each call below would run for minutes;
-- the timeout ends it with 57014, and the session goes on.
--
CREATE TEMP TABLE intr_geo AS
SELECT path(polygon(50000, circle '((0,0),10)')) AS p1, path(polygon(50000, circle '((0,0),5)')) AS p2,
       polygon(100000, circle '((0,0),10)') AS big, polygon(100000, circle '((0,0),5)') AS small;
CREATE TEMP TABLE intr_str AS
SELECT repeat('a', 1000000) AS hay, repeat('b', 100000) AS fromset, repeat('a', 100000) AS almost;
CREATE TEMP TABLE intr_arr AS
SELECT array(SELECT generate_series(1, 300000)) AS a, array_fill(300000, ARRAY[300000]) AS lastonly;
-- the text-search values are made in each statement (a few milliseconds):
-- 1000 lexemes of 256 positions each, a query of all of them, and a rewrite
-- whose target has no match among the choices of 20 of 40 operands
CREATE TEMP VIEW intr_ts AS
SELECT (SELECT string_agg('w' || g || ':' || (SELECT string_agg(p::text, ',') FROM generate_series(1, 256) p), ' ')
        FROM generate_series(1, 1000) g)::tsvector AS doc,
       (SELECT string_agg('w' || g, ' & ') FROM generate_series(1, 1000) g)::tsquery AS allwords,
       ('a1' || (SELECT string_agg(' & a' || g, '') FROM generate_series(2, 40) g))::tsquery AS forty,
       ('zzz' || (SELECT string_agg(' & a' || g, '') FROM generate_series(2, 20) g))::tsquery AS twenty_absent;

CREATE TEMP TABLE intr_arrcol AS SELECT ARRAY[g % 100, g % 7] AS v FROM generate_series(1, 1000) g;
ANALYZE intr_arrcol;
-- folded to a constant while planning
CREATE FUNCTION intr_desc(int4) RETURNS int4[] AS 'SELECT array_agg(g ORDER BY g DESC) FROM generate_series(1, $1) g'
    LANGUAGE sql IMMUTABLE;

SET statement_timeout = '1s';
-- geometry: every pair of segments or edges
SELECT path_distance(p1, p2) FROM intr_geo;
SELECT big && small FROM intr_geo;
SELECT big @> small FROM intr_geo;
-- strings: each character against the whole set or pattern
SELECT length(translate(hay, fromset, '')) FROM intr_str;
SELECT hay LIKE '%' || almost || 'b' FROM intr_str;
SELECT strpos(hay, 'b' || almost) FROM intr_str;
SELECT position(convert_to(repeat(almost, 3) || 'b', 'UTF8') IN convert_to(repeat(hay, 3), 'UTF8')) FROM intr_str;
-- bit strings: each starting place against the whole pattern
SELECT position((repeat('0', 300000) || '1')::varbit IN repeat('0', 3000000)::varbit);
-- arrays: each element of one against all of the other
SELECT a @> lastonly FROM intr_arr;
-- the planner's estimate for a long constant array, sorted by insertion (worst in reverse)
EXPLAIN (COSTS OFF) SELECT count(*) FROM intr_arrcol WHERE v @> intr_desc(300000);
-- text search: pairs of positions, covers, and the choices of a rewrite
SELECT ts_rank(doc, allwords) FROM intr_ts;
SELECT ts_rank_cd(doc, allwords) FROM intr_ts;
SELECT ts_rewrite(forty, twenty_absent, 'q') FROM intr_ts;
RESET statement_timeout;
SELECT 1 AS still_running;
DROP FUNCTION intr_desc(int4);
