CREATE FUNCTION triggered_change_notification() RETURNS trigger
AS 'MODULE_PATHNAME', 'triggered_change_notification' LANGUAGE C;
