INSERT INTO from_log VALUES ('1--2');
