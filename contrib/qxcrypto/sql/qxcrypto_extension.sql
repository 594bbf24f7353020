--
-- The extension's life: its functions come and go with it, and nothing is
-- left behind by DROP EXTENSION.
--
CREATE TEMP TABLE names AS
  SELECT unnest(ARRAY['digest', 'hmac', 'encrypt', 'decrypt', 'encrypt_iv', 'decrypt_iv',
                      'gen_salt', 'crypt', 'random_bytes', 'pgp_sym_encrypt_bytea', 'pgp_sym_encrypt_text',
                      'pgp_sym_decrypt_bytea', 'pgp_sym_decrypt_text', 'pgp_pub_encrypt_bytea',
                      'pgp_pub_encrypt_text', 'pgp_pub_decrypt_bytea', 'pgp_pub_decrypt_text',
                      'pgp_key_id', 'armor', 'dearmor']) AS n;
SELECT p.proname, p.proisstrict, count(*) AS versions
FROM qx_proc p JOIN names ON p.proname = names.n
GROUP BY p.proname, p.proisstrict ORDER BY 1;
SELECT extname, extversion, extrelocatable FROM qx_extension WHERE extname = 'qxcrypto';
DROP EXTENSION qxcrypto;
SELECT count(*) AS left_functions FROM qx_proc p JOIN names ON p.proname = names.n;
SELECT count(*) AS left_extensions FROM qx_extension WHERE extname = 'qxcrypto';
SELECT digest('abc', 'sha1');
CREATE EXTENSION qxcrypto;
SELECT encode(digest('abc', 'sha1'), 'hex') AS back;
