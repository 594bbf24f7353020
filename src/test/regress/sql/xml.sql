--
-- xml: values, declarations, constructors, XPath and the SQL/XML mappings
--
-- Content is the default option; a document needs one root
SELECT '<a>'::xml;
SELECT 'plain text'::xml AS content, xml_is_well_formed_document('plain text') AS is_document;
SET xmloption = document;
SELECT '<a>'::xml;
SELECT 'plain text'::xml;
SELECT '<a/>'::xml AS one_root, xml_is_well_formed('<a/><b/>') AS two_roots_under_document;
RESET xmloption;
SELECT xml_is_well_formed('<a/><b/>') AS two_roots_under_content;
-- Declarations: written on output only when they say more than the default
SELECT E'<?xml version="1.0"?>\n<a/>'::xml AS v10_dropped, '<?xml version="1.1" encoding="UTF-8"?><a/>'::xml AS v11_kept,
       '<?xml version="1.0" standalone="yes"?><a/>'::xml AS standalone_kept;
SELECT E'<?xml version="1.0"?>\n\n<a/>'::xml AS one_newline_dropped;
SELECT '<?xml-stylesheet href="s.xsl"?><a/>'::xml AS stylesheet_is_no_declaration;
SELECT '<?xml version="1.0" standalone=''maybe''?><a/>'::xml;
SELECT '<?xml version="1.0"<a/>'::xml;
SELECT '<?xml encoding="UTF-8"?><a/>'::xml;
SELECT '<?xml version="1.0"encoding="UTF-8"?><a/>'::xml;
SELECT '<?xml version="1.0" encoding=UTF-8?><a/>'::xml;
SELECT '<?xml version="1.0" standalone="no"?><a/>'::xml::text AS stored_as_written;
-- Entities: exponential expansion stops at once; external ones read as nothing
SET xmloption = document;
SELECT '<!DOCTYPE r [<!ENTITY a "aaaaaaaaaa"><!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;"><!ENTITY c "&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;"><!ENTITY d "&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;"><!ENTITY e "&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;"><!ENTITY f "&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;"><!ENTITY g "&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;"><!ENTITY h "&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;"><!ENTITY i "&h;&h;&h;&h;&h;&h;&h;&h;&h;&h;">]><r>&i;</r>'::xml;
RESET xmloption;
-- Comments and processing instructions
SELECT xmlcomment('a-b') AS ok, xmlcomment('') AS empty;
SELECT xmlcomment('a--b');
SELECT xmlcomment('ab-');
SELECT xmlpi(name xml);
SELECT xmlpi(name XmL, NULL);
SELECT xmlpi(name php, '  echo') AS leading_spaces, xmlpi(name php) AS no_argument, xmlpi(name php, NULL) IS NULL AS null_argument;
SELECT xmlpi(name php, 'a ?> b');
-- Elements, forests, concatenation, XMLROOT, parsing, serialising
SELECT xmlelement(name e, xmlattributes(NULL AS gone, 'x"<' AS a), NULL, 'a<b', xmlelement(name inner)) AS element;
SELECT xmlforest(1 AS "1st col", 2 AS _xyz, 'x' AS "_Xyz", NULL AS gone) AS forest, xmlforest(NULL AS a) IS NULL AS all_null;
SELECT xmlconcat('<?xml version="1.1" standalone="yes"?><a/>', '<?xml version="1.1" standalone="no"?><b/>') AS both_11,
       xmlconcat('<a/>', '<?xml version="1.1"?><b/>') AS one_undeclared, xmlconcat(NULL, '<b/>') AS null_skipped;
SELECT xmlroot('<?xml version="1.1" standalone="yes"?><a/>', version no value, standalone yes) AS root_no_version,
       xmlroot('<a/>', version '1.1', standalone no) AS root_11_no;
SELECT xmlparse(document '<a> <b/> </a>') AS doc, xmlparse(content 'x<a/>y') AS content;
SELECT xmlparse(document '<a/><b/>');
SELECT XMLSERIALIZE(CONTENT '<a/><b/>'::xml AS text) AS content_ok;
SELECT XMLSERIALIZE(DOCUMENT '<a/><b/>'::xml AS text);
SELECT '<a/>'::xml IS DOCUMENT AS doc, '<a/><b/>'::xml IS DOCUMENT AS not_doc, 'x'::text::xml AS from_text;
SELECT xml_is_well_formed_document('<a/><b/>') AS doc, xml_is_well_formed_content('<a/><b/>') AS content,
       xml_is_well_formed_content('<a>') AS broken;
SELECT xmlvalidate('<a/>', '');
-- XPath with a namespace array
SELECT xpath('//b/text()', '<a><b>1</b><b>2</b></a>', '{}') AS texts, xpath('count(//b)', '<a><b>1</b><b>2</b></a>', '{}') AS counted,
       xpath('//c', '<a><b/></a>', '{}') AS no_match, xpath('//b', '<a><b x="1">&amp;</b></a>', '{}') AS elements;
SELECT xpath_exists('false()', '<a/>', '{}') AS scalar_counts, xpath_exists('//c', '<a/>', '{}') AS none,
       xmlexists('//b' PASSING BY REF '<a><b/></a>') AS exists_b;
SELECT xpath('//x:b/text()', '<a xmlns:x="urn:x"><x:b>t</x:b></a>', ARRAY[ARRAY['x', 'urn:x']]) AS mapped;
SELECT xpath('//b', '<a/>', '{x,urn:x}');
SELECT xpath('//b', '<a/>', '{{x,urn:x,y}}');
SELECT xpath('//x:b', '<a/>', ARRAY[ARRAY['x', NULL]]);
SELECT xpath('//x:b', '<a/>', ARRAY[ARRAY[NULL, 'http://example.com/x']]);
SELECT xpath('//x:b', '<a/>', '{}');
SELECT xpath('//b', '<a/><b/>', '{}');
SELECT xpath('', '<a/>', '{}');
SELECT xpath('//[', '<a/>', '{}');
SELECT xpath('concat("a<", name(/*))', '<r/>', '{}') AS string_result, xpath('1 = 1', '<r/>', '{}') AS boolean_result;
-- A warning under full strictness is reported and the call succeeds
SELECT xpath('/*', '<a xmlns="rel"/>', '{}') AS relative_namespace;
-- Value mapping
SELECT xmlforest('\x01ff'::bytea AS b) AS base64;
SET xmlbinary = hex;
SELECT xmlforest('\x01ff'::bytea AS b) AS hex;
RESET xmlbinary;
SELECT xmlforest('2012-06-01 10:11:12.5+00'::timestamptz AS t, '2012-06-01 10:11:12'::timestamp AS u, '2012-06-01'::date AS d,
                 true AS b, ARRAY[1, NULL, 3] AS a, 'a<&>"' AS s, '<x/>'::xml AS x);
SELECT xmlforest('infinity'::date AS d);
SELECT xmlforest('-infinity'::timestamp AS t);
SELECT xmlelement(name "a:b", xmlattributes(1 AS "c d")) AS names_not_escaped_unless_needed;
SET xmloption = document;
SELECT xpath('string(/a)', '<!DOCTYPE a [<!ENTITY e SYSTEM "file:///etc/passwd">]><a>[&e;]</a>', '{}') AS external_entity_empty;
RESET xmloption;
-- Tables, queries and cursors as XML
CREATE TABLE t (a int4, b text);
INSERT INTO t VALUES (1, NULL);
SELECT table_to_xml('t', true, false, '') AS nulls_table;
SELECT table_to_xml('t', false, false, '') AS no_nulls, table_to_xml('t', true, true, '') AS forest;
SELECT table_to_xml('t', false, true, 'urn:t') AS target_namespace;
SELECT query_to_xml('SELECT 1 AS "1st col", ''a<b'' AS s', true, false, '') AS query_table,
       query_to_xml('SELECT x FROM (VALUES (1), (2)) v(x)', true, true, '') AS query_forest;
-- The table name is quoted as regclass writes it, never spliced raw
CREATE TABLE "xq""; DROP TABLE t; --" (x int4);
INSERT INTO "xq""; DROP TABLE t; --" VALUES (7);
SELECT table_to_xml('"xq""; DROP TABLE t; --"', true, false, '') AS odd_name;
-- Read-only: a data change is refused and nothing is written
SELECT query_to_xml('INSERT INTO t VALUES (2, ''x'')', true, false, '');
SELECT count(*) AS still_one_row FROM t;
SELECT cursor_to_xml('no_such_cursor', 1, true, false, '');
SELECT cursor_to_xmlschema('no_such_cursor', true, false, '');
-- XML Schema of tables and queries
CREATE TABLE st (i int4, v varchar(10), b bytea, x xml);
SELECT table_to_xmlschema('st', true, false, '') AS table_form;
SELECT table_to_xmlschema('st', false, true, 'urn:t') AS forest_form_target_namespace;
SET xmlbinary = hex;
SELECT query_to_xmlschema('SELECT b FROM st', true, true, '') AS hex_binary;
RESET xmlbinary;
SELECT table_to_xml_and_xmlschema('t', true, false, 'urn:t') AS combined;
SELECT query_to_xml_and_xmlschema('SELECT 2 AS n', false, true, '') AS combined_forest;
