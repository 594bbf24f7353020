-- The SQL functions of qxcrypto. Every function is STRICT: the C entry
-- points test no argument for null.

CREATE FUNCTION digest(bytea, text) RETURNS bytea
    AS 'MODULE_PATHNAME', 'qx_digest' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION digest(text, text) RETURNS bytea
    AS 'MODULE_PATHNAME', 'qx_digest' LANGUAGE C IMMUTABLE STRICT;

CREATE FUNCTION hmac(bytea, bytea, text) RETURNS bytea
    AS 'MODULE_PATHNAME', 'qx_hmac' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION hmac(text, text, text) RETURNS bytea
    AS 'MODULE_PATHNAME', 'qx_hmac' LANGUAGE C IMMUTABLE STRICT;

CREATE FUNCTION encrypt(bytea, bytea, text) RETURNS bytea
    AS 'MODULE_PATHNAME', 'qx_encrypt' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION decrypt(bytea, bytea, text) RETURNS bytea
    AS 'MODULE_PATHNAME', 'qx_decrypt' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION encrypt_iv(bytea, bytea, bytea, text) RETURNS bytea
    AS 'MODULE_PATHNAME', 'qx_encrypt_iv' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION decrypt_iv(bytea, bytea, bytea, text) RETURNS bytea
    AS 'MODULE_PATHNAME', 'qx_decrypt_iv' LANGUAGE C IMMUTABLE STRICT;

CREATE FUNCTION random_bytes(integer) RETURNS bytea
    AS 'MODULE_PATHNAME', 'qx_random_bytes' LANGUAGE C VOLATILE STRICT;

CREATE FUNCTION gen_salt(text) RETURNS text
    AS 'MODULE_PATHNAME', 'qx_gen_salt' LANGUAGE C VOLATILE STRICT;
CREATE FUNCTION gen_salt(text, integer) RETURNS text
    AS 'MODULE_PATHNAME', 'qx_gen_salt_rounds' LANGUAGE C VOLATILE STRICT;
CREATE FUNCTION crypt(text, text) RETURNS text
    AS 'MODULE_PATHNAME', 'qx_crypt' LANGUAGE C IMMUTABLE STRICT;

-- OpenPGP messages. The options argument is optional; the public-key
-- decryptions take the key's password before it.
CREATE FUNCTION pgp_sym_encrypt_bytea(bytea, text) RETURNS bytea
    AS 'MODULE_PATHNAME', 'pgp_sym_encrypt_bytea' LANGUAGE C VOLATILE STRICT;
CREATE FUNCTION pgp_sym_encrypt_bytea(bytea, text, text) RETURNS bytea
    AS 'MODULE_PATHNAME', 'pgp_sym_encrypt_bytea' LANGUAGE C VOLATILE STRICT;
CREATE FUNCTION pgp_sym_encrypt_text(text, text) RETURNS bytea
    AS 'MODULE_PATHNAME', 'pgp_sym_encrypt_text' LANGUAGE C VOLATILE STRICT;
CREATE FUNCTION pgp_sym_encrypt_text(text, text, text) RETURNS bytea
    AS 'MODULE_PATHNAME', 'pgp_sym_encrypt_text' LANGUAGE C VOLATILE STRICT;
CREATE FUNCTION pgp_sym_decrypt_bytea(bytea, text) RETURNS bytea
    AS 'MODULE_PATHNAME', 'pgp_sym_decrypt_bytea' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION pgp_sym_decrypt_bytea(bytea, text, text) RETURNS bytea
    AS 'MODULE_PATHNAME', 'pgp_sym_decrypt_bytea' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION pgp_sym_decrypt_text(bytea, text) RETURNS text
    AS 'MODULE_PATHNAME', 'pgp_sym_decrypt_text' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION pgp_sym_decrypt_text(bytea, text, text) RETURNS text
    AS 'MODULE_PATHNAME', 'pgp_sym_decrypt_text' LANGUAGE C IMMUTABLE STRICT;

CREATE FUNCTION pgp_pub_encrypt_bytea(bytea, bytea) RETURNS bytea
    AS 'MODULE_PATHNAME', 'pgp_pub_encrypt_bytea' LANGUAGE C VOLATILE STRICT;
CREATE FUNCTION pgp_pub_encrypt_bytea(bytea, bytea, text) RETURNS bytea
    AS 'MODULE_PATHNAME', 'pgp_pub_encrypt_bytea' LANGUAGE C VOLATILE STRICT;
CREATE FUNCTION pgp_pub_encrypt_text(text, bytea) RETURNS bytea
    AS 'MODULE_PATHNAME', 'pgp_pub_encrypt_text' LANGUAGE C VOLATILE STRICT;
CREATE FUNCTION pgp_pub_encrypt_text(text, bytea, text) RETURNS bytea
    AS 'MODULE_PATHNAME', 'pgp_pub_encrypt_text' LANGUAGE C VOLATILE STRICT;
CREATE FUNCTION pgp_pub_decrypt_bytea(bytea, bytea) RETURNS bytea
    AS 'MODULE_PATHNAME', 'pgp_pub_decrypt_bytea' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION pgp_pub_decrypt_bytea(bytea, bytea, text) RETURNS bytea
    AS 'MODULE_PATHNAME', 'pgp_pub_decrypt_bytea' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION pgp_pub_decrypt_bytea(bytea, bytea, text, text) RETURNS bytea
    AS 'MODULE_PATHNAME', 'pgp_pub_decrypt_bytea' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION pgp_pub_decrypt_text(bytea, bytea) RETURNS text
    AS 'MODULE_PATHNAME', 'pgp_pub_decrypt_text' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION pgp_pub_decrypt_text(bytea, bytea, text) RETURNS text
    AS 'MODULE_PATHNAME', 'pgp_pub_decrypt_text' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION pgp_pub_decrypt_text(bytea, bytea, text, text) RETURNS text
    AS 'MODULE_PATHNAME', 'pgp_pub_decrypt_text' LANGUAGE C IMMUTABLE STRICT;

CREATE FUNCTION pgp_key_id(bytea) RETURNS text
    AS 'MODULE_PATHNAME', 'pgp_key_id_w' LANGUAGE C IMMUTABLE STRICT;

CREATE FUNCTION armor(bytea) RETURNS text
    AS 'MODULE_PATHNAME', 'qx_armor' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION dearmor(text) RETURNS bytea
    AS 'MODULE_PATHNAME', 'qx_dearmor' LANGUAGE C IMMUTABLE STRICT;
