-- Built-in encoding conversions, created in template1 by mkcluster.
-- One command per line; lines holding DROP CONVERSION are not run.
CREATE OR REPLACE FUNCTION qx_catalog.ascii_to_mic (INTEGER, INTEGER, CSTRING, INTERNAL, INTEGER) RETURNS VOID AS '$libdir/ascii_mic_conv', 'ascii_to_mic' LANGUAGE C STRICT;
CREATE DEFAULT CONVERSION qx_catalog.ascii_to_mic FOR 'SQL_ASCII' TO 'MULE_INTERNAL' FROM qx_catalog.ascii_to_mic;
CREATE OR REPLACE FUNCTION qx_catalog.mic_to_ascii (INTEGER, INTEGER, CSTRING, INTERNAL, INTEGER) RETURNS VOID AS '$libdir/ascii_mic_conv', 'mic_to_ascii' LANGUAGE C STRICT;
CREATE DEFAULT CONVERSION qx_catalog.mic_to_ascii FOR 'MULE_INTERNAL' TO 'SQL_ASCII' FROM qx_catalog.mic_to_ascii;
CREATE OR REPLACE FUNCTION qx_catalog.ascii_to_utf8 (INTEGER, INTEGER, CSTRING, INTERNAL, INTEGER) RETURNS VOID AS '$libdir/utf8_ascii_conv', 'ascii_to_utf8' LANGUAGE C STRICT;
CREATE DEFAULT CONVERSION qx_catalog.ascii_to_utf8 FOR 'SQL_ASCII' TO 'UTF8' FROM qx_catalog.ascii_to_utf8;
CREATE OR REPLACE FUNCTION qx_catalog.utf8_to_ascii (INTEGER, INTEGER, CSTRING, INTERNAL, INTEGER) RETURNS VOID AS '$libdir/utf8_ascii_conv', 'utf8_to_ascii' LANGUAGE C STRICT;
CREATE DEFAULT CONVERSION qx_catalog.utf8_to_ascii FOR 'UTF8' TO 'SQL_ASCII' FROM qx_catalog.utf8_to_ascii;
CREATE OR REPLACE FUNCTION qx_catalog.iso8859_1_to_utf8 (INTEGER, INTEGER, CSTRING, INTERNAL, INTEGER) RETURNS VOID AS '$libdir/utf8_latin1_conv', 'iso8859_1_to_utf8' LANGUAGE C STRICT;
CREATE DEFAULT CONVERSION qx_catalog.iso_8859_1_to_utf8 FOR 'LATIN1' TO 'UTF8' FROM qx_catalog.iso8859_1_to_utf8;
CREATE OR REPLACE FUNCTION qx_catalog.utf8_to_iso8859_1 (INTEGER, INTEGER, CSTRING, INTERNAL, INTEGER) RETURNS VOID AS '$libdir/utf8_latin1_conv', 'utf8_to_iso8859_1' LANGUAGE C STRICT;
CREATE DEFAULT CONVERSION qx_catalog.utf8_to_iso_8859_1 FOR 'UTF8' TO 'LATIN1' FROM qx_catalog.utf8_to_iso8859_1;
