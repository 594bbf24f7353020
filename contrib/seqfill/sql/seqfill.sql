CREATE EXTENSION seqfill;

-- Null and 0 are replaced from each column's own sequence; other values stay.
CREATE TABLE sf (id int, other int, note text);
CREATE SEQUENCE s1;
CREATE SEQUENCE s2 START 100;
CREATE TRIGGER sf_fill BEFORE INSERT OR UPDATE ON sf FOR EACH ROW
  EXECUTE PROCEDURE seqfill('id', 's1', 'other', 's2');
INSERT INTO sf VALUES (NULL, 0, 'a'), (0, 5, 'b'), (42, NULL, 'c');
UPDATE sf SET id = 0 WHERE note = 'c';
SELECT * FROM sf ORDER BY note;

-- A next value of 0 is passed over.
CREATE SEQUENCE s0 MINVALUE -5 START -1;
DROP TRIGGER sf_fill ON sf;
CREATE TRIGGER sf_fill BEFORE INSERT ON sf FOR EACH ROW EXECUTE PROCEDURE seqfill('id', 's0');
INSERT INTO sf (note) VALUES ('d'), ('e');
SELECT id, note FROM sf WHERE note IN ('d', 'e') ORDER BY note;

-- The column takes the value's low 32 bits: the ends of int4 as they are,
-- 2147483648 as -2147483648, -2147483649 as 2147483647, 4294967297 as 1; a
-- value whose low 32 bits are 0 (4294967296) gives way to the next one.
CREATE SEQUENCE shigh START 2147483647;
CREATE SEQUENCE slow INCREMENT -1 MINVALUE -2147483649 MAXVALUE -1 START -2147483648;
CREATE SEQUENCE swrap START 4294967297;
DROP TRIGGER sf_fill ON sf;
CREATE TRIGGER sf_fill BEFORE INSERT ON sf FOR EACH ROW EXECUTE PROCEDURE seqfill('id', 'shigh', 'other', 'slow');
INSERT INTO sf (note) VALUES ('limits');
SELECT id, other FROM sf WHERE note = 'limits';
INSERT INTO sf (other, note) VALUES (1, 'high');
INSERT INTO sf (id, note) VALUES (1, 'low');
DROP TRIGGER sf_fill ON sf;
CREATE TRIGGER sf_fill BEFORE INSERT ON sf FOR EACH ROW EXECUTE PROCEDURE seqfill('id', 'swrap');
INSERT INTO sf (note) VALUES ('wrap');
CREATE SEQUENCE szero START 4294967295;
DROP TRIGGER sf_fill ON sf;
CREATE TRIGGER sf_fill BEFORE INSERT ON sf FOR EACH ROW EXECUTE PROCEDURE seqfill('id', 'szero');
INSERT INTO sf (note) VALUES ('zero1'), ('zero2');
SELECT currval('szero') AS szero_at;
SELECT note, id, other FROM sf WHERE note IN ('high', 'low', 'wrap', 'zero1', 'zero2') ORDER BY note;

-- Argument, column and event errors.
DROP TRIGGER sf_fill ON sf;
CREATE TRIGGER sf_fill BEFORE INSERT ON sf FOR EACH ROW EXECUTE PROCEDURE seqfill('id', 's1', 'other');
INSERT INTO sf (note) VALUES ('x');
DROP TRIGGER sf_fill ON sf;
CREATE TRIGGER sf_fill BEFORE INSERT ON sf FOR EACH ROW EXECUTE PROCEDURE seqfill();
INSERT INTO sf (note) VALUES ('x');
DROP TRIGGER sf_fill ON sf;
CREATE TRIGGER sf_fill BEFORE INSERT ON sf FOR EACH ROW EXECUTE PROCEDURE seqfill('nope', 's1');
INSERT INTO sf (note) VALUES ('x');
DROP TRIGGER sf_fill ON sf;
CREATE TRIGGER sf_fill BEFORE INSERT ON sf FOR EACH ROW EXECUTE PROCEDURE seqfill('note', 's1');
INSERT INTO sf (note) VALUES ('x');
DROP TRIGGER sf_fill ON sf;
CREATE TRIGGER sf_fill BEFORE INSERT ON sf FOR EACH ROW EXECUTE PROCEDURE seqfill('id', 'no_such_seq');
INSERT INTO sf (note) VALUES ('x');
DROP TRIGGER sf_fill ON sf;
CREATE TRIGGER sf_fill BEFORE DELETE ON sf FOR EACH ROW EXECUTE PROCEDURE seqfill('id', 's1');
DELETE FROM sf;
DROP TRIGGER sf_fill ON sf;
CREATE TRIGGER sf_fill AFTER INSERT ON sf FOR EACH ROW EXECUTE PROCEDURE seqfill('id', 's1');
INSERT INTO sf (note) VALUES ('x');
DROP TRIGGER sf_fill ON sf;
CREATE TRIGGER sf_fill BEFORE INSERT ON sf FOR EACH STATEMENT EXECUTE PROCEDURE seqfill('id', 's1');
INSERT INTO sf (note) VALUES ('x');
DROP TRIGGER sf_fill ON sf;
