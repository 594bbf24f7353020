-- Run on a server started with shared_preload_libraries = 'pwdcheck'.

-- Plain passwords, checks in order: length, role name, letters and nonletters.
CREATE ROLE regress_pw PASSWORD 'ab1#efg';
CREATE ROLE regress_pw PASSWORD 'ab1#efgh';
ALTER ROLE regress_pw PASSWORD 'x1regress_pw';
ALTER ROLE regress_pw PASSWORD 'x1REGRESS_PW';
ALTER ROLE regress_pw PASSWORD 'onlyletters';
ALTER ROLE regress_pw PASSWORD '1234567890';
ALTER ROLE regress_pw PASSWORD 'passwörd';
ALTER ROLE regress_pw PASSWORD 'regress';
-- The 8-byte limit: 7 refused as too short above, 8 accepted.
ALTER ROLE regress_pw PASSWORD 'abcdefg1';

-- MD5 forms: the role name's own form is refused, any other accepted unchecked.
ALTER ROLE regress_pw PASSWORD 'md5b3ef9f5ac8926ecfd8696de16d420119';
ALTER ROLE regress_pw PASSWORD 'md50d4e76d90fa5079a69122fda08f1d941';
CREATE ROLE regress_pw2 PASSWORD 'md5b3ef9f5ac8926ecfd8696de16d420119';
SELECT rolname, rolpassword FROM qx_authid WHERE rolname LIKE 'regress_pw%' ORDER BY rolname;

-- No password at all is not checked.
CREATE ROLE regress_pw3;
DROP ROLE regress_pw;
DROP ROLE regress_pw2;
DROP ROLE regress_pw3;
