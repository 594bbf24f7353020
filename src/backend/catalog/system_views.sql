--
-- System views, created in template1 by mkcluster.
--
-- The whole file is run as one command text. It holds only the views whose
-- statements the server runs today.
--

-- TODO(standin:views): run this once the server runs CREATE VIEW; until then
-- the lock listing is read through qx_lock_status() itself.
-- CREATE VIEW qx_locks AS
--     SELECT * FROM qx_lock_status() AS l;

-- TODO(standin:views): run these once the server runs CREATE VIEW; until then
-- qx_prepared_statement() and qx_cursor() are read themselves. The view names
-- are chosen.
-- CREATE VIEW qx_prepared_statements AS
--     SELECT * FROM qx_prepared_statement() AS p;
-- CREATE VIEW qx_cursors AS
--     SELECT * FROM qx_cursor() AS c;
