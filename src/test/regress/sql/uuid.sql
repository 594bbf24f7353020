--
-- uuid: accepted and refused spellings, output and order
--
SELECT t::uuid AS u
FROM (VALUES ('5d3c1a2b-7e4f-4a61-9b08-c2d4e6f80a19'), ('5D3C1A2B-7E4F-4A61-9B08-C2D4E6F80A19'),
             ('{5d3c1a2b-7e4f-4a61-9b08-c2d4e6f80a19}'), ('5d3c1a2b7e4f4a619b08c2d4e6f80a19'),
             ('5d3c-1a2b-7e4f-4a61-9b08-c2d4-e6f8-0a19'), ('{5d3c1a2b7e4f4a619b08c2d4e6f80a19}')) AS v(t);
SELECT '5d3c1a2b-7e4f4a61-9b08c2d4-e6f80a19-'::uuid;
SELECT '-5d3c1a2b-7e4f-4a61-9b08-c2d4e6f80a19'::uuid;
SELECT '5d3-c1a2b-7e4f-4a61-9b08-c2d4e6f80a19'::uuid;
SELECT '{5d3c1a2b7e4f4a619b08c2d4e6f80a19'::uuid;
SELECT '5d3c1a2b7e4f4a619b08c2d4e6f80a19}'::uuid;
SELECT '{5d3c1a2b7e4f4a619b08c2d4e6f80a19-}'::uuid;
SELECT '5d3c1a2b7e4f4a619b08c2d4e6f80a1'::uuid;
SELECT '5d3c1a2b7e4f4a619b08c2d4e6f80a19a'::uuid;
SELECT '5d3c1a2b-7e4f-4a61-9b08-c2d4e6f80a1g'::uuid;
SELECT '5d3c1a2b--7e4f-4a61-9b08-c2d4e6f80a19'::uuid;
SELECT ''::uuid;
-- all-zeros first, all-ff last, the last byte as unsigned
SELECT u FROM (VALUES ('ffffffff-ffff-ffff-ffff-ffffffffffff'::uuid), ('00000000-0000-0000-0000-000000000001'),
                      ('00000000-0000-0000-0000-000000000080'), ('00000000-0000-0000-0000-000000000000'),
                      ('80000000-0000-0000-0000-000000000000'), ('00000000-0000-0000-0000-0000000000ff')) AS t(u)
ORDER BY u;
SELECT a < b AS lt, a <= b AS le, a = b AS eq, a <> b AS ne, a >= b AS ge, a > b AS gt
FROM (VALUES ('00000000-0000-0000-0000-000000000080'::uuid, '00000000-0000-0000-0000-00000000007f'::uuid),
             ('5d3c1a2b-7e4f-4a61-9b08-c2d4e6f80a19', '5D3C1A2B7E4F4A619B08C2D4E6F80A19')) AS t(a, b);
CREATE TABLE uuid_tbl (u uuid PRIMARY KEY, n int4);
INSERT INTO uuid_tbl VALUES ('5d3c1a2b-7e4f-4a61-9b08-c2d4e6f80a19', 1), ('00000000-0000-0000-0000-000000000000', 2);
INSERT INTO uuid_tbl VALUES ('{5D3C1A2B7E4F4A619B08C2D4E6F80A19}', 3);
SELECT u, n FROM uuid_tbl WHERE u = '5d3c1a2b7e4f4a619b08c2d4e6f80a19';
SELECT a.n FROM uuid_tbl a JOIN uuid_tbl b ON a.u = b.u ORDER BY a.n;
