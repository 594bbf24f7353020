-- Every output format of the terminal over one set of tables: layouts,
-- borders, line styles, separators, titles and footers, wrapping widths,
-- multibyte, multi-line and empty values, no rows and no columns.
CREATE TABLE print_formats_t (id int, name text, note text, amount numeric);
INSERT INTO print_formats_t VALUES
  (1, 'plain', 'one line', 1234567.891),
  (2, E'multibyte \u00c4\u00d6\u00fc \u65e5\u672c\u8a9e', E'line one\nline two\n\nfour', -42),
  (3, '', NULL, NULL),
  (22, 'a much longer text value that needs wrapping in narrow columns', E'tab\there & <b> "q" % $ _ { } \\ end', 0.5);
CREATE TABLE print_formats_none ();
INSERT INTO print_formats_none DEFAULT VALUES;
INSERT INTO print_formats_none DEFAULT VALUES;
\pset null '(null)'
\pset format aligned
\pset expanded off
\pset border 0
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
SELECT * FROM print_formats_t WHERE false;
SELECT * FROM print_formats_none;
SELECT '' AS " ", '  ' AS blank, NULL AS "名前";
\pset border 1
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
SELECT * FROM print_formats_t WHERE false;
SELECT * FROM print_formats_none;
SELECT '' AS " ", '  ' AS blank, NULL AS "名前";
\pset border 2
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
SELECT * FROM print_formats_t WHERE false;
SELECT * FROM print_formats_none;
SELECT '' AS " ", '  ' AS blank, NULL AS "名前";
\pset border 3
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
SELECT * FROM print_formats_t WHERE false;
SELECT * FROM print_formats_none;
SELECT '' AS " ", '  ' AS blank, NULL AS "名前";
\pset expanded on
\pset border 0
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
SELECT * FROM print_formats_t WHERE false;
SELECT * FROM print_formats_none;
SELECT '' AS " ", '  ' AS blank, NULL AS "名前";
\pset border 1
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
SELECT * FROM print_formats_t WHERE false;
SELECT * FROM print_formats_none;
SELECT '' AS " ", '  ' AS blank, NULL AS "名前";
\pset border 2
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
SELECT * FROM print_formats_t WHERE false;
SELECT * FROM print_formats_none;
SELECT '' AS " ", '  ' AS blank, NULL AS "名前";
\pset border 3
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
SELECT * FROM print_formats_t WHERE false;
SELECT * FROM print_formats_none;
SELECT '' AS " ", '  ' AS blank, NULL AS "名前";
\pset format wrapped
\pset expanded off
\pset border 0
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
SELECT * FROM print_formats_t WHERE false;
SELECT * FROM print_formats_none;
SELECT '' AS " ", '  ' AS blank, NULL AS "名前";
\pset border 1
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
SELECT * FROM print_formats_t WHERE false;
SELECT * FROM print_formats_none;
SELECT '' AS " ", '  ' AS blank, NULL AS "名前";
\pset border 2
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
SELECT * FROM print_formats_t WHERE false;
SELECT * FROM print_formats_none;
SELECT '' AS " ", '  ' AS blank, NULL AS "名前";
\pset border 3
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
SELECT * FROM print_formats_t WHERE false;
SELECT * FROM print_formats_none;
SELECT '' AS " ", '  ' AS blank, NULL AS "名前";
\pset expanded on
\pset border 0
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
SELECT * FROM print_formats_t WHERE false;
SELECT * FROM print_formats_none;
SELECT '' AS " ", '  ' AS blank, NULL AS "名前";
\pset border 1
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
SELECT * FROM print_formats_t WHERE false;
SELECT * FROM print_formats_none;
SELECT '' AS " ", '  ' AS blank, NULL AS "名前";
\pset border 2
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
SELECT * FROM print_formats_t WHERE false;
SELECT * FROM print_formats_none;
SELECT '' AS " ", '  ' AS blank, NULL AS "名前";
\pset border 3
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
SELECT * FROM print_formats_t WHERE false;
SELECT * FROM print_formats_none;
SELECT '' AS " ", '  ' AS blank, NULL AS "名前";
\pset format unaligned
\pset expanded off
\pset border 0
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
SELECT * FROM print_formats_t WHERE false;
SELECT * FROM print_formats_none;
SELECT '' AS " ", '  ' AS blank, NULL AS "名前";
\pset border 1
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
SELECT * FROM print_formats_t WHERE false;
SELECT * FROM print_formats_none;
SELECT '' AS " ", '  ' AS blank, NULL AS "名前";
\pset border 2
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
SELECT * FROM print_formats_t WHERE false;
SELECT * FROM print_formats_none;
SELECT '' AS " ", '  ' AS blank, NULL AS "名前";
\pset border 3
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
SELECT * FROM print_formats_t WHERE false;
SELECT * FROM print_formats_none;
SELECT '' AS " ", '  ' AS blank, NULL AS "名前";
\pset expanded on
\pset border 0
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
SELECT * FROM print_formats_t WHERE false;
SELECT * FROM print_formats_none;
SELECT '' AS " ", '  ' AS blank, NULL AS "名前";
\pset border 1
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
SELECT * FROM print_formats_t WHERE false;
SELECT * FROM print_formats_none;
SELECT '' AS " ", '  ' AS blank, NULL AS "名前";
\pset border 2
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
SELECT * FROM print_formats_t WHERE false;
SELECT * FROM print_formats_none;
SELECT '' AS " ", '  ' AS blank, NULL AS "名前";
\pset border 3
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
SELECT * FROM print_formats_t WHERE false;
SELECT * FROM print_formats_none;
SELECT '' AS " ", '  ' AS blank, NULL AS "名前";
\pset format html
\pset expanded off
\pset border 0
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
SELECT * FROM print_formats_t WHERE false;
SELECT * FROM print_formats_none;
SELECT '' AS " ", '  ' AS blank, NULL AS "名前";
\pset border 1
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
SELECT * FROM print_formats_t WHERE false;
SELECT * FROM print_formats_none;
SELECT '' AS " ", '  ' AS blank, NULL AS "名前";
\pset border 2
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
SELECT * FROM print_formats_t WHERE false;
SELECT * FROM print_formats_none;
SELECT '' AS " ", '  ' AS blank, NULL AS "名前";
\pset border 3
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
SELECT * FROM print_formats_t WHERE false;
SELECT * FROM print_formats_none;
SELECT '' AS " ", '  ' AS blank, NULL AS "名前";
\pset expanded on
\pset border 0
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
SELECT * FROM print_formats_t WHERE false;
SELECT * FROM print_formats_none;
SELECT '' AS " ", '  ' AS blank, NULL AS "名前";
\pset border 1
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
SELECT * FROM print_formats_t WHERE false;
SELECT * FROM print_formats_none;
SELECT '' AS " ", '  ' AS blank, NULL AS "名前";
\pset border 2
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
SELECT * FROM print_formats_t WHERE false;
SELECT * FROM print_formats_none;
SELECT '' AS " ", '  ' AS blank, NULL AS "名前";
\pset border 3
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
SELECT * FROM print_formats_t WHERE false;
SELECT * FROM print_formats_none;
SELECT '' AS " ", '  ' AS blank, NULL AS "名前";
\pset format latex
\pset expanded off
\pset border 0
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
SELECT * FROM print_formats_t WHERE false;
SELECT * FROM print_formats_none;
SELECT '' AS " ", '  ' AS blank, NULL AS "名前";
\pset border 1
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
SELECT * FROM print_formats_t WHERE false;
SELECT * FROM print_formats_none;
SELECT '' AS " ", '  ' AS blank, NULL AS "名前";
\pset border 2
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
SELECT * FROM print_formats_t WHERE false;
SELECT * FROM print_formats_none;
SELECT '' AS " ", '  ' AS blank, NULL AS "名前";
\pset border 3
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
SELECT * FROM print_formats_t WHERE false;
SELECT * FROM print_formats_none;
SELECT '' AS " ", '  ' AS blank, NULL AS "名前";
\pset expanded on
\pset border 0
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
SELECT * FROM print_formats_t WHERE false;
SELECT * FROM print_formats_none;
SELECT '' AS " ", '  ' AS blank, NULL AS "名前";
\pset border 1
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
SELECT * FROM print_formats_t WHERE false;
SELECT * FROM print_formats_none;
SELECT '' AS " ", '  ' AS blank, NULL AS "名前";
\pset border 2
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
SELECT * FROM print_formats_t WHERE false;
SELECT * FROM print_formats_none;
SELECT '' AS " ", '  ' AS blank, NULL AS "名前";
\pset border 3
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
SELECT * FROM print_formats_t WHERE false;
SELECT * FROM print_formats_none;
SELECT '' AS " ", '  ' AS blank, NULL AS "名前";
\pset format troff-ms
\pset expanded off
\pset border 0
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
SELECT * FROM print_formats_t WHERE false;
SELECT * FROM print_formats_none;
SELECT '' AS " ", '  ' AS blank, NULL AS "名前";
\pset border 1
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
SELECT * FROM print_formats_t WHERE false;
SELECT * FROM print_formats_none;
SELECT '' AS " ", '  ' AS blank, NULL AS "名前";
\pset border 2
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
SELECT * FROM print_formats_t WHERE false;
SELECT * FROM print_formats_none;
SELECT '' AS " ", '  ' AS blank, NULL AS "名前";
\pset border 3
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
SELECT * FROM print_formats_t WHERE false;
SELECT * FROM print_formats_none;
SELECT '' AS " ", '  ' AS blank, NULL AS "名前";
\pset expanded on
\pset border 0
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
SELECT * FROM print_formats_t WHERE false;
SELECT * FROM print_formats_none;
SELECT '' AS " ", '  ' AS blank, NULL AS "名前";
\pset border 1
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
SELECT * FROM print_formats_t WHERE false;
SELECT * FROM print_formats_none;
SELECT '' AS " ", '  ' AS blank, NULL AS "名前";
\pset border 2
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
SELECT * FROM print_formats_t WHERE false;
SELECT * FROM print_formats_none;
SELECT '' AS " ", '  ' AS blank, NULL AS "名前";
\pset border 3
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
SELECT * FROM print_formats_t WHERE false;
SELECT * FROM print_formats_none;
SELECT '' AS " ", '  ' AS blank, NULL AS "名前";
\pset expanded off
-- Line styles at each border, both layouts, wrapped to a narrow width.
\pset columns 30
\pset format aligned
\pset linestyle ascii
\pset expanded off
\pset border 0
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
\pset border 1
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
\pset border 2
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
\pset expanded on
\pset border 0
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
\pset border 1
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
\pset border 2
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
\pset linestyle old-ascii
\pset expanded off
\pset border 0
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
\pset border 1
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
\pset border 2
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
\pset expanded on
\pset border 0
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
\pset border 1
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
\pset border 2
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
\pset linestyle unicode
\pset expanded off
\pset border 0
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
\pset border 1
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
\pset border 2
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
\pset expanded on
\pset border 0
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
\pset border 1
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
\pset border 2
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
\pset format wrapped
\pset linestyle ascii
\pset expanded off
\pset border 0
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
\pset border 1
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
\pset border 2
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
\pset expanded on
\pset border 0
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
\pset border 1
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
\pset border 2
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
\pset linestyle old-ascii
\pset expanded off
\pset border 0
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
\pset border 1
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
\pset border 2
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
\pset expanded on
\pset border 0
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
\pset border 1
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
\pset border 2
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
\pset linestyle unicode
\pset expanded off
\pset border 0
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
\pset border 1
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
\pset border 2
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
\pset expanded on
\pset border 0
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
\pset border 1
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
\pset border 2
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
\pset expanded off
\pset linestyle ascii
\pset border 1
-- Wrapping widths, and the automatic layout that turns expanded when too wide.
\pset format wrapped
\pset columns 0
\pset expanded off
\pset linestyle ascii
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
\pset linestyle unicode
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
\pset expanded auto
\pset linestyle ascii
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
\pset linestyle unicode
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
\pset columns 8
\pset expanded off
\pset linestyle ascii
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
\pset linestyle unicode
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
\pset expanded auto
\pset linestyle ascii
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
\pset linestyle unicode
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
\pset columns 20
\pset expanded off
\pset linestyle ascii
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
\pset linestyle unicode
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
\pset expanded auto
\pset linestyle ascii
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
\pset linestyle unicode
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
\pset columns 35
\pset expanded off
\pset linestyle ascii
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
\pset linestyle unicode
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
\pset expanded auto
\pset linestyle ascii
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
\pset linestyle unicode
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
\pset columns 60
\pset expanded off
\pset linestyle ascii
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
\pset linestyle unicode
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
\pset expanded auto
\pset linestyle ascii
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
\pset linestyle unicode
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
\pset columns 200
\pset expanded off
\pset linestyle ascii
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
\pset linestyle unicode
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
\pset expanded auto
\pset linestyle ascii
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
\pset linestyle unicode
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
\pset format aligned
\pset expanded auto
\pset columns 20
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
\pset columns 200
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
\pset expanded off
\pset columns 0
\pset linestyle ascii
-- Tuples only, a title, no footer, and the three together, in every format.
\pset format aligned
\pset expanded off
\pset border 0
\pset tuples_only on
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
SELECT * FROM print_formats_t WHERE false;
\pset tuples_only off
\pset title 'The <title> & its $pecial_chars\'
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
SELECT * FROM print_formats_t WHERE false;
\pset footer off
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
\pset tuples_only on
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
\pset tuples_only off
\pset footer on
\pset title
\pset border 2
\pset tuples_only on
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
SELECT * FROM print_formats_t WHERE false;
\pset tuples_only off
\pset title 'The <title> & its $pecial_chars\'
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
SELECT * FROM print_formats_t WHERE false;
\pset footer off
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
\pset tuples_only on
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
\pset tuples_only off
\pset footer on
\pset title
\pset expanded on
\pset border 0
\pset tuples_only on
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
SELECT * FROM print_formats_t WHERE false;
\pset tuples_only off
\pset title 'The <title> & its $pecial_chars\'
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
SELECT * FROM print_formats_t WHERE false;
\pset footer off
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
\pset tuples_only on
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
\pset tuples_only off
\pset footer on
\pset title
\pset border 2
\pset tuples_only on
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
SELECT * FROM print_formats_t WHERE false;
\pset tuples_only off
\pset title 'The <title> & its $pecial_chars\'
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
SELECT * FROM print_formats_t WHERE false;
\pset footer off
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
\pset tuples_only on
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
\pset tuples_only off
\pset footer on
\pset title
\pset format wrapped
\pset expanded off
\pset border 0
\pset tuples_only on
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
SELECT * FROM print_formats_t WHERE false;
\pset tuples_only off
\pset title 'The <title> & its $pecial_chars\'
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
SELECT * FROM print_formats_t WHERE false;
\pset footer off
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
\pset tuples_only on
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
\pset tuples_only off
\pset footer on
\pset title
\pset border 2
\pset tuples_only on
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
SELECT * FROM print_formats_t WHERE false;
\pset tuples_only off
\pset title 'The <title> & its $pecial_chars\'
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
SELECT * FROM print_formats_t WHERE false;
\pset footer off
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
\pset tuples_only on
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
\pset tuples_only off
\pset footer on
\pset title
\pset expanded on
\pset border 0
\pset tuples_only on
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
SELECT * FROM print_formats_t WHERE false;
\pset tuples_only off
\pset title 'The <title> & its $pecial_chars\'
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
SELECT * FROM print_formats_t WHERE false;
\pset footer off
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
\pset tuples_only on
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
\pset tuples_only off
\pset footer on
\pset title
\pset border 2
\pset tuples_only on
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
SELECT * FROM print_formats_t WHERE false;
\pset tuples_only off
\pset title 'The <title> & its $pecial_chars\'
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
SELECT * FROM print_formats_t WHERE false;
\pset footer off
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
\pset tuples_only on
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
\pset tuples_only off
\pset footer on
\pset title
\pset format unaligned
\pset expanded off
\pset border 0
\pset tuples_only on
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
SELECT * FROM print_formats_t WHERE false;
\pset tuples_only off
\pset title 'The <title> & its $pecial_chars\'
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
SELECT * FROM print_formats_t WHERE false;
\pset footer off
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
\pset tuples_only on
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
\pset tuples_only off
\pset footer on
\pset title
\pset border 2
\pset tuples_only on
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
SELECT * FROM print_formats_t WHERE false;
\pset tuples_only off
\pset title 'The <title> & its $pecial_chars\'
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
SELECT * FROM print_formats_t WHERE false;
\pset footer off
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
\pset tuples_only on
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
\pset tuples_only off
\pset footer on
\pset title
\pset expanded on
\pset border 0
\pset tuples_only on
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
SELECT * FROM print_formats_t WHERE false;
\pset tuples_only off
\pset title 'The <title> & its $pecial_chars\'
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
SELECT * FROM print_formats_t WHERE false;
\pset footer off
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
\pset tuples_only on
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
\pset tuples_only off
\pset footer on
\pset title
\pset border 2
\pset tuples_only on
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
SELECT * FROM print_formats_t WHERE false;
\pset tuples_only off
\pset title 'The <title> & its $pecial_chars\'
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
SELECT * FROM print_formats_t WHERE false;
\pset footer off
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
\pset tuples_only on
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
\pset tuples_only off
\pset footer on
\pset title
\pset format html
\pset expanded off
\pset border 0
\pset tuples_only on
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
SELECT * FROM print_formats_t WHERE false;
\pset tuples_only off
\pset title 'The <title> & its $pecial_chars\'
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
SELECT * FROM print_formats_t WHERE false;
\pset footer off
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
\pset tuples_only on
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
\pset tuples_only off
\pset footer on
\pset title
\pset border 2
\pset tuples_only on
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
SELECT * FROM print_formats_t WHERE false;
\pset tuples_only off
\pset title 'The <title> & its $pecial_chars\'
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
SELECT * FROM print_formats_t WHERE false;
\pset footer off
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
\pset tuples_only on
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
\pset tuples_only off
\pset footer on
\pset title
\pset expanded on
\pset border 0
\pset tuples_only on
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
SELECT * FROM print_formats_t WHERE false;
\pset tuples_only off
\pset title 'The <title> & its $pecial_chars\'
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
SELECT * FROM print_formats_t WHERE false;
\pset footer off
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
\pset tuples_only on
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
\pset tuples_only off
\pset footer on
\pset title
\pset border 2
\pset tuples_only on
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
SELECT * FROM print_formats_t WHERE false;
\pset tuples_only off
\pset title 'The <title> & its $pecial_chars\'
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
SELECT * FROM print_formats_t WHERE false;
\pset footer off
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
\pset tuples_only on
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
\pset tuples_only off
\pset footer on
\pset title
\pset format latex
\pset expanded off
\pset border 0
\pset tuples_only on
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
SELECT * FROM print_formats_t WHERE false;
\pset tuples_only off
\pset title 'The <title> & its $pecial_chars\'
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
SELECT * FROM print_formats_t WHERE false;
\pset footer off
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
\pset tuples_only on
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
\pset tuples_only off
\pset footer on
\pset title
\pset border 2
\pset tuples_only on
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
SELECT * FROM print_formats_t WHERE false;
\pset tuples_only off
\pset title 'The <title> & its $pecial_chars\'
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
SELECT * FROM print_formats_t WHERE false;
\pset footer off
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
\pset tuples_only on
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
\pset tuples_only off
\pset footer on
\pset title
\pset expanded on
\pset border 0
\pset tuples_only on
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
SELECT * FROM print_formats_t WHERE false;
\pset tuples_only off
\pset title 'The <title> & its $pecial_chars\'
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
SELECT * FROM print_formats_t WHERE false;
\pset footer off
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
\pset tuples_only on
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
\pset tuples_only off
\pset footer on
\pset title
\pset border 2
\pset tuples_only on
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
SELECT * FROM print_formats_t WHERE false;
\pset tuples_only off
\pset title 'The <title> & its $pecial_chars\'
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
SELECT * FROM print_formats_t WHERE false;
\pset footer off
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
\pset tuples_only on
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
\pset tuples_only off
\pset footer on
\pset title
\pset format troff-ms
\pset expanded off
\pset border 0
\pset tuples_only on
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
SELECT * FROM print_formats_t WHERE false;
\pset tuples_only off
\pset title 'The <title> & its $pecial_chars\'
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
SELECT * FROM print_formats_t WHERE false;
\pset footer off
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
\pset tuples_only on
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
\pset tuples_only off
\pset footer on
\pset title
\pset border 2
\pset tuples_only on
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
SELECT * FROM print_formats_t WHERE false;
\pset tuples_only off
\pset title 'The <title> & its $pecial_chars\'
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
SELECT * FROM print_formats_t WHERE false;
\pset footer off
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
\pset tuples_only on
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
\pset tuples_only off
\pset footer on
\pset title
\pset expanded on
\pset border 0
\pset tuples_only on
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
SELECT * FROM print_formats_t WHERE false;
\pset tuples_only off
\pset title 'The <title> & its $pecial_chars\'
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
SELECT * FROM print_formats_t WHERE false;
\pset footer off
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
\pset tuples_only on
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
\pset tuples_only off
\pset footer on
\pset title
\pset border 2
\pset tuples_only on
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
SELECT * FROM print_formats_t WHERE false;
\pset tuples_only off
\pset title 'The <title> & its $pecial_chars\'
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
SELECT * FROM print_formats_t WHERE false;
\pset footer off
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
\pset tuples_only on
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
\pset tuples_only off
\pset footer on
\pset title
\pset expanded off
\pset border 1
-- Separators of the unaligned format, and the null display.
\pset format unaligned
\pset fieldsep ','
\pset recordsep ';'
\pset expanded off
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
\pset title T
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
\pset title
\pset expanded on
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
\pset title T
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
\pset title
\pset fieldsep ' | '
\pset recordsep '<end>\n'
\pset expanded off
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
\pset title T
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
\pset title
\pset expanded on
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
\pset title T
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
\pset title
\pset fieldsep ''
\pset recordsep ''
\pset expanded off
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
\pset title T
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
\pset title
\pset expanded on
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
\pset title T
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
\pset title
\pset expanded off
\pset fieldsep '|'
\pset recordsep '\n'
\pset null ''
\pset format aligned
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
\pset format unaligned
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
\pset format html
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
\pset null '(null)'
-- Numbers in the locale's form, in the aligned and unaligned formats.
\pset numericlocale on
\pset format aligned
SELECT id, amount, amount::float8 AS f, 'NaN'::numeric AS nan, -1234567::int8 AS big, '1234' AS text FROM print_formats_t ORDER BY id;
\pset format unaligned
SELECT id, amount, amount::float8 AS f, 'NaN'::numeric AS nan, -1234567::int8 AS big, '1234' AS text FROM print_formats_t ORDER BY id;
\pset format latex
SELECT id, amount, amount::float8 AS f, 'NaN'::numeric AS nan, -1234567::int8 AS big, '1234' AS text FROM print_formats_t ORDER BY id;
\pset numericlocale off
-- HTML table attributes and a border past 2.
\pset format html
\pset tableattr 'class="x" width=90%'
\pset border 3
\pset expanded off
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
\pset expanded on
SELECT id, name AS "multi
line", note, amount FROM print_formats_t ORDER BY id;
\pset expanded off
\pset tableattr
\pset border 1
-- Describe commands go through the same printers.
\pset format aligned
\d print_formats_t
\d+ print_formats_t
\dt print_formats_t
\dt no_such_table_anywhere
\pset format wrapped
\d print_formats_t
\d+ print_formats_t
\dt print_formats_t
\dt no_such_table_anywhere
\pset format unaligned
\d print_formats_t
\d+ print_formats_t
\dt print_formats_t
\dt no_such_table_anywhere
\pset format html
\d print_formats_t
\d+ print_formats_t
\dt print_formats_t
\dt no_such_table_anywhere
\pset format latex
\d print_formats_t
\d+ print_formats_t
\dt print_formats_t
\dt no_such_table_anywhere
\pset format troff-ms
\d print_formats_t
\d+ print_formats_t
\dt print_formats_t
\dt no_such_table_anywhere
\pset format aligned
\pset expanded on
\d print_formats_t
\pset expanded off
DROP TABLE print_formats_t, print_formats_none;
