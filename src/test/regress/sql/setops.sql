--
-- DISTINCT and grouping without aggregates, and INTERSECT / EXCEPT, each by sorting and by hashing
--
CREATE TABLE so_empty (a int4);
CREATE TABLE so_l (a int4);
CREATE TABLE so_r (a int4);
-- 1 three times on the left, twice on the right; 4 only left, 3 only right; nulls on both sides
INSERT INTO so_l VALUES (1), (1), (1), (2), (NULL), (NULL), (4);
INSERT INTO so_r VALUES (1), (1), (2), (2), (NULL), (3);
-- Sorted: Sort under Unique, Group and SetOp.
SET enable_hashagg = off;
SELECT DISTINCT a FROM so_l ORDER BY a;
SELECT DISTINCT a FROM so_empty;
SELECT a FROM so_l GROUP BY a HAVING a > 1 ORDER BY a;
SELECT a FROM so_empty GROUP BY a HAVING a > 1;
SELECT a FROM so_l WHERE a = 1 INTERSECT ALL SELECT a FROM so_r WHERE a = 1;
SELECT a FROM so_l WHERE a = 1 EXCEPT ALL SELECT a FROM so_r WHERE a = 1;
SELECT a FROM so_l WHERE a = 1 INTERSECT SELECT a FROM so_r WHERE a = 1;
SELECT a FROM so_l WHERE a = 1 EXCEPT SELECT a FROM so_r WHERE a = 1;
-- a group only in the right input of EXCEPT gives nothing; nulls meet nulls
SELECT a FROM so_l INTERSECT ALL SELECT a FROM so_r ORDER BY a;
SELECT a FROM so_l EXCEPT ALL SELECT a FROM so_r ORDER BY a;
SELECT a FROM so_l INTERSECT SELECT a FROM so_r ORDER BY a;
SELECT a FROM so_l EXCEPT SELECT a FROM so_r ORDER BY a;
SELECT a FROM so_r EXCEPT SELECT a FROM so_l ORDER BY a;
SELECT a FROM so_empty INTERSECT SELECT a FROM so_r;
SELECT a FROM so_l EXCEPT ALL SELECT a FROM so_empty ORDER BY a;
RESET enable_hashagg;
-- Hashed: with sorting ruled out the same queries give the same rows.
SET enable_sort = off;
SELECT DISTINCT a FROM so_l ORDER BY a;
SELECT DISTINCT a FROM so_empty;
SELECT a FROM so_l GROUP BY a HAVING a > 1 ORDER BY a;
SELECT a FROM so_empty GROUP BY a HAVING a > 1;
SELECT a FROM so_l WHERE a = 1 INTERSECT ALL SELECT a FROM so_r WHERE a = 1;
SELECT a FROM so_l WHERE a = 1 EXCEPT ALL SELECT a FROM so_r WHERE a = 1;
SELECT a FROM so_l WHERE a = 1 INTERSECT SELECT a FROM so_r WHERE a = 1;
SELECT a FROM so_l WHERE a = 1 EXCEPT SELECT a FROM so_r WHERE a = 1;
SELECT a FROM so_l INTERSECT ALL SELECT a FROM so_r ORDER BY a;
SELECT a FROM so_l EXCEPT ALL SELECT a FROM so_r ORDER BY a;
SELECT a FROM so_l INTERSECT SELECT a FROM so_r ORDER BY a;
SELECT a FROM so_l EXCEPT SELECT a FROM so_r ORDER BY a;
SELECT a FROM so_r EXCEPT SELECT a FROM so_l ORDER BY a;
SELECT a FROM so_empty INTERSECT SELECT a FROM so_r;
SELECT a FROM so_l EXCEPT ALL SELECT a FROM so_empty ORDER BY a;
RESET enable_sort;
