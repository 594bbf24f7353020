CREATE EXTENSION qxxml;

-- The server has a function of that name too: call the module's by its schema.
SELECT d, public.xml_is_well_formed(d) FROM (VALUES ('<a><b/></a>'), ('<a><b></a>'), ('plain'), ('')) AS v(d);
SELECT xml_encode_special_chars('a < b & "c" > d');

-- Results as text, number and boolean, over matching, missing and unparsable cases.
CREATE TABLE docs (id int, doc text);
INSERT INTO docs VALUES
  (1, '<r><n>1</n><n>2</n><n>3</n><t>x</t><w>word</w></r>'),
  (2, '<r><n>7</n></r>'),
  (3, '<r><unclosed></r>');
SELECT id, xpath_string(doc, '/r/t') AS t, xpath_string(doc, '/r/none') = '' AS none_empty,
       xpath_number(doc, '/r/n[1]') AS n1, xpath_number(doc, '/r/w') AS w_nan,
       xpath_bool(doc, '/r/n') AS has_n, xpath_bool(doc, 'count(/r/n) = 3') AS three
FROM docs ORDER BY id;
SELECT xpath_string('<r/>', '/r['), 'unreached';
SELECT xpath_bool('<r/>', '&&');

-- Node sets: top and separator tags, none of them, a plain separator.
SELECT xpath_nodeset(doc, '/r/n', 'list', 'item') AS tagged, xpath_nodeset(doc, '/r/n', '', '') AS bare,
       xpath_nodeset(doc, '/r/n') AS short_bare, xpath_nodeset(doc, '/r/n', 'i') AS sep_only,
       xpath_list(doc, '/r/n', ' + ') AS list, xpath_list(doc, '/r/n') AS comma,
       xpath_list(doc, '/r/none') AS empty_list
FROM docs WHERE id = 1;
-- A non-node-set, non-string result.
SELECT xpath_nodeset('<r/>', 'count(/r)', '', '');
SELECT xpath_nodeset('<r><unclosed></r>', '/r', '', '') IS NULL AS unparsable_null;

-- An external entity naming a readable file yields nothing of the file.
SELECT xpath_string('<!DOCTYPE r [<!ENTITY e SYSTEM "file:///etc/passwd">]><r>[&e;]</r>', '/r') AS entity_text,
       position('root' in xpath_nodeset('<!DOCTYPE r [<!ENTITY e SYSTEM "file:///etc/passwd">]><r>&e;</r>', '/r'))
         AS passwd_seen;

-- xpath_table: three and one matching nodes give three rows, the second column in the first only;
-- an unparsable document gives a key-only row; spare columns stay null.
SELECT * FROM xpath_table('id', 'doc', 'docs', '/r/n|/r/t', 'true')
  AS t(id int, n int, t text, spare text) ORDER BY id, n;
-- String results alone mark no row.
SELECT * FROM xpath_table('id', 'doc', 'docs', 'string(/r/t)', 'id = 1') AS t(id int, s text);
-- More paths than columns stay with the last one (here a union); no path column, no paths.
SELECT * FROM xpath_table('id', 'doc', 'public.docs', '/r/t|/r/n|/r/w', 'id = 1') AS t(id int, t text);
SELECT * FROM xpath_table('id', 'doc', 'docs', '/r/t', 'true') AS t(id int);
SELECT * FROM xpath_table('id', 'doc', 'docs', '/r/n[', 'true') AS t(id int, n int);
SELECT * FROM xpath_table('id', 'doc', 'docs', '/r/n', 'true');
SELECT xpath_table('id', 'doc', 'docs', '/r/n', 'true');
-- Every argument is a piece of SQL inserted as given: a key expression, a document expression,
-- a sub-select as the relation.
SELECT * FROM xpath_table('id * 10', 'coalesce(doc, ''<r/>'')', '(SELECT * FROM docs WHERE id < 3) AS d', '/r/n', 'true')
  AS t(id int, n int) ORDER BY id, n;
-- A key list of two columns makes three result columns. The error with its
-- SQLSTATE but not the place in the source that raised it (it moves with
-- every edit): the statement runs in a second session of this program at
-- verbose verbosity, its LOCATION line left out.
\setenv QXDATABASE :DBNAME
\! printf '%s\n' "SELECT * FROM xpath_table('id, id', 'doc', 'docs', '/r/n', 'true') AS t(id int, n int);" | "$(readlink /proc/$PPID/exe)" -X -a -q -v VERBOSITY=verbose 2>&1 | sed '/^LOCATION:  /d'
-- A second statement in an argument fails the call, and nothing it did stays.
SELECT * FROM xpath_table('id', 'doc', 'docs; DELETE FROM docs', '/r/n', 'true') AS t(id int, n int);
SELECT * FROM xpath_table('id', 'doc', 'docs', '/r/n',
  'id IN (SELECT 1 FROM (WITH w AS (INSERT INTO docs VALUES (9, ''<r/>'') RETURNING 1) SELECT 1) AS s)')
  AS t(id int, n int);
SELECT * FROM xpath_table('id', 'doc', 'docs', '/r/n', 'true; INSERT INTO docs VALUES (9, ''<r/>'')')
  AS t(id int, n int);
SELECT count(*) FROM docs;

-- XSLT with parameters: quoted values arrive as strings, a bare word selects nodes,
-- a trailing name without a value is ignored, more than ten parameters are all kept.
CREATE TABLE sheets (name text, sheet text);
INSERT INTO sheets VALUES ('params', '<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:output method="text"/>
<xsl:param name="a"/><xsl:param name="b"/><xsl:param name="p12"/>
<xsl:template match="/"><xsl:value-of select="concat($a, ''|'', $b, ''|'', $p12)"/></xsl:template>
</xsl:stylesheet>');
SELECT xslt_process('<r><t>node</t></r>', sheet, 'a=''x'',b=''y''') AS two,
       xslt_process('<r><t>node</t></r>', sheet, 'a=''x'',b=r/t,junk') AS bare_word,
       xslt_process('<r><t>node</t></r>', sheet, '') AS no_params,
       xslt_process('<r><t>node</t></r>', sheet) AS two_args,
       xslt_process('<r/>', sheet, (SELECT string_agg('p' || g::text || '=''v' || g::text || '''', ',')
                                      FROM generate_series(1, 25) AS g)) AS many
FROM sheets WHERE name = 'params';
SELECT xslt_process('<r><t>node</t></r>', '<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:template match="/"><out><xsl:copy-of select="r/t"/></out></xsl:template></xsl:stylesheet>') AS xml_out;
SELECT xslt_process('<r><unclosed></r>', 'not even xml');
SELECT xslt_process('<r/>', 'not even xml');
SELECT xslt_process('<r/>', '<notxsl/>');
-- The stylesheet may read and write no file.
SELECT xslt_process('<r/>', '<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:template match="/"><xsl:copy-of select="document(''file:///etc/passwd'')"/></xsl:template></xsl:stylesheet>');
SELECT xslt_process('<r/>', '<xsl:stylesheet version="1.1" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:template match="/"><xsl:document href="qxxml_written_by_xsl.txt">x</xsl:document></xsl:template>
</xsl:stylesheet>');
SELECT xslt_process('<r/>', '<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform"
  xmlns:exsl="http://exslt.org/common" extension-element-prefixes="exsl">
<xsl:template match="/"><exsl:document href="qxxml_written_by_exsl.txt">x</exsl:document></xsl:template>
</xsl:stylesheet>');
SELECT xslt_process('<r/>', '<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:include href="file:///etc/passwd"/></xsl:stylesheet>');
SELECT count(*) AS files_written FROM qx_ls_dir('.') AS f WHERE f LIKE 'qxxml_written_by_%';
