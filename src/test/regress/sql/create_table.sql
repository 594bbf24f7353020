--
-- CREATE TABLE: columns, defaults, NOT NULL and CHECK constraints, LIKE and inheritance
--
CREATE TABLE items (
    id int4 NOT NULL,
    name text DEFAULT 'unnamed',
    qty int4 DEFAULT 1 CHECK (qty >= 0),
    price numeric(8,2),
    CONSTRAINT price_positive CHECK (price > 0)
);
INSERT INTO items (id) VALUES (1);
SELECT * FROM items;
INSERT INTO items (id, qty) VALUES (2, -1);
INSERT INTO items (id, price) VALUES (3, 0);
INSERT INTO items (name) VALUES ('no id');
INSERT INTO items (id, price) VALUES (4, NULL);
SELECT id, name, qty, price FROM items;
CREATE TABLE items (a int);
CREATE TABLE bad_type (a no_such_type);
CREATE TABLE dup_col (a int, a text);
CREATE TABLE bad_check (a int CHECK (b > 0));
CREATE TABLE items_copy (LIKE items);
INSERT INTO items_copy VALUES (1, NULL, -5, 0);
SELECT * FROM items_copy;
CREATE TABLE items_full (LIKE items INCLUDING DEFAULTS INCLUDING CONSTRAINTS);
INSERT INTO items_full (id) VALUES (1);
INSERT INTO items_full (id, qty) VALUES (2, -5);
SELECT * FROM items_full;
CREATE TABLE parent (p int CHECK (p > 0));
CREATE TABLE child (c text) INHERITS (parent);
INSERT INTO child VALUES (0, 'x');
INSERT INTO child VALUES (5, 'y');
SELECT * FROM child;
CREATE TABLE wide (a int, b text, c bool, d date, e float8, f int8[]);
INSERT INTO wide VALUES (1, 'b', true, '2012-01-02', 1.5, '{1,2}');
SELECT * FROM wide;
-- Each column takes its length, alignment and storage from its type's row
CREATE TABLE aligned (a int8[], b uuid, c interval, d "char"[], e text);
INSERT INTO aligned VALUES ('{1,2}', 'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11', '1 day', '{x}', 't');
SELECT attname, attlen, attalign, attstorage FROM qx_attribute
  WHERE attrelid = 'aligned'::regclass AND attnum > 0 ORDER BY attnum;
SELECT * FROM aligned;
-- Key constraints make their indexes, and say so
CREATE TABLE keyed (id int4 PRIMARY KEY, code text UNIQUE, other int4);
INSERT INTO keyed VALUES (1, 'a', 1);
INSERT INTO keyed VALUES (1, 'b', 2);
INSERT INTO keyed VALUES (2, 'a', 3);
INSERT INTO keyed VALUES (NULL, 'c', 4);
INSERT INTO keyed VALUES (3, NULL, 5);
INSERT INTO keyed VALUES (4, NULL, 6);
SELECT * FROM keyed;
