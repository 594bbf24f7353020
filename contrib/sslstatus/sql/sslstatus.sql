-- A connection without SSL (the regression driver connects over the local
-- socket): SSL is not used, every other function is null or false. The SSL
-- half is a unit test on the connection record.
CREATE EXTENSION sslstatus;
SELECT ssl_is_used() AS used, ssl_version() IS NULL AS no_version, ssl_cipher() IS NULL AS no_cipher,
       ssl_client_cert_present() AS cert, ssl_client_serial() IS NULL AS no_serial,
       ssl_client_dn() IS NULL AS no_dn, ssl_issuer_dn() IS NULL AS no_issuer,
       ssl_client_dn_field('CN') IS NULL AS no_cn, ssl_issuer_field('commonName') IS NULL AS no_issuer_cn;
-- Without a certificate even an unknown field name gives null: there is nothing to look in.
SELECT ssl_client_dn_field('no such field') IS NULL AS unknown_without_cert;
