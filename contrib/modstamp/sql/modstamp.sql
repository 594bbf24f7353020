CREATE EXTENSION modstamp;

-- Each update stamps the column with the transaction's time.
CREATE TABLE ms (id int, m timestamp, mz timestamptz, d date);
INSERT INTO ms VALUES (1, '2000-01-01', '2000-01-01', '2000-01-01');
CREATE TRIGGER ms_m BEFORE UPDATE ON ms FOR EACH ROW EXECUTE PROCEDURE modstamp('m');
CREATE TRIGGER ms_mz BEFORE UPDATE ON ms FOR EACH ROW EXECUTE PROCEDURE modstamp('mz');
BEGIN;
UPDATE ms SET id = 2;
SELECT id, m = now()::timestamp AS m_now, mz = now() AS mz_now FROM ms;
COMMIT;

-- Only BEFORE UPDATE row triggers, on a timestamp column.
CREATE TRIGGER ms_ins BEFORE INSERT ON ms FOR EACH ROW EXECUTE PROCEDURE modstamp('m');
INSERT INTO ms VALUES (3);
DROP TRIGGER ms_ins ON ms;
CREATE TRIGGER ms_del BEFORE DELETE ON ms FOR EACH ROW EXECUTE PROCEDURE modstamp('m');
DELETE FROM ms;
DROP TRIGGER ms_del ON ms;
DROP TRIGGER ms_m ON ms;
DROP TRIGGER ms_mz ON ms;
CREATE TRIGGER ms_bad BEFORE UPDATE ON ms FOR EACH ROW EXECUTE PROCEDURE modstamp('d');
UPDATE ms SET id = 4;
DROP TRIGGER ms_bad ON ms;
CREATE TRIGGER ms_bad BEFORE UPDATE ON ms FOR EACH ROW EXECUTE PROCEDURE modstamp('nope');
UPDATE ms SET id = 4;
DROP TRIGGER ms_bad ON ms;
CREATE TRIGGER ms_bad BEFORE UPDATE ON ms FOR EACH ROW EXECUTE PROCEDURE modstamp('m', 'mz');
UPDATE ms SET id = 4;
DROP TRIGGER ms_bad ON ms;
CREATE TRIGGER ms_bad AFTER UPDATE ON ms FOR EACH ROW EXECUTE PROCEDURE modstamp('m');
UPDATE ms SET id = 4;
DROP TRIGGER ms_bad ON ms;
CREATE TRIGGER ms_bad BEFORE UPDATE ON ms FOR EACH STATEMENT EXECUTE PROCEDURE modstamp('m');
UPDATE ms SET id = 4;
DROP TRIGGER ms_bad ON ms;
SELECT modstamp();
