--
-- DO: anonymous blocks of PL/qxSQL, the default language of DO
--
CREATE TABLE do_t (n int, note text);
DO $$
DECLARE
    total int := 0;
BEGIN
    FOR i IN 1..4 LOOP
        total := total + i;
        INSERT INTO do_t VALUES (i, 'row ' || i);
    END LOOP;
    INSERT INTO do_t VALUES (total, 'total');
END
$$;
SELECT * FROM do_t ORDER BY n, note;
-- LANGUAGE named explicitly, before or after the code.
DO LANGUAGE plqxsql $$BEGIN UPDATE do_t SET note = upper(note) WHERE n = 10; END$$;
DO $$BEGIN DELETE FROM do_t WHERE n < 3; END$$ LANGUAGE plqxsql;
SELECT * FROM do_t ORDER BY n, note;
-- A block returns nothing: RETURN without a value ends it, one with a value is refused.
DO $$BEGIN INSERT INTO do_t VALUES (100, 'before'); RETURN; INSERT INTO do_t VALUES (101, 'after'); END$$;
SELECT * FROM do_t WHERE n >= 100;
DO $$BEGIN RETURN 1; END$$;
-- Errors name the inline block and its line; the block's changes are rolled back with its statement.
DO $$
BEGIN
    INSERT INTO do_t VALUES (200, 'rolled back');
    PERFORM 1 / 0;
END
$$;
SELECT count(*) FROM do_t WHERE n = 200;
DO $$BEGIN nonsense here; END$$;
-- A DO block sees the session's state and runs with the user's rights.
CREATE ROLE do_user;
SET ROLE do_user;
DO $$BEGIN INSERT INTO do_t VALUES (300, 'no right'); END$$;
RESET ROLE;
DROP ROLE do_user;
DROP TABLE do_t;
