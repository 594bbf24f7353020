CREATE TABLE begin_made (a int4);
BEGIN;
CREATE TABLE begin_inside (a int4);
COMMIT;
