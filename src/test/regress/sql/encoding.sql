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
