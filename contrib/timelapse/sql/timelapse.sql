CREATE EXTENSION timelapse;

CREATE TABLE tl (id int, v text, dropme int, t_on abstime, t_off abstime, ins_user text, upd_user text, del_user text);
CREATE TRIGGER tl_hist BEFORE INSERT OR UPDATE OR DELETE ON tl FOR EACH ROW
  EXECUTE PROCEDURE timelapse('t_on', 't_off', 'ins_user', 'upd_user', 'del_user');
ALTER TABLE tl DROP COLUMN dropme;

-- An insert starts now and runs to the end of time, stamped with the inserter.
INSERT INTO tl (id, v) VALUES (1, 'a'), (2, 'b');
SELECT id, v, abs(extract(epoch FROM t_on::timestamptz - now())) < 60 AS started_now, t_off = 'infinity'::abstime AS open,
       ins_user = current_user AS inserter, upd_user, del_user
FROM tl ORDER BY id;
INSERT INTO tl (id, v, t_on, t_off) VALUES (3, 'c', 'epoch', '1969-12-31 00:00 UTC');
INSERT INTO tl (id, v, t_on) VALUES (3, 'c', 'infinity');

-- An update leaves the old values closed at T and the new ones open from T.
UPDATE tl SET v = 'a2' WHERE id = 1;
SELECT id, v, t_off = 'infinity'::abstime AS open, ins_user IS NOT NULL AS has_inserter,
       upd_user = current_user AS updater
FROM tl WHERE id = 1 ORDER BY open, v;
SELECT (SELECT t_off FROM tl WHERE id = 1 AND v = 'a') = (SELECT t_on FROM tl WHERE id = 1 AND v = 'a2')
  AS closed_where_opened;
-- A delete leaves the closed copy only, stamped with the deleter.
DELETE FROM tl WHERE id = 2;
SELECT id, v, t_off = 'infinity'::abstime AS open, del_user = current_user AS deleter FROM tl WHERE id = 2;

-- History rows stay unchanged: updating or deleting them does nothing.
SELECT count(*) AS history_rows FROM tl WHERE t_off <> 'infinity'::abstime;
UPDATE tl SET v = 'changed' WHERE t_off <> 'infinity'::abstime;
DELETE FROM tl WHERE t_off <> 'infinity'::abstime;
SELECT id, v FROM tl WHERE t_off <> 'infinity'::abstime ORDER BY id, v;

-- The interval columns cannot be changed while history is kept; switched off
-- for the table (in this backend) they can, and no copy is made.
UPDATE tl SET t_off = 'epoch' WHERE id = 1 AND v = 'a2';
SELECT get_timelapse('tl') AS before, set_timelapse('tl', 0) AS was, get_timelapse('tl') AS after;
UPDATE tl SET v = 'a3', t_on = 'epoch' WHERE id = 1 AND v = 'a2';
SELECT count(*) AS rows_of_1 FROM tl WHERE id = 1;
SELECT set_timelapse('TL', 1) AS was, get_timelapse('tl') AS now_on, set_timelapse('tl', 1) AS already_on;

-- The two-column form and its checks.
CREATE TABLE tl2 (id int, t_on abstime, t_off abstime, note text);
CREATE TRIGGER tl2_hist BEFORE INSERT OR UPDATE OR DELETE ON tl2 FOR EACH ROW
  EXECUTE PROCEDURE timelapse('t_on', 't_off');
INSERT INTO tl2 (id, note) VALUES (1, 'x');
UPDATE tl2 SET note = 'y';
SELECT id, note, t_off = 'infinity'::abstime AS open FROM tl2 ORDER BY open;
UPDATE tl2 SET t_on = NULL WHERE t_off = 'infinity'::abstime;
-- Created again under the same name after a column was added: the copy has
-- the new column too.
ALTER TABLE tl2 ADD COLUMN extra text;
DROP TRIGGER tl2_hist ON tl2;
CREATE TRIGGER tl2_hist BEFORE INSERT OR UPDATE OR DELETE ON tl2 FOR EACH ROW
  EXECUTE PROCEDURE timelapse('t_on', 't_off');
SELECT set_timelapse('tl2', 0);
UPDATE tl2 SET extra = 'kept';
SELECT set_timelapse('tl2', 1);
UPDATE tl2 SET note = 'z' WHERE t_off = 'infinity'::abstime;
SELECT note, extra, t_off = 'infinity'::abstime AS open FROM tl2 ORDER BY open, note;
DROP TRIGGER tl2_hist ON tl2;
CREATE TRIGGER tl2_hist BEFORE INSERT ON tl2 FOR EACH ROW EXECUTE PROCEDURE timelapse('t_on');
INSERT INTO tl2 (id) VALUES (2);
DROP TRIGGER tl2_hist ON tl2;
CREATE TRIGGER tl2_hist BEFORE INSERT ON tl2 FOR EACH ROW EXECUTE PROCEDURE timelapse('t_on', 'nope');
INSERT INTO tl2 (id) VALUES (2);
DROP TRIGGER tl2_hist ON tl2;
CREATE TRIGGER tl2_hist BEFORE INSERT ON tl2 FOR EACH ROW EXECUTE PROCEDURE timelapse('t_on', 'id');
INSERT INTO tl2 (id) VALUES (2);
DROP TRIGGER tl2_hist ON tl2;
CREATE TRIGGER tl2_hist BEFORE INSERT ON tl2 FOR EACH ROW EXECUTE PROCEDURE timelapse('t_on', 't_off', 'id', 'note', 'note');
INSERT INTO tl2 (id) VALUES (2);
DROP TRIGGER tl2_hist ON tl2;
CREATE TRIGGER tl2_hist AFTER INSERT ON tl2 FOR EACH ROW EXECUTE PROCEDURE timelapse('t_on', 't_off');
INSERT INTO tl2 (id) VALUES (2);
DROP TRIGGER tl2_hist ON tl2;
CREATE TRIGGER tl2_hist BEFORE INSERT ON tl2 FOR EACH STATEMENT EXECUTE PROCEDURE timelapse('t_on', 't_off');
INSERT INTO tl2 (id) VALUES (2);
DROP TRIGGER tl2_hist ON tl2;
SELECT timelapse();
