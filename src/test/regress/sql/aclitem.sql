--
-- The aclitem text form: grantee=privileges/grantor. White space may stand
-- around the names and after the "/", not between the privileges and the
-- "/": there the grantor part is missing (the grantor defaults, with a
-- warning) and what follows is garbage.
--
CREATE ROLE regress_aclitem_joe;
CREATE ROLE "regress aclitem bob";
SELECT 'regress_aclitem_joe=r*w/regress_aclitem_joe'::aclitem AS joe,
       '=U/regress_aclitem_joe'::aclitem AS public,
       '"regress aclitem bob"=arwdDxt/regress_aclitem_joe'::aclitem AS quoted,
       'regress_aclitem_joe=rR/regress_aclitem_joe'::aclitem AS old_rule,
       'regress_aclitem_joe=*r/regress_aclitem_joe'::aclitem AS star_first;
-- White space around the names and after the "/".
SELECT '  regress_aclitem_joe =r/ regress_aclitem_joe  '::aclitem AS around,
       E'\tuser regress_aclitem_joe=C*/\n"regress aclitem bob"\n'::aclitem AS tabs_and_newlines;
-- Before the "/": no grantor, then garbage.
SELECT 'regress_aclitem_joe=r /regress_aclitem_joe'::aclitem;
SELECT E'regress_aclitem_joe=r\t/regress_aclitem_joe'::aclitem;
SELECT 'regress_aclitem_joe= r/regress_aclitem_joe'::aclitem;
-- No grantor part at all: the bootstrap superuser, with the warning.
SELECT 'regress_aclitem_joe=r  '::aclitem::text LIKE 'regress_aclitem_joe=r/%' AS defaulted;
-- The other refusals of the text form.
SELECT 'regress_aclitem_joe=r/'::aclitem;
SELECT 'regress_aclitem_joe=r/  '::aclitem;
SELECT 'regress_aclitem_joe=r/regress_aclitem_joe extra'::aclitem;
SELECT 'regress_aclitem_joe=rq/regress_aclitem_joe'::aclitem;
SELECT 'role regress_aclitem_joe=r/regress_aclitem_joe'::aclitem;
SELECT 'Regress_aclitem_joe=r/regress_aclitem_joe'::aclitem;
DROP ROLE "regress aclitem bob";
DROP ROLE regress_aclitem_joe;
