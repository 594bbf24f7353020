CREATE TABLE from_log (step text);
INSERT INTO from_log VALUES ('0--1');
