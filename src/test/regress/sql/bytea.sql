--
-- bytea: concatenation, lengths, substring, overlay, position, bytes and bits, order
--
SELECT '\x01'::bytea || '\x02'::bytea AS cat, octet_length('\x010203'::bytea) AS octets, length('\x0102'::bytea) AS len;
SELECT substr('\x010203'::bytea, 0, 3) AS s0, substr('\x010203'::bytea, 5) AS beyond, substring('\x010203'::bytea FROM 2) AS s2,
       SUBSTRING('\x010203'::bytea FROM 2 FOR 1) AS s21;
SELECT substr('\x01'::bytea, 1, -1);
SELECT OVERLAY('\x01020304'::bytea PLACING '\xff'::bytea FROM 2 FOR 2) AS ov,
       OVERLAY('\x010203'::bytea PLACING '\xaabb'::bytea FROM 2) AS ov_len;
SELECT OVERLAY('\x01'::bytea PLACING '\xff'::bytea FROM 0 FOR 1);
SELECT POSITION('\x03'::bytea IN '\x010203'::bytea) AS pos, POSITION(''::bytea IN '\x01'::bytea) AS pos_empty,
       POSITION('\x0102'::bytea IN '\x01'::bytea) AS pos_long, btrim('\x0001020100'::bytea, '\x0001'::bytea) AS trim,
       btrim('\x0101'::bytea, '\x01'::bytea) AS trim_all;
SELECT get_byte('\x'::bytea, 0);
SELECT get_bit('\x'::bytea, 0);
SELECT get_byte('\x01ff'::bytea, 1) AS b1, get_bit('\x0100'::bytea, 0) AS bit0, get_bit('\x0100'::bytea, 8) AS bit8;
SELECT get_byte('\x01ff'::bytea, 2);
SELECT set_byte('\x00'::bytea, 0, 256) AS mod256, set_byte('\x0000'::bytea, 1, 511) AS low_bits,
       set_bit('\x0000'::bytea, 8, 1) AS bit8, set_bit('\xff'::bytea, 0, 0) AS clear;
SELECT set_bit('\x00'::bytea, 0, 2);
SELECT set_bit('\x00'::bytea, 8, 2);
SELECT ''::bytea < '\x00'::bytea AS empty_first, '\x01'::bytea < '\x0100'::bytea AS prefix_first,
       '\x02'::bytea > '\x0100'::bytea AS bytes_first, md5('\x'::bytea) AS md5_empty;
