--
-- Raw encryption of qxcrypto: the FIPS-197 AES vector, combo strings,
-- padding, lengths, the padding check on decryption, empty keys and
-- explicit vectors.
--
SELECT encode(encrypt(decode('00112233445566778899aabbccddeeff', 'hex'),
                      decode('000102030405060708090a0b0c0d0e0f', 'hex'), 'aes-ecb/pad:none'), 'hex') AS fips197;
-- Combo strings: options, an empty piece, names in any case.
SELECT encrypt('x', 'k', 'aes/pad');
SELECT encrypt('x', 'k', 'aes/foo:x');
SELECT encrypt('x', 'k', 'aes/pad:zero');
SELECT encrypt('x', 'k', 'nosuch');
SELECT encrypt('x', 'k', 'AES') = encrypt('x', 'k', 'aes-cbc') AS upper_alias,
       encrypt('x', 'k', 'aes//pad:pkcs') = encrypt('x', 'k', 'aes') AS empty_piece,
       encrypt('x', 'k', 'AES-CBC/PAD:NONE') = encrypt('x', 'k', 'aes-cbc/pad:none') AS upper_all;
-- "aes" is CBC with PKCS padding and an all-zero vector.
SELECT encrypt('0123456789abcdef0123456789abcdef'::bytea, 'key', 'aes')
     = encrypt_iv('0123456789abcdef0123456789abcdef'::bytea, 'key', decode(repeat('00', 16), 'hex'), 'aes-cbc/pad:pkcs')
       AS zero_vector;
-- Lengths: PKCS adds 1 to 16 bytes, no padding fills up with zeros.
SELECT length(encrypt('', 'key', 'aes')) AS empty_pkcs,
       length(encrypt(decode(repeat('41', 15), 'hex'), 'key', 'aes')) AS len15,
       length(encrypt(decode(repeat('41', 16), 'hex'), 'key', 'aes')) AS len16,
       length(encrypt(decode(repeat('41', 20), 'hex'), 'key', 'aes/pad:none')) AS len20_none,
       length(encrypt('', 'key', 'aes/pad:none')) AS empty_none;
SELECT encode(decrypt(encrypt(decode(repeat('41', 20), 'hex'), 'key', 'aes/pad:none'), 'key', 'aes/pad:none'), 'hex')
       AS zero_filled;
-- Round trips through every cipher and mode.
SELECT c, encode(decrypt(encrypt('Hello, cipher world! 0123456789', 'a secret key', c), 'a secret key', c), 'escape') AS back
FROM (VALUES ('bf'), ('bf-ecb'), ('bf-cfb'), ('des'), ('des-ecb'), ('3des'), ('3des-ecb'),
             ('cast5'), ('cast5-ecb'), ('aes'), ('aes-ecb'), ('rijndael')) AS t(c);
-- Decryption errors.
SELECT decrypt(decode(repeat('00', 15), 'hex'), 'key', 'aes');
SELECT decrypt('', 'key', 'aes');
SELECT length(decrypt('', 'key', 'aes/pad:none')) AS empty_none;
-- Under a wrong key the last byte is no valid pad: it stays, and the bytes come back as decrypted.
SELECT encode(decrypt(decode('9169501dfdb37f85c783c1f18c9c87a5', 'hex'), 'wrong', 'aes/pad:none'), 'hex') AS raw,
       encode(decrypt(decode('9169501dfdb37f85c783c1f18c9c87a5', 'hex'), 'right', 'aes'), 'escape') AS right_key;
SELECT decrypt(decode('9169501dfdb37f85c783c1f18c9c87a5', 'hex'), 'wrong', 'aes');
SELECT decrypt(encrypt('some data', 'right key', 'bf'), 'wrong key', 'bf');
-- An empty key is refused rather than taken as all zeros; a 5-byte key is zero-padded.
SELECT encrypt('data', '', 'aes');
SELECT decrypt('data', '', 'aes');
SELECT encrypt_iv('data', '', 'iv', 'aes');
SELECT decrypt_iv('data', '', 'iv', 'aes');
SELECT encrypt('data', 'abcde', 'aes')
     = encrypt('data', decode('6162636465' || repeat('00', 11), 'hex'), 'aes') AS short_key;
-- A random vector is the recommended use; decrypt_iv needs the same vector.
CREATE TEMP TABLE ivs AS SELECT random_bytes(16) AS iv;
SELECT encode(decrypt_iv(encrypt_iv('secret text', 'key', iv, 'aes'), 'key', iv, 'aes'), 'escape') AS round_trip,
       encrypt_iv('secret text', 'key', iv, 'aes') <> encrypt('secret text', 'key', 'aes') AS differs
FROM ivs;
-- The error classes: a name that cannot be used, a failing algorithm.
-- Errors with their SQLSTATE but not the place in the source that raised them
-- (it moves with every edit): the statements run in a second session of this
-- program at verbose verbosity, its LOCATION lines left out.
\setenv QXDATABASE :DBNAME
\! printf '%s\n' "SELECT encrypt('x', 'k', 'nosuch');" "SELECT decrypt(decode(repeat('00', 15), 'hex'), 'key', 'aes');" "SELECT random_bytes(0);" | "$(readlink /proc/$PPID/exe)" -X -a -q -v VERBOSITY=verbose 2>&1 | sed '/^LOCATION:  /d'
