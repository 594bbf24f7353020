CREATE EXTENSION cryptpass;

CREATE TABLE accounts (name text, pw cryptpass);
INSERT INTO accounts VALUES ('ann', 'secret12'), ('bob', 'secret12'), ('cid', 'short');

-- Shown as ":" and the 13-character hash; the clear text is never stored.
SELECT name, left(pw::text, 1) AS marker, length(pw::text) AS shown, length(cryptpass_rout(pw)) AS hash_len,
       position('secret' IN pw::text) AS clear_in_output
FROM accounts ORDER BY name;

-- Equality hashes the text with the stored salt.
SELECT a.name, c.guess, a.pw = c.guess AS eq, a.pw <> c.guess AS ne
FROM accounts a, (VALUES ('secret12'), ('secret13'), ('secret12 and more'), ('short'), ('')) AS c(guess)
ORDER BY a.name, c.guess;

-- Only the first 8 bytes count, cut at a character boundary on both sides: a
-- password with a character across byte 8 matches itself.
SELECT 'passwooö'::cryptpass = 'passwooö' AS matches_itself, 'passwooö'::cryptpass = 'passwoo' AS cut_at_char,
       'passwoo'::cryptpass = 'passwooö' AS cut_other_way, 'passwooö'::cryptpass = 'passwoox' AS other_last;

-- A hash made elsewhere: ":" plus 20 characters stores the first 13.
SELECT ':abcdefghijklmnopqrst'::cryptpass AS stored, length(cryptpass_rout(':abcdefghijklmnopqrst')) AS len;
-- A value that is no crypt hash equals no text.
SELECT ':abcdefghijklm'::cryptpass = 'abcdefghijklm' AS not_a_hash, ':'::cryptpass = '' AS empty_hash;
-- Output read back in gives the same value.
SELECT (pw::text)::cryptpass::text = pw::text AS round_trip, (pw::text)::cryptpass = 'secret12' AS still_matches
FROM accounts WHERE name = 'ann';
-- Known DES hash of "test" with salt "ab".
SELECT ':abgOeLfPimXQo'::cryptpass = 'test' AS known_hash;
-- The whole computed hash must equal the stored one byte for byte: a stored
-- value shorter than the hash its salt makes (MD5-style, or a DES hash cut
-- short) matches no text, nor does a value that is no hash at all.
SELECT s.form, c.guess, s.stored::cryptpass = c.guess AS eq, s.stored::cryptpass <> c.guess AS ne
FROM (VALUES ('des', ':abgOeLfPimXQo'), ('des cut short', ':abgOeLfPimXQ'), ('md5-style', ':$1$abcdefgh$j'),
             ('not a hash', ':*0'), ('empty', ':')) AS s(form, stored),
     (VALUES ('test'), ('tes'), ('testtest'), ('Test'), ('a'), ('z'), ('')) AS c(guess)
ORDER BY s.form, c.guess;
-- No text of many matches the MD5-style value (a hash cut to 13 characters
-- would match about one in 64).
SELECT count(*) AS md5_style_matches FROM generate_series(1, 2000) g WHERE ':$1$abcdefgh$j'::cryptpass = g::text;
