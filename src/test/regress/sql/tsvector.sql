--
-- tsvector: text input and output, limits and errors, binary round trip
--
SELECT t AS input, t::tsvector AS value
FROM (VALUES ('a:3 a:1'), ('a b:1 a:2'), ('a:1A,1B'), ('a:20000'), ('a:1DA'), ('a:1A2'), ('a:1*'),
             ('b a ab B'), ('''It''''s'''), ('''a''b'), ('a&b'), ('a\ b'), ('a\\b'), ('''a'':1,2'),
             ('b:3 a:2C,1A a'), (''), ('   ')) AS v(t);
-- the 256 smallest of 300 distinct positions
SELECT ('a:' || (SELECT string_agg(g::text, ',') FROM generate_series(300, 1, -1) g))::tsvector
       = ('a:' || (SELECT string_agg(g::text, ',') FROM generate_series(1, 256) g))::tsvector AS kept_smallest;
-- refused texts
SELECT 'a:1AB'::tsvector;
SELECT 'a:'::tsvector;
SELECT 'a: 1'::tsvector;
SELECT 'a:1,'::tsvector;
SELECT 'a:0'::tsvector;
SELECT 'a\'::tsvector;
SELECT ''''''::tsvector;
SELECT '''abc'::tsvector;
-- lexeme length limit: 2046 bytes accepted, 2047 refused
SELECT length(repeat('x', 2046)::tsvector);
SELECT repeat('x', 2047)::tsvector;
-- the binary form: count, then per lexeme its text, a zero byte, the position count and the words
SELECT tsvectorsend('b a:1A,3') AS sent, tsvectorsend('') AS empty;
-- a stored column keeps its values
CREATE TABLE tsv_store (v tsvector);
INSERT INTO tsv_store VALUES ('a:1A,2C b c:3'), (''), ('''It''''s'':5B x'), (NULL);
SELECT v, length(v) FROM tsv_store ORDER BY v;
DROP TABLE tsv_store;
