-- The required extension's schema is on the search path while this runs.
CREATE TABLE req_seen (w text);
INSERT INTO req_seen SELECT fixed_where();
