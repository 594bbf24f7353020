--
-- tsearch_trigger: the trigger that keeps a document column current
--
CREATE TEXT SEARCH DICTIONARY regress_trig_simple (TEMPLATE = simple, StopWords = regress);
CREATE TEXT SEARCH CONFIGURATION public.c (PARSER = default);
ALTER TEXT SEARCH CONFIGURATION public.c ADD MAPPING FOR asciiword, word WITH regress_trig_simple;
CREATE DOMAIN regress_doc AS tsvector;
CREATE DOMAIN regress_txt AS varchar(100);
CREATE TABLE regress_docs (id int, title text, body regress_txt, note char(8), n int, cfg regconfig,
                           tsv regress_doc);
CREATE TRIGGER regress_docs_tsv BEFORE INSERT OR UPDATE ON regress_docs
  FOR EACH ROW EXECUTE PROCEDURE tsvector_update_trigger(tsv, 'public.c', title, body);
-- the second column's positions follow the first's; null sources are skipped
INSERT INTO regress_docs (id, title, body) VALUES (1, 'The quick fox', 'jumps over the dog'), (2, NULL, 'only body'),
  (3, NULL, NULL), (4, 'title only', NULL);
SELECT id, tsv FROM regress_docs ORDER BY id;
-- an update builds the document of the new row
UPDATE regress_docs SET title = 'new title' WHERE id = 1;
SELECT tsv FROM regress_docs WHERE id = 1;
DROP TRIGGER regress_docs_tsv ON regress_docs;
-- the configuration from a column of the row
CREATE TRIGGER regress_docs_tsv BEFORE INSERT OR UPDATE ON regress_docs
  FOR EACH ROW EXECUTE PROCEDURE tsvector_update_trigger_column(tsv, cfg, title, note);
INSERT INTO regress_docs (id, title, note, cfg) VALUES (5, 'The fox', 'the end', 'simple'), (6, 'The fox', 'the end', 'c');
SELECT id, tsv FROM regress_docs WHERE id > 4 ORDER BY id;
DROP TRIGGER regress_docs_tsv ON regress_docs;
-- refused arguments (the last: a null configuration column)
CREATE TRIGGER t BEFORE INSERT ON regress_docs FOR EACH ROW EXECUTE PROCEDURE tsvector_update_trigger(tsv, 'c', title);
INSERT INTO regress_docs (id, title, n) VALUES (9, 'a', 1);
DROP TRIGGER t ON regress_docs;
CREATE TRIGGER t BEFORE INSERT ON regress_docs FOR EACH ROW EXECUTE PROCEDURE tsvector_update_trigger(tsv, 'public.c');
INSERT INTO regress_docs (id, title, n) VALUES (9, 'a', 1);
DROP TRIGGER t ON regress_docs;
CREATE TRIGGER t BEFORE INSERT ON regress_docs FOR EACH ROW EXECUTE PROCEDURE tsvector_update_trigger(nosuch, 'public.c', title);
INSERT INTO regress_docs (id, title, n) VALUES (9, 'a', 1);
DROP TRIGGER t ON regress_docs;
CREATE TRIGGER t BEFORE INSERT ON regress_docs FOR EACH ROW EXECUTE PROCEDURE tsvector_update_trigger(title, 'public.c', title);
INSERT INTO regress_docs (id, title, n) VALUES (9, 'a', 1);
DROP TRIGGER t ON regress_docs;
CREATE TRIGGER t BEFORE INSERT ON regress_docs FOR EACH ROW EXECUTE PROCEDURE tsvector_update_trigger(tsv, 'public.c', nosuch);
INSERT INTO regress_docs (id, title, n) VALUES (9, 'a', 1);
DROP TRIGGER t ON regress_docs;
CREATE TRIGGER t BEFORE INSERT ON regress_docs FOR EACH ROW EXECUTE PROCEDURE tsvector_update_trigger(tsv, 'public.c', n);
INSERT INTO regress_docs (id, title, n) VALUES (9, 'a', 1);
DROP TRIGGER t ON regress_docs;
CREATE TRIGGER t BEFORE INSERT ON regress_docs FOR EACH ROW EXECUTE PROCEDURE tsvector_update_trigger(tsv, 'public.nosuch', title);
INSERT INTO regress_docs (id, title, n) VALUES (9, 'a', 1);
DROP TRIGGER t ON regress_docs;
CREATE TRIGGER t BEFORE INSERT ON regress_docs FOR EACH ROW EXECUTE PROCEDURE tsvector_update_trigger_column(tsv, nosuch, title);
INSERT INTO regress_docs (id, title, n) VALUES (9, 'a', 1);
DROP TRIGGER t ON regress_docs;
CREATE TRIGGER t BEFORE INSERT ON regress_docs FOR EACH ROW EXECUTE PROCEDURE tsvector_update_trigger_column(tsv, title, title);
INSERT INTO regress_docs (id, title, n) VALUES (9, 'a', 1);
DROP TRIGGER t ON regress_docs;
CREATE TRIGGER t BEFORE INSERT ON regress_docs FOR EACH ROW EXECUTE PROCEDURE tsvector_update_trigger_column(tsv, cfg, title);
INSERT INTO regress_docs (id, title, n) VALUES (9, 'a', 1);
DROP TRIGGER t ON regress_docs;
-- only BEFORE, FOR EACH ROW, INSERT or UPDATE
CREATE TRIGGER t AFTER INSERT ON regress_docs FOR EACH ROW EXECUTE PROCEDURE tsvector_update_trigger(tsv, 'public.c', title);
INSERT INTO regress_docs (id) VALUES (10);
DROP TRIGGER t ON regress_docs;
CREATE TRIGGER t BEFORE INSERT ON regress_docs FOR EACH STATEMENT EXECUTE PROCEDURE tsvector_update_trigger(tsv, 'public.c', title);
INSERT INTO regress_docs (id) VALUES (10);
DROP TRIGGER t ON regress_docs;
CREATE TRIGGER t BEFORE DELETE ON regress_docs FOR EACH ROW EXECUTE PROCEDURE tsvector_update_trigger(tsv, 'public.c', title);
DELETE FROM regress_docs WHERE id = 1;
DROP TRIGGER t ON regress_docs;
-- not called as a trigger
SELECT tsvector_update_trigger();
DROP TABLE regress_docs;
DROP DOMAIN regress_doc;
DROP DOMAIN regress_txt;
DROP TEXT SEARCH CONFIGURATION public.c;
DROP TEXT SEARCH DICTIONARY regress_trig_simple;
