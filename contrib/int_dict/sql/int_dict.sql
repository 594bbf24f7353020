CREATE EXTENSION int_dict;
-- the defaults: MAXLEN 6, long numbers cut
SELECT w, ts_lexize('intdict', w) FROM (VALUES ('123456'), ('1234567'), ('12'), ('')) AS v(w);
-- MAXLEN 4: cut, or with REJECTLONG dropped as a stop word; at the limit and below unchanged
CREATE TEXT SEARCH DICTIONARY regress_int4 (TEMPLATE = intdict_template, MAXLEN = 4);
CREATE TEXT SEARCH DICTIONARY regress_int4r (TEMPLATE = intdict_template, MAXLEN = 4, REJECTLONG = true);
SELECT w, ts_lexize('regress_int4', w) AS cut, ts_lexize('regress_int4r', w) AS rejected
FROM (VALUES ('123456'), ('12345'), ('1234'), ('123'), ('-12')) AS v(w);
-- MAXLEN 0 makes every token an empty lexeme; a value without digits counts as 0
CREATE TEXT SEARCH DICTIONARY regress_int0 (TEMPLATE = intdict_template, MAXLEN = 0);
CREATE TEXT SEARCH DICTIONARY regress_intx (TEMPLATE = intdict_template, MAXLEN = 'x');
SELECT ts_lexize('regress_int0', '7') AS zero, ts_lexize('regress_intx', '7') AS no_digits;
-- a negative MAXLEN would cut before the word: refused
-- Errors with their SQLSTATE but not the place in the source that raised them
-- (it moves with every edit): the statements run in a second session of this
-- program at verbose verbosity, its LOCATION lines left out.
\setenv QXDATABASE :DBNAME
\! printf '%s\n' "CREATE TEXT SEARCH DICTIONARY regress_bad (TEMPLATE = intdict_template, MAXLEN = -1);" | "$(readlink /proc/$PPID/exe)" -X -a -q -v VERBOSITY=verbose 2>&1 | sed '/^LOCATION:  /d'
CREATE TEXT SEARCH DICTIONARY regress_bad (TEMPLATE = intdict_template, MAXLEN = '-0');
DROP TEXT SEARCH DICTIONARY regress_bad;
ALTER TEXT SEARCH DICTIONARY intdict (MAXLEN = -4);
CREATE TEXT SEARCH DICTIONARY regress_bad (TEMPLATE = intdict_template, foo = 1);
CREATE TEXT SEARCH DICTIONARY regress_bad (TEMPLATE = intdict_template, REJECTLONG = maybe);
-- in a configuration, for the integer token types
CREATE TEXT SEARCH CONFIGURATION regress_int_cfg (COPY = simple);
ALTER TEXT SEARCH CONFIGURATION regress_int_cfg ALTER MAPPING FOR int, uint WITH regress_int4r;
SELECT to_tsvector('regress_int_cfg', 'ids 12 and 123456789');
