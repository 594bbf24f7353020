--
-- CREATE DATABASE and DROP DATABASE
--
CREATE DATABASE regress_db1;
CREATE DATABASE regress_db1;
CREATE DATABASE regress_db2 TEMPLATE template0 ENCODING 'UTF8';
CREATE DATABASE regress_db3 TEMPLATE no_such_template;
CREATE DATABASE regress_db3 ENCODING 'no_such_encoding';
CREATE DATABASE regress_db3 CONNECTION LIMIT -2;
SELECT datname, datistemplate, datallowconn FROM qx_database WHERE datname = 'regress_db1';
SELECT datname, encoding FROM qx_database WHERE datname = 'regress_db2';
BEGIN;
CREATE DATABASE regress_db4;
ROLLBACK;
BEGIN;
DROP DATABASE regress_db1;
ROLLBACK;
DROP DATABASE regress_db1;
DROP DATABASE regress_db1;
DROP DATABASE IF EXISTS regress_db1;
DROP DATABASE regress_db2;
DROP DATABASE regression;
DROP DATABASE template1;
SELECT datname FROM qx_database WHERE datname = 'regress_db1';
