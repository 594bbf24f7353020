CREATE EXTENSION dotpath;
SELECT ''::dotpath AS empty, 'a.b.c'::dotpath AS abc, 'Top.Science_1'::dotpath;
SELECT 'a..b'::dotpath;
SELECT '*{2,2}'::lquery, '*{0,}'::lquery, 'a*@%'::lquery, 'a.!b.c|d*'::lquery;
SELECT 'a|b|c'::ltxtquery, 'a & !b'::ltxtquery;
SELECT 'a.b.c'::dotpath ~ 'a.*', 'a.a.b'::dotpath ~ '*.a.b', 'x.a.y'::dotpath @ 'a & !b';
SELECT subpath('a.b.c.d.e', -2), lca('a.b.c','a.b.d'), dotpath_index('a.b.c.b.c','b.c', 2);
SELECT '{a.b,c.d}'::dotpath[] <@ 'c'::dotpath;
