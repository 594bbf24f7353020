--
-- Regular expressions: the match operators on text, name and character,
-- compile and option errors, the match, substring, replace and split
-- functions, SIMILAR TO, the compiled-pattern cache and cancellation
--
SELECT 'abc' ~ 'b' AS plain, 'ABC' ~* 'b' AS icase, 'ABC' ~ '(?i)abc' AS embedded, 'aA' ~* '^(.)\1$' AS icase_backref,
       'ba' ~ '^a' AS anchored, 'abc' !~ 'x' AS not_match, 'ABC' !~* 'b' AS not_icase, '' ~ '' AS empty;
SELECT 'abc'::name ~ 'b' AS name_match, 'ABC'::name ~* 'b' AS name_icase, 'ba'::name ~ '^a' AS name_anchored,
       'abc'::name !~ 'b' AS name_not, 'ABC'::name !~* 'x' AS name_not_icase,
       'ab '::char(4) ~ '^ab' AS char_match, 'AB'::char(2) ~* '^ab$' AS char_icase, 'ab'::char(2) !~ 'b' AS char_not,
       'AB'::char(2) !~* 'x' AS char_not_icase;
SELECT 'é' ~* 'É' AS icase_non_ascii_c, 'é' ~ '[[:alpha:]]' AS alpha_c_ctype, 'é' COLLATE "C" ~ '[[:alpha:]]' AS alpha_c;
CREATE TABLE rx (t text, n name, c char(3));
INSERT INTO rx VALUES ('abc', 'abc', 'abc');
INSERT INTO rx VALUES ('xbz', 'xbz', 'xb');
INSERT INTO rx VALUES ('ABC', 'ABC', 'ABC');
INSERT INTO rx VALUES (NULL, NULL, NULL);
SELECT t FROM rx WHERE t ~ '^a' ORDER BY t;
SELECT n FROM rx WHERE n ~* '^a' ORDER BY n;
SELECT c FROM rx WHERE c ~ 'b' ORDER BY c;
SELECT t FROM rx WHERE t !~ 'b' ORDER BY t;
-- compile errors
SELECT 'a' ~ '(';
SELECT 'a' ~ 'a{256}';
SELECT 'a' ~ 'a{255}' AS fits;
SELECT 'a' ~ 'a**';
SELECT 'a' ~ '[z-a]';
SELECT 'a' ~ '((a{200}){200}){200}';
SELECT 'a' ~ '(a){0}\1';
-- option letters
SELECT regexp_matches('a', 'a', 'z');
SELECT regexp_split_to_array('a', 'a', 'g');
SELECT regexp_matches('aBAb', 'b', 'ig') AS icase_global;
SELECT regexp_replace('a.c', '.', 'x', 'q') AS literal, regexp_replace('a+b', 'a+', 'x', 'b') AS basic,
       regexp_replace('ab', 'a|b', 'x', 'eg') AS extended, regexp_replace('a b', 'a b', 'x', 'x') AS expanded;
-- matches and substrings
SELECT regexp_matches('abcd', '(a|ab)(c|bcd)(d*)') AS groups;
SELECT regexp_matches('aaa', '(a)*') AS last_iteration;
SELECT regexp_matches('abc', 'x*', 'g') AS empty_matches;
SELECT regexp_matches('ab', '(a)|(b)', 'g') AS unset_groups;
SELECT regexp_matches('abab', 'ab') AS one_without_g;
SELECT substring('foo' from 'foo(bar)?') IS NULL AS group_not_taken, substring('foo' from 'fo+') AS whole,
       substring('abcdef' from 'c(d)e') AS first_group, substring('abc' from 'x') IS NULL AS no_match;
-- replacement
SELECT regexp_replace('abc', 'x*', '-', 'g') AS empty_global, regexp_replace('abc', '(b)', '[\1\&]') AS refs,
       regexp_replace('abc', '(b)', '\10') AS ten, regexp_replace('abcb', 'b', 'X') AS first_only,
       regexp_replace('abcb', 'b', 'X', 'g') AS every, regexp_replace('abc', 'x', 'y') AS unchanged,
       regexp_replace('abc', '(x)?b', '<\1>') AS unset_ref, regexp_replace('abc', 'b', '\\\q\') AS backslashes,
       regexp_replace('aéb', 'é', 'e') AS multibyte;
-- splitting
SELECT regexp_split_to_array('', 'x') AS empty_subject, regexp_split_to_array('a,b,,c', ',') AS commas,
       regexp_split_to_array('abc', '') AS every_char, regexp_split_to_array(',a,', ',') AS edges;
SELECT regexp_split_to_table('abc', 'x*') AS piece;
SELECT regexp_split_to_table('-a-b', '-') AS piece;
SELECT regexp_split_to_table('', 'x') AS piece;
-- matches and pieces over a table of cases: multibyte text, empty patterns
-- and empty matches, groups (nested, unset, after a back-reference), options,
-- and matches at either end of the text
CREATE TEMP TABLE rx_cases (id int, subject text, pattern text, flags text);
INSERT INTO rx_cases VALUES
    (1, 'ä☃𝄞ä☃𝄞', '', ''), (2, 'ä☃𝄞ä☃𝄞', '☃', ''), (3, '☃a☃', '☃', ''), (4, '☃☃a☃☃', '☃', ''),
    (5, 'äé', 'x*', ''), (6, 'ééaéé', 'é*', ''), (7, '', '', ''), (8, '', 'x', ''),
    (9, 'ÄäaÄ', 'ä', 'i'), (10, 'ä☃𝄞ä☃', '(ä)(☃)(𝄞)?', ''), (11, 'ä☃𝄞ä☃𝄞', '((ä)(☃))(𝄞)', ''),
    (12, '𝄞☃𝄞☃', '(?:☃|(x))(𝄞)', ''), (13, 'x☃☃y☃☃z', '(☃)\1', ''), (14, E'ä\n☃\n𝄞', '^.', 'n'),
    (15, 'ä.☃.b', '.', 'q'), (16, 'ä☃𝄞', '$', ''), (17, 'ä☃𝄞', '^', ''), (18, 'ä☃𝄞', '𝄞', ''),
    (19, 'ä☃𝄞', 'ä', ''), (20, 'ä☃ 𝄞  ä', '\s+', ''), (21, 'ä☃𝄞ä', '(☃)|(𝄞)', ''), (22, 'ä☃𝄞', '(((ä)))☃', '');
-- these also run in a single-byte database at the end
INSERT INTO rx_cases VALUES
    (101, 'äéäé', '', ''), (102, 'äaéaä', 'a', ''), (103, 'éé', 'é', ''), (104, 'aé', 'x*', ''),
    (105, 'ÄäaÄ', 'ä', 'i'), (106, 'äéäa', '((ä)(é))(a)?', ''), (107, 'é ä  a', '\s+', ''), (108, 'äéä', '$', '');
SELECT id, regexp_split_to_array(subject, pattern, flags) AS pieces,
       ARRAY(SELECT regexp_split_to_table(c.subject, c.pattern, c.flags)) = regexp_split_to_array(subject, pattern, flags)
           AS table_same
FROM rx_cases c ORDER BY id;
SELECT id, ARRAY(SELECT m::text FROM regexp_matches(c.subject, c.pattern, c.flags || 'g') m) AS every_match,
       (SELECT m::text FROM regexp_matches(c.subject, c.pattern, c.flags) m) AS first_match
FROM rx_cases c ORDER BY id;
SELECT regexp_split_to_array('ä☃𝄞', '☃') AS no_flags, regexp_matches('ä☃𝄞ä', '(ä)') AS matches_no_flags;
SELECT regexp_split_to_table('☃ä☃', '☃') AS piece;
-- long texts: each match and piece costs what its own characters do, so a
-- split into 150,000 pieces or 100,000 matches ends far within the limit
-- (the inner group of each match starts before the outer one ends)
SET statement_timeout = '20s';
SELECT array_length(a, 1) AS pieces, a[1] AS first, a[149999] AS second_last, a[150000] AS last,
       array_to_string(a, '') = repeat('ä☃𝄞', 50000) AS joined_back
FROM (SELECT regexp_split_to_array(repeat('ä☃𝄞', 50000), '') AS a) s;
SELECT count(*) AS matches, min(m[1]) AS outer_group, max(m[2]) AS inner_group
FROM regexp_matches(repeat('aé☃', 100000), '(é(☃))', 'g') m;
SELECT count(*) AS pieces, sum(CASE WHEN p = 'ä' THEN 1 ELSE 0 END) AS whole
FROM regexp_split_to_table(repeat('ä☃𝄞', 50000), '☃𝄞') p;
RESET statement_timeout;
-- SIMILAR TO
SELECT similar_escape('a%b_c', NULL) AS pct, similar_escape('x(y|z)', NULL) AS groups,
       similar_escape('#"ab#"c', '#') AS quoted, similar_escape('a\b', '') AS no_escape,
       similar_escape(NULL, '#') IS NULL AS null_pattern, similar_escape('a[\]]', NULL) AS bracket;
SELECT 'abc' SIMILAR TO 'a%' AS prefix, 'abc' SIMILAR TO 'b%' AS not_prefix, 'abc' NOT SIMILAR TO 'a_c' AS nots,
       'a.c' SIMILAR TO 'a.c' AS dot_literal, 'abc' SIMILAR TO 'a.c' AS dot_not_any, 'ab' SIMILAR TO '(a|b)*' AS alt;
SELECT 'abc' SIMILAR TO 'a%' ESCAPE 'ab';
SELECT substring('abcdef' from similar_escape('%#"cd#"%', '#')) AS quoted_group, 'abcdef' SIMILAR TO '%#"cd#"%' ESCAPE '#' AS quoted_match;
-- SUBSTRING(s FROM pattern FOR escape) is the SQL regular-expression form, in either clause order
SELECT SUBSTRING('abcdef' FROM '%#"cd#"%' FOR '#') AS from_for, SUBSTRING('abcdef' FOR '#' FROM '%#"cd#"%') AS for_from,
       SUBSTRING('Thomas' FROM '%#"o_a#"_' FOR '#') AS group_of_three, SUBSTRING('abcdef' FROM '%#"x#"%' FOR '#') IS NULL AS no_match,
       SUBSTRING('abcdef' FROM '%#"cd#"%' FOR NULL) IS NULL AS null_escape, SUBSTRING('abcdef' FROM 2 FOR 3) AS by_position;
SELECT SUBSTRING('abc' FROM 'a' FOR '##');
-- the cache: 33 patterns in turn evict the first, which then compiles again
SELECT count(*) AS all_match FROM generate_series(1, 33) g WHERE ('x' || g::text || 'y') ~ ('^x' || g::text || 'y$');
SELECT 'x1y' ~ '^x1y$' AS first_again, 'x2y' ~ '^x1y$' AS first_again_miss;
SELECT 'ABC' ~ 'abc' AS sensitive, 'ABC' ~* 'abc' AS insensitive;
SELECT 'a' ~ '(b';
SELECT 'b' ~ '(b)' AS after_error;
-- a runaway back-reference match is cancelled by the statement timeout
SET statement_timeout = '200ms';
SELECT repeat('abcdefghijklmnopqrstuvwxyz', 12) ~ '^(.+)(.+)(.+)(.+)\4\3\2\1$';
-- so is a split or a global match each of whose matches scans the rest of the text
SELECT regexp_split_to_array(repeat('a', 200000), 'a+b|a');
SELECT count(*) FROM regexp_matches(repeat('a', 200000), 'a+b|a', 'g');
RESET statement_timeout;
SELECT 'still running' AS after_cancel;
-- a long case-insensitive literal is as bounded as the case-sensitive one:
-- both meet the state limit at once
SET statement_timeout = '20s';
SELECT 'abc' ~* repeat('x', 100000);
SELECT 'abc' ~ repeat('x', 100000);
SELECT repeat('xX', 2500) ~* repeat('x', 5000) AS folded_match, repeat('x', 4999) ~* repeat('X', 5000) AS too_short,
       repeat('xX', 2500) ~ repeat('x', 5000) AS sensitive;
RESET statement_timeout;
-- the cases above under a single-byte encoding, where the engine's
-- character offsets are the byte offsets: the same pieces and matches
CREATE DATABASE regress_regex_latin1 ENCODING 'LATIN1' TEMPLATE template0;
\c regress_regex_latin1
CREATE TEMP TABLE rx_cases (id int, subject text, pattern text, flags text);
INSERT INTO rx_cases VALUES
    (101, 'äéäé', '', ''), (102, 'äaéaä', 'a', ''), (103, 'éé', 'é', ''), (104, 'aé', 'x*', ''),
    (105, 'ÄäaÄ', 'ä', 'i'), (106, 'äéäa', '((ä)(é))(a)?', ''), (107, 'é ä  a', '\s+', ''), (108, 'äéä', '$', '');
SELECT id, regexp_split_to_array(subject, pattern, flags) AS pieces,
       ARRAY(SELECT regexp_split_to_table(c.subject, c.pattern, c.flags)) = regexp_split_to_array(subject, pattern, flags)
           AS table_same
FROM rx_cases c ORDER BY id;
SELECT id, ARRAY(SELECT m::text FROM regexp_matches(c.subject, c.pattern, c.flags || 'g') m) AS every_match,
       (SELECT m::text FROM regexp_matches(c.subject, c.pattern, c.flags) m) AS first_match
FROM rx_cases c ORDER BY id;
\c regression
DROP DATABASE regress_regex_latin1;
-- an index range from a pattern's fixed prefix: a lookahead constraint is a
-- path of its own, so what matches through one is inside the range too
CREATE TABLE rx_prefix (s text COLLATE "C");
INSERT INTO rx_prefix VALUES ('b'), ('bb'), ('bbb'), ('bbbbbbbbbbbb'), ('ab'), ('x'), ('xy'), ('y'), ('ya'), ('zy');
CREATE INDEX rx_prefix_s ON rx_prefix (s);
SET enable_seqscan = off;
EXPLAIN (COSTS OFF) SELECT s FROM rx_prefix WHERE s ~ '^bb';
SELECT array_agg(s ORDER BY s) FROM rx_prefix WHERE s ~ '^bb';
SELECT array_agg(s ORDER BY s) FROM rx_prefix WHERE s ~ '^b*(?=b)bb';
SELECT array_agg(s ORDER BY s) FROM rx_prefix WHERE s ~ '^((?=x)x|y)';
SELECT array_agg(s ORDER BY s) FROM rx_prefix WHERE s ~ '^((?!x).|x)y';
SELECT array_agg(s ORDER BY s) FROM rx_prefix WHERE s ~ '^(?=a)ab|^b';
SELECT array_agg(s ORDER BY s) FROM rx_prefix WHERE s ~ '^x(?=y)';
RESET enable_seqscan;
DROP TABLE rx_prefix;
-- the same over seeded random patterns of ~, ~*, LIKE and ILIKE: each
-- counted through the index range its prefix gives and by a full scan, over
-- every string of up to four characters of a small alphabet
CREATE TABLE rx_rows (s text COLLATE "C");
INSERT INTO rx_rows
    WITH RECURSIVE w(s) AS (SELECT ''::text UNION ALL
        SELECT w.s || c FROM w, unnest(ARRAY['a', 'b', 'A', '_', 'é']) c WHERE length(w.s) < 4)
    SELECT s FROM w;
CREATE INDEX rx_rows_s ON rx_rows (s);
ANALYZE rx_rows;
SELECT setseed(0.19);
DO $$
DECLARE
    regex_atoms text[] := ARRAY['a', 'b', 'A', 'é', '_', '.', '[ab]', '(a|b)', '(?=a)', '(?!b)', 'a*', 'b+', '(ab)?',
                                '(a|A)', '\w', '[[:upper:]]', '(?:b)', '((?=a)a|b)', 'b*(?=b)', '((?!a).|a)'];
    like_atoms text[] := ARRAY['a', 'b', 'A', 'é', '_', '%', '\_', '\%'];
    ops text[] := ARRAY['~', '~*', 'LIKE', 'ILIKE'];
    op text; p text; by_index bigint; by_scan bigint; line text;
    patterns int := 0; wrong int := 0; ranged int := 0;
BEGIN
    FOR n IN 1..400 LOOP
        op := ops[1 + floor(random() * 4)::int];
        IF op IN ('~', '~*') THEN
            p := '^';
            FOR k IN 1..1 + floor(random() * 4)::int LOOP
                p := p || regex_atoms[1 + floor(random() * array_length(regex_atoms, 1))::int];
            END LOOP;
            IF random() < 0.25 THEN p := p || '$'; END IF;
        ELSE
            p := '';
            FOR k IN 1..1 + floor(random() * 4)::int LOOP
                p := p || like_atoms[1 + floor(random() * array_length(like_atoms, 1))::int];
            END LOOP;
        END IF;
        patterns := patterns + 1;
        PERFORM set_config('enable_seqscan', 'off', true);
        FOR line IN EXECUTE format('EXPLAIN (COSTS OFF) SELECT count(*) FROM rx_rows WHERE s %s %L', op, p) LOOP
            IF line LIKE '%Index Cond%' THEN ranged := ranged + 1; END IF;
        END LOOP;
        EXECUTE format('SELECT count(*) FROM rx_rows WHERE s %s %L', op, p) INTO by_index;
        PERFORM set_config('enable_seqscan', 'on', true);
        PERFORM set_config('enable_indexscan', 'off', true);
        PERFORM set_config('enable_bitmapscan', 'off', true);
        PERFORM set_config('enable_indexonlyscan', 'off', true);
        EXECUTE format('SELECT count(*) FROM rx_rows WHERE s %s %L', op, p) INTO by_scan;
        PERFORM set_config('enable_indexscan', 'on', true);
        PERFORM set_config('enable_bitmapscan', 'on', true);
        PERFORM set_config('enable_indexonlyscan', 'on', true);
        IF by_index <> by_scan THEN
            wrong := wrong + 1;
            RAISE NOTICE 's % %: % by the index range, % by a full scan', op, p, by_index, by_scan;
        END IF;
    END LOOP;
    RAISE NOTICE 'patterns: %, counted differently: %, an index range for more than 150: %', patterns, wrong, ranged > 150;
END
$$;
DROP TABLE rx_rows;
