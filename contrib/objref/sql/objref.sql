CREATE EXTENSION objref;

CREATE TABLE img (id int, raster oid);
CREATE TRIGGER img_lo BEFORE UPDATE OR DELETE ON img FOR EACH ROW EXECUTE PROCEDURE lo_manage('raster');
-- Objects with one page each, so that qx_largeobject shows which exist.
BEGIN;
SELECT lo_create(n) = n AS created, lowrite(lo_open(n, 131072), 'data') AS written
FROM (VALUES (43001::oid), (43002), (43003), (43004)) AS v(n);
COMMIT;
INSERT INTO img VALUES (1, 43001), (2, 43002), (3, 43003), (4, NULL);
CREATE VIEW objects AS SELECT loid FROM qx_largeobject WHERE loid BETWEEN 43001 AND 43004 ORDER BY loid;

-- An update that keeps the OID unlinks nothing; one that clears it or
-- changes it unlinks the old object; so do deletes of rows that held one.
UPDATE img SET raster = raster, id = id + 10 WHERE id = 1;
SELECT * FROM objects;
UPDATE img SET raster = NULL WHERE id = 11;
SELECT * FROM objects;
UPDATE img SET raster = 43004 WHERE id = 2;
SELECT * FROM objects;
DELETE FROM img WHERE id = 4;
DELETE FROM img WHERE id = 3;
SELECT * FROM objects;
SELECT * FROM img ORDER BY id;

-- Without an argument, or naming no column, it refuses.
CREATE TRIGGER img_noarg BEFORE DELETE ON img FOR EACH ROW EXECUTE PROCEDURE lo_manage();
DELETE FROM img;
DROP TRIGGER img_noarg ON img;
CREATE TRIGGER img_noarg BEFORE DELETE ON img FOR EACH ROW EXECUTE PROCEDURE lo_manage('nope');
DELETE FROM img;
DROP TRIGGER img_noarg ON img;
SELECT * FROM objects;
SELECT lo_manage();
