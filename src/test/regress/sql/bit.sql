--
-- Bit strings: input forms and the declared-length rules, coercions,
-- ordering, operators, shifts, integer conversions, search and single bits
--
SELECT 'X1F'::varbit AS x1f, 'x1f'::varbit AS lower_x, 'X'::varbit AS x_alone, ''::varbit AS empty,
       'B'::varbit AS b_alone, 'b101'::varbit AS b101, '101'::varbit AS plain;
SELECT length('X'::varbit) AS x_len, length(''::varbit) AS empty_len, length('X0F'::varbit) AS x0f_len;
-- a cast reads the literal without a length, then coerces it explicitly
SELECT 'B12'::bit;
SELECT 'B12'::bit(3);
SELECT 'X1G'::varbit;
SELECT ''::bit(3) AS padded, '1111'::varbit(3) AS cut, '111'::varbit(3) AS at_limit, '101'::bit(3) AS exact;
-- explicit length coercions pad or cut; implicit ones refuse
SELECT B'101'::bit(5) AS pad, B'101'::bit(2) AS cut, B'101'::varbit(5) AS vpad, B'101'::varbit(2) AS vcut,
       B'101'::bit(3) AS same;
CREATE TABLE bit_assign (f bit(5), v varbit(2));
INSERT INTO bit_assign (v) VALUES ('111');
INSERT INTO bit_assign (f) VALUES ('1010');
INSERT INTO bit_assign (f) VALUES (B'101');
INSERT INTO bit_assign (f) VALUES (B'1010101');
INSERT INTO bit_assign (v) VALUES (B'101');
INSERT INTO bit_assign VALUES (B'10101', B'10');
SELECT f, v FROM bit_assign;
-- ordering: lexicographic by bits, a proper prefix first
SELECT a, b, a < b AS lt, a <= b AS le, a = b AS eq, a <> b AS ne, a >= b AS ge, a > b AS gt,
       bitcmp(a, b) < 0 AS cmp_neg, bitcmp(b, a) > 0 AS cmp_rev_pos
FROM (VALUES (B'0', B'00'), (B'01', B'1'), (B'1', B'10'), (B'10', B'11'), (B'101', B'101'),
             (B'101', B'1010'), (B'', B'0')) AS t(a, b);
SELECT v FROM (VALUES (B'11'::varbit), (B'1'), (B'00'), (B'10'), (B'0'), (B'01'), (B'')) AS t(v) ORDER BY v;
-- concatenation, substring, overlay and lengths
SELECT B'101' || B'11' AS cat, B'101' || B'' AS cat_empty, B'' || B'11' AS empty_cat,
       B'1111111' || B'0000000001' AS cat_unaligned;
SELECT substring(B'110010' FROM 2 FOR 3) AS s2_3, substring(B'110010' FROM 0 FOR 3) AS s0_3,
       substring(B'110010' FROM 7) AS s7, substring(B'110010' FROM 2 FOR 2147483646) AS s2_big,
       substring(B'110010' FROM 3) AS s3, substring(X'ABCDEF' FROM 5 FOR 12) AS unaligned;
SELECT substring(B'110010' FROM 2 FOR -1);
SELECT overlay(B'11111' PLACING B'00' FROM 2) AS o2, overlay(B'11111' PLACING B'00' FROM 2 FOR 0) AS o2_0,
       overlay(B'11111' PLACING B'00' FROM 5 FOR 3) AS o_end;
SELECT overlay(B'11111' PLACING B'00' FROM 0);
SELECT overlay(B'11111' PLACING B'00' FROM 2 FOR 2147483647);
SELECT length(B'10101') AS len, length(X'ABC') AS len12, octet_length(B'10101') AS octets, octet_length(B'101010101') AS octets9,
       octet_length(B'') AS octets0;
-- bitwise operators
SELECT B'1100' & B'0101' AS and_, B'1100' | B'0101' AS or_, B'1100' # B'1010' AS xor_, ~B'101' AS not_,
       ~B'101' = B'010' AS not_eq;
SELECT B'1100' & B'101';
SELECT B'1100' | B'101';
SELECT B'1100' # B'101';
-- shifts keep the length
SELECT B'10110' << 2 AS l2, B'10110' >> 2 AS r2, (B'10110' >> 2) = B'00101' AS r2_eq,
       B'10110' << 5 AS l5, B'10110' << -5 AS lm5, B'10110' >> 5 AS r5, B'10110' << -2 AS lm2,
       B'10110' >> 4 AS r4, B'10110' << 4 AS l4, B'10110' << 0 AS l0;
SELECT X'ABCD' << 4 AS l4, X'ABCD' >> 4 AS r4, X'ABCD' << 9 AS l9, X'ABCD' >> 9 AS r9, X'ABCD' >> -2147483648 AS rmin;
-- integer conversions
SELECT 5::bit(4) AS five4, (-1)::bit(40) AS minus1_40, (-2)::bit(3) AS minus2_3, 5::bit AS five_default,
       (-5)::int8::bit(70) AS minus5_70, 255::bit(8) AS ff;
SELECT B'1111'::int4 AS i15, B'11111111111111111111111111111111'::int4 AS all32, B''::int4 AS empty,
       B'10000000000000000000000000000000'::int4 AS top32, B'1111'::int8 AS i8_15,
       X'FFFFFFFFFFFFFFFF'::int8 AS all64;
SELECT B'111111111111111111111111111111111'::int4;
SELECT X'FFFFFFFFFFFFFFFF0'::int8;
-- search
SELECT position(B'11' IN B'0011') AS p11, position(B'0' IN B'') AS in_empty, position(B'' IN B'1') AS empty_pat,
       position(B'101' IN B'10') AS longer, position(B'1' IN B'0000') AS absent,
       position(B'110011' IN X'F0F33') AS unaligned, position(X'F3' IN X'0F3F3') AS aligned_later;
-- single bits
SELECT get_bit(B'1000', 0) AS g0, get_bit(B'1000', 3) AS g3, set_bit(B'1000', 3, 1) AS s3,
       set_bit(B'1000', 0, 0) AS s0;
SELECT set_bit(B'1000', 4, 1);
SELECT set_bit(B'1000', -1, 1);
SELECT set_bit(B'1000', 0, 2);
SELECT get_bit(B'1000', 4);
-- modifiers
SELECT B'1'::varbit::bit(83886080) = B'1' AS at_max_bit;
SELECT ''::varbit(83886080) AS at_max;
SELECT ''::varbit(83886081);
SELECT ''::bit(0);
CREATE TABLE bit_typmod (a bit(3), b varbit(7), c bit, d varbit);
SELECT format_type(atttypid, atttypmod) FROM qx_attribute WHERE attrelid = 'bit_typmod'::regclass AND attnum > 0 ORDER BY attnum;
