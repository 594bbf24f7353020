--
-- Password hashing of qxcrypto: new settings, the three schemes with
-- vectors recorded from the system's libxcrypt, re-hashing with the hash
-- as setting, and the limits of each scheme.
--
SELECT length(gen_salt('des')) AS des, length(gen_salt('md5')) AS md5,
       length(gen_salt('xdes')) AS xdes, length(gen_salt('bf')) AS bf;
SELECT gen_salt('bf') LIKE '$2a$06$%' AS bf_default, gen_salt('BF', 4) LIKE '$2a$04$%' AS bf_upper,
       gen_salt('bf', 31) LIKE '$2a$31$%' AS bf_31, gen_salt('md5') LIKE '$1$%' AS md5_prefix,
       left(gen_salt('xdes'), 5) = '_J9..' AS xdes_725, left(gen_salt('xdes', 1), 5) = '_/...' AS xdes_1;
SELECT gen_salt('bf', 3);
SELECT gen_salt('bf', 32);
SELECT gen_salt('xdes', 2);
SELECT gen_salt('xdes', 16777216);
SELECT length(gen_salt('xdes', 16777215)) AS xdes_most, length(gen_salt('des', 25)) AS des_25,
       length(gen_salt('md5', 1000)) AS md5_1000;
SELECT gen_salt('des', 24);
SELECT gen_salt('md5', 999);
SELECT gen_salt('nosuch');
SELECT gen_salt('des') <> gen_salt('des') OR gen_salt('bf') <> gen_salt('bf') AS random;
-- The recorded vectors, and each hash as its own setting.
CREATE TEMP TABLE vectors (pw text, setting text, expected text);
INSERT INTO vectors VALUES
  ('Hello world!', '$1$saltstring', '$1$saltstri$YMyguxXMBpd2TEZ.vS/3q1'),
  ('U*U', '$2a$05$CCCCCCCCCCCCCCCCCCCCC.', '$2a$05$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW'),
  ('test', 'aa', 'aaqPiZY5xR5l.'),
  ('U*U*U*U*', '_J9..CCCC', '_J9..CCCCXBrJUJV154M');
SELECT setting, crypt(pw, setting) = expected AS hash_ok, crypt(pw, expected) = expected AS rehash_ok
FROM vectors;
SELECT crypt(pw, setting) AS hash FROM vectors;
SELECT crypt('x', '$2$05$CCCCCCCCCCCCCCCCCCCCC.');
-- Generated settings hash and verify.
CREATE TEMP TABLE made AS
  SELECT k, crypt('a password', gen_salt(k)) AS h FROM (VALUES ('des'), ('md5'), ('xdes'), ('bf')) AS t(k);
SELECT k, crypt('a password', h) = h AS verifies, crypt('b password', h) = h AS wrong_verifies FROM made;
-- bcrypt: only 72 bytes count; costs 4 and 31 are accepted, 3 and 32 not.
SELECT crypt(repeat('x', 72), '$2a$04$CCCCCCCCCCCCCCCCCCCCC.') = crypt(repeat('x', 72) || 'abcdefgh', '$2a$04$CCCCCCCCCCCCCCCCCCCCC.')
       AS first_72, crypt(repeat('x', 71), '$2a$04$CCCCCCCCCCCCCCCCCCCCC.') = crypt(repeat('x', 72), '$2a$04$CCCCCCCCCCCCCCCCCCCCC.')
       AS differ_71;
SELECT crypt('x', '$2a$03$CCCCCCCCCCCCCCCCCCCCC.');
SELECT crypt('x', '$2a$32$CCCCCCCCCCCCCCCCCCCCC.');
SELECT crypt('x', '$2a$05$CCCCCCCCCCCCCCCCCCCC!.');
-- $2x$ equals $2a$ for ASCII passwords; the 22nd salt character keeps only two bits.
SELECT substr(crypt('U*U', '$2x$05$CCCCCCCCCCCCCCCCCCCCC.'), 5) = substr(crypt('U*U', '$2a$05$CCCCCCCCCCCCCCCCCCCCC.'), 5)
       AS x_like_a,
       substr(crypt('pässwörd', '$2x$04$CCCCCCCCCCCCCCCCCCCCC.'), 5) <> substr(crypt('pässwörd', '$2a$04$CCCCCCCCCCCCCCCCCCCCC.'), 5)
       AS high_bytes_differ,
       crypt('U*U', '$2a$05$CCCCCCCCCCCCCCCCCCCCC/') = crypt('U*U', '$2a$05$CCCCCCCCCCCCCCCCCCCCC.') AS low_bits_ignored;
SELECT crypt('U*U', '$2a$05$CCCCCCCCCCCCCCCCCCCCCf') AS normalised_f, crypt('U*U', '$2a$05$CCCCCCCCCCCCCCCCCCCCCe') AS plain_e;
-- Traditional DES ignores characters past 8; the extended form does not.
SELECT crypt('12345678', 'ab') = crypt('12345678xyz', 'ab') AS des_cut,
       crypt('12345678', '_J9..CCCC') = crypt('12345678xyz', '_J9..CCCC') AS xdes_cut;
SELECT crypt('x', '_....CCCC');
-- md5crypt: salts are cut to 8 characters; "$1$" alone is an empty salt.
SELECT crypt('Hello world!', '$1$saltstringlonger') = crypt('Hello world!', '$1$saltstri') AS cut,
       crypt('pw', '$1$') LIKE '$1$$%' AS empty_salt, length(crypt('pw', '$1$')) AS len;
-- The error classes. A cost-20 hash runs for a minute: a statement timeout
-- (57014) ends it; cost 31 is accepted (it starts, and only the timeout ends it).
-- Errors with their SQLSTATE but not the place in the source that raised them
-- (it moves with every edit): the statements run in a second session of this
-- program at verbose verbosity, its LOCATION lines left out.
\setenv QXDATABASE :DBNAME
\! printf '%s\n' "SELECT gen_salt('nosuch');" "SELECT crypt('x', '\$2\$05\$CCCCCCCCCCCCCCCCCCCCC.');" | "$(readlink /proc/$PPID/exe)" -X -a -q -v VERBOSITY=verbose 2>&1 | sed '/^LOCATION:  /d'
SET statement_timeout = '100ms';
SELECT crypt('x', '$2a$20$CCCCCCCCCCCCCCCCCCCCC.');
SELECT crypt('x', '$2a$31$CCCCCCCCCCCCCCCCCCCCC.');
RESET statement_timeout;
SELECT crypt('still', 'ab') = crypt('still', 'ab') AS usable_after;
