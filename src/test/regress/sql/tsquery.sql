--
-- tsquery: text input and output, priorities, modifiers, limits and errors
--
SELECT t AS input, t::tsquery AS value, numnode(t::tsquery) AS items
FROM (VALUES ('''a b'' & c'), ('''a&b'''), ('a:'), ('a:BA*'), ('a:aab'), ('a & b | c'), ('a | b & c'),
             ('(a | b) & c'), ('a | b | c'), ('!(a & b)'), ('!!a'), ('!a & !b'), ('''It''''s'' | x\&y'),
             ('a\\b'), ('  ( ( a ) )  ')) AS v(t);
SELECT 'a:1'::tsquery;
SELECT ':a'::tsquery;
SELECT 'a & | b'::tsquery;
SELECT 'a)'::tsquery;
SELECT '(a'::tsquery;
SELECT '()'::tsquery;
SELECT 'a b'::tsquery;
SELECT 'a &'::tsquery;
SELECT '!'::tsquery;
SELECT 'a\'::tsquery;
-- thirty-two negations in a row parse, thirty-three do not
SELECT numnode((repeat('!', 32) || 'a')::tsquery);
SELECT (repeat('!', 33) || 'a')::tsquery;
-- absurd nesting is refused by the stack check
SELECT (repeat('(', 100000) || 'a' || repeat(')', 100000))::tsquery;
-- blanks: the notice and the empty query of eight bytes
SELECT '  '::tsquery AS value, qx_column_size('  '::tsquery) AS stored_size, numnode('') AS items;
-- operand length limit: 2046 bytes accepted, 2047 refused
SELECT numnode(repeat('x', 2046)::tsquery);
SELECT repeat('x', 2047)::tsquery;
-- the binary form: count, then per item its type, weight, prefix and text, or operator code
SELECT tsquerysend('a:A* & !b') AS sent;
-- the indexable part of a query
SELECT t AS input, querytree(t::tsquery) AS tree
FROM (VALUES ('!a'), ('a & !b'), ('a | !b'), ('!a & !b'), ('(a | b) & !c'), ('')) AS v(t);
-- a stored column keeps its values
CREATE TABLE tsq_store (q tsquery);
INSERT INTO tsq_store VALUES ('a & b'), ('b:*'), (NULL), ('!x');
SELECT q, numnode(q) FROM tsq_store ORDER BY q;
DROP TABLE tsq_store;
