--
-- PREPARE, EXECUTE and DEALLOCATE: parameters and their coercion, the
-- errors of each command, names cut to 63 bytes, and the listing of the
-- session's prepared statements.
--
CREATE TABLE pr_t (a int4, b text);
INSERT INTO pr_t VALUES (1, 'one'), (2, 'two'), (3, 'three');

PREPARE pr_q(int4) AS SELECT $1;
EXECUTE pr_q('42');
EXECUTE pr_q(40 + 2);
EXECUTE pr_q(2.6);
-- parameter expressions that cannot be used
EXECUTE pr_q(true);
EXECUTE pr_q((SELECT 1));
EXECUTE pr_q(count(*));
EXECUTE pr_q(row_number() OVER ());
EXECUTE pr_q();
EXECUTE pr_q(1, 2);
EXECUTE pr_missing(1);

-- statements that cannot be prepared, and a name that is taken
PREPARE pr_u AS SELECT $1;
PREPARE pr_q(text) AS SELECT 'other';
EXECUTE pr_q(7);

-- a parameter whose type comes from its use; undeclared ones beyond the list too
PREPARE pr_w AS SELECT b FROM pr_t WHERE a = $1;
EXECUTE pr_w(2);
PREPARE pr_x(int4) AS SELECT b FROM pr_t WHERE a = $1 OR a = $2;
EXECUTE pr_x(1, 3);

-- data changes, and the tags they report
PREPARE pr_ins(int4, text) AS INSERT INTO pr_t VALUES ($1, $2);
EXECUTE pr_ins(4, 'four');
PREPARE pr_upd(int4) AS UPDATE pr_t SET b = upper(b) WHERE a <= $1;
EXECUTE pr_upd(2);
PREPARE pr_del AS DELETE FROM pr_t WHERE a > 3;
EXECUTE pr_del;
SELECT * FROM pr_t ORDER BY a;

-- two names agreeing on their first 63 bytes are one statement
PREPARE pr_long_name_aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa1 AS SELECT 'long';
EXECUTE pr_long_name_aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa2;

-- a failing PREPARE or EXECUTE leaves the list as it was; an aborted
-- transaction does not take a statement away
SELECT name, statement, parameter_types, from_sql FROM qx_prepared_statement() ORDER BY name;
BEGIN;
PREPARE pr_in_xact AS SELECT 'kept';
ROLLBACK;
EXECUTE pr_in_xact;

-- DEALLOCATE one, a missing one, and all
DEALLOCATE pr_q;
DEALLOCATE pr_q;
DEALLOCATE PREPARE pr_w;
SELECT count(*) FROM qx_prepared_statement();
DEALLOCATE ALL;
DEALLOCATE ALL;
SELECT count(*) FROM qx_prepared_statement();

DROP TABLE pr_t;
