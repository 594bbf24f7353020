CREATE EXTENSION strfuzzy;

-- Edit distance: unit costs, an empty side, given costs, a costly substitution.
SELECT s, t, levenshtein(s, t) AS unit, levenshtein(s, t, 2, 3, 4) AS costs,
       levenshtein(s, t, 1, 1, 5) AS dear_sub
FROM (VALUES ('kitten', 'sitting'), ('', 'abcd'), ('abc', ''), ('GUMBO', 'GAMBOL'),
             ('same', 'same'), ('ab', 'ba')) AS v(s, t);

-- Characters, not bytes: 255 two-byte characters are accepted, 256 are not.
SELECT levenshtein(repeat('é', 255), repeat('é', 254) || 'e') AS wide_ok;
SELECT levenshtein(repeat('é', 256), 'e');
SELECT levenshtein('e', repeat('x', 256));
-- 255 characters are accepted; an empty side is not limited.
SELECT levenshtein(repeat('x', 255), repeat('x', 254)) AS limit_ok, levenshtein(repeat('x', 300), '') AS empty_side;
-- Characters sharing their last byte but differing elsewhere differ.
SELECT levenshtein('é', 'ũ') AS shared_last_byte;

-- Bounded form: exact when within the limit, limit + 1 beyond it.
SELECT s, t, d, levenshtein_less_equal(s, t, d) AS bounded,
       levenshtein_less_equal(s, t, 2, 3, 4, d) AS bounded_costs
FROM (VALUES ('kitten', 'sitting', 3), ('kitten', 'sitting', 2), ('kitten', 'sitting', -1),
             ('a', 'abcdef', 2), ('abcdefgh', 'x', 3), ('extensive', 'exhaustive', 10),
             ('extensive', 'exhaustive', 4), ('extensive', 'exhaustive', 3), ('ñandú', 'nandu', 1),
             ('ñandú', 'nandu', 2)) AS v(s, t, d);

-- Soundex; texts without letters all give the same, empty code.
SELECT s, soundex(s) FROM (VALUES ('Robert'), ('Rupert'), ('Tymczak'), ('Pfister'), ('Ashcraft'),
                                ('  lee'), ('123'), ('')) AS v(s);
SELECT difference('Robert', 'Rupert') AS rr, difference('Anne', 'Andrew') AS aa,
       difference('123', '456') AS letterless, difference('123', 'Robert') AS mixed;

-- Metaphone: code rules and the output limit.
SELECT s, metaphone(s, 10) AS m10, metaphone(s, 1) AS m1
FROM (VALUES ('Thompson'), ('knight'), ('Xavier'), ('Whistle'), ('accident'), ('Schmidt'),
             ('phone'), ('gnome'), ('dodge'), ('12 34')) AS v(s);
SELECT metaphone('', 4) AS empty;
SELECT metaphone('word', 0);
SELECT metaphone('word', 256);
SELECT length(metaphone(repeat('B', 255), 255)) AS max_ok;
SELECT metaphone(repeat('B', 256), 4);

-- Double Metaphone: at most four characters, case ignored.
SELECT n, dmetaphone(n) AS primary_code, dmetaphone_alt(n) AS alternate,
       dmetaphone(lower(n)) = dmetaphone(n) AND dmetaphone_alt(lower(n)) = dmetaphone_alt(n) AS same_lower
FROM (VALUES ('Smith'), ('Schmidt'), ('Thompson'), ('Jose'), ('Caesar'), ('Xavier'), ('Gnome'),
             ('Wright'), ('Arnoff'), ('Ghislane'), ('Jankelowicz'), ('Cabrillo'), ('Gallegos'),
             ('Tichner'), ('San Jacinto'), ('Zhao'), ('Michael'), ('Stephen'), ('')) AS v(n);
SELECT dmetaphone(NULL) IS NULL AS strict_null;
