--
-- Random bytes of qxcrypto: the accepted lengths and both sides of them.
--
SELECT length(random_bytes(1)) AS one, length(random_bytes(1024)) AS most;
SELECT random_bytes(0);
SELECT random_bytes(1025);
SELECT random_bytes(-1);
SELECT random_bytes(16) <> random_bytes(16) AS differ;
