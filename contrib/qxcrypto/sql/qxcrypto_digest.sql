--
-- Digests and HMAC of qxcrypto: published test values, names in any case,
-- unknown names, and an HMAC key longer than the digest's block.
--
SELECT encode(digest('abc', 'sha1'), 'hex') AS sha1,
       encode(digest('abc', 'SHA1'), 'hex') AS upper_sha1;
SELECT encode(digest('abc', 'md5'), 'hex') AS md5,
       encode(digest('abc'::bytea, 'sha256'), 'hex') AS sha256;
SELECT length(digest('', 'sha512')) AS sha512_len, encode(digest('', 'sha224'), 'hex') AS sha224_empty;
-- Any name OpenSSL knows.
SELECT encode(digest('abc', 'sha3-256'), 'hex') AS sha3_256, length(digest('abc', 'SHA512-256')) AS sha512_256_len;
SELECT digest('abc', 'nosuch');
SELECT digest('abc', 'NoSuch');
-- RFC 2202 and RFC 4231, the "Hi There" case under twenty 0x0b bytes.
SELECT encode(hmac('Hi There'::bytea, decode(repeat('0b', 20), 'hex'), 'sha1'), 'hex') AS hmac_sha1,
       encode(hmac('Hi There'::bytea, decode(repeat('0b', 20), 'hex'), 'SHA256'), 'hex') AS hmac_sha256;
-- A 131-byte key is hashed first (RFC 4231 case 6).
SELECT encode(hmac('Test Using Larger Than Block-Size Key - Hash Key First'::bytea,
                   decode(repeat('aa', 131), 'hex'), 'sha256'), 'hex') AS long_key;
-- An 80-byte key under md5 is hashed first too (RFC 2202 case 6); a key of
-- exactly the 64-byte block is used as it is.
SELECT encode(hmac('Test Using Larger Than Block-Size Key - Hash Key First'::bytea,
                   decode(repeat('aa', 80), 'hex'), 'md5'), 'hex') AS md5_long_key;
SELECT encode(hmac('abc'::bytea, decode(repeat('aa', 64), 'hex'), 'sha1'), 'hex') AS block_key;
SELECT encode(hmac('what do ya want for nothing?', 'Jefe', 'md5'), 'hex') AS text_args;
SELECT hmac('x', 'k', 'nosuch');
-- Strict: a null argument gives null without calling the function.
SELECT digest(NULL::bytea, 'sha1') IS NULL AS d_null, hmac('x', NULL, 'sha1') IS NULL AS h_null;
