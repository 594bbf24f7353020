CREATE TEMP TABLE catalog_before (procs bigint, types bigint, ops bigint);
INSERT INTO catalog_before
  SELECT (SELECT count(*) FROM qx_proc), (SELECT count(*) FROM qx_type), (SELECT count(*) FROM qx_operator);
CREATE EXTENSION geodistance;

-- Fifteen significant digits, as the distances are quoted.
SET extra_float_digits = 0;
-- Half the circumference along the equator; the same between the poles.
SELECT geo_distance('(0,0)', '(180,0)') AS half_round, geo_distance('(0,90)', '(0,-90)') AS pole_to_pole;
-- Identical points; the shorter way round the date line.
SELECT geo_distance('(12.5,-40)', '(12.5,-40)') AS same_point,
       geo_distance('(170,0)', '(-170,0)') AS across_date_line, geo_distance('(10,0)', '(-10,0)') AS across_meridian;
-- Two cities; latitudes past 90 enter the formula unchanged.
SELECT geo_distance('(-87.6,41.8)', '(-122.4,37.8)') AS cities, geo_distance('(0,100)', '(0,0)') AS past_pole;
-- Antipodes, where rounding must not make asin fail.
SELECT geo_distance('(45,30)', '(-135,-30)') AS antipodes;
-- A null point gives null.
SELECT geo_distance(NULL, '(0,0)') IS NULL AS null_arg;
RESET extra_float_digits;

DROP EXTENSION geodistance;
SELECT (SELECT count(*) FROM qx_proc) = procs AS procs_gone, (SELECT count(*) FROM qx_type) = types AS types_gone,
       (SELECT count(*) FROM qx_operator) = ops AS ops_gone
FROM catalog_before;
