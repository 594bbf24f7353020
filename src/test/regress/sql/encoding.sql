--
-- Encodings: the server's and client's encoding, and a LATIN1 client of a UTF8 database
--
SHOW server_encoding;
SHOW client_encoding;
CREATE TABLE words (id int4, w text);
INSERT INTO words VALUES (1, 'cafÃ©');
INSERT INTO words VALUES (2, 'cÅ“ur');
SET client_encoding TO 'LATIN1';
SHOW client_encoding;
SELECT w FROM words WHERE id = 1;
SELECT id FROM words WHERE w = 'café';
INSERT INTO words VALUES (3, ' ÿ');
SELECT w FROM words WHERE id = 2;
SELECT w FROM words WHERE id = 3;
RESET client_encoding;
SHOW client_encoding;
SELECT id, w FROM words;
SET client_encoding TO 'no_such_encoding';
SELECT 'café';
-- An error whose text has no LATIN1 form: the client gets the conversion's error, and the session goes on
SET client_encoding TO 'LATIN1';
SELECT chr(1046)::int4;
SELECT 'still here' AS next_statement;
RESET client_encoding;
-- Pairs without a conversion: logged, and the bytes come back unchanged; as text they must be valid
SET client_min_messages TO log;
SELECT convert('\x41e9', 'LATIN1', 'LATIN2') AS latin1_to_latin2;
SELECT convert('\x41c3a9', 'UTF8', 'MULE_INTERNAL') AS utf8_to_mule;
SELECT convert_to('a', 'MULE_INTERNAL') AS to_mule;
SELECT convert_from('\x41', 'MULE_INTERNAL') AS from_mule_ascii;
SELECT convert_from('\x81e9', 'MULE_INTERNAL');
RESET client_min_messages;
