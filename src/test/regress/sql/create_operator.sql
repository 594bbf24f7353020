--
-- CREATE OPERATOR: the options, the checks of the function and estimators,
-- shells for commutators and negators, and DROP OPERATOR
--
CREATE FUNCTION op_eq(int4, int4) RETURNS bool AS 'int4eq' LANGUAGE internal IMMUTABLE STRICT;
CREATE FUNCTION op_rsel(internal, oid, internal, int4) RETURNS float8 AS 'eqsel' LANGUAGE internal STRICT;
CREATE FUNCTION op_rsel4(internal, oid, internal, int4) RETURNS float4 AS 'eqsel' LANGUAGE internal STRICT;
CREATE FUNCTION op_jsel4(internal, oid, internal, int2) RETURNS float8 AS 'eqjoinsel' LANGUAGE internal STRICT;
-- A binary operator whose commutator and negator do not exist yet: both become shells
CREATE OPERATOR === (leftarg = int4, rightarg = int4, procedure = op_eq, commutator = ====,
                     negator = !===, restrict = op_rsel, join = op_jsel4, hashes, merges);
SELECT oprname, oprkind, oprleft::regtype, oprright::regtype, oprresult::regtype, oprcom::regoperator,
       oprnegate::regoperator, oprcode, oprrest, oprjoin, oprcanhash, oprcanmerge
  FROM qx_operator WHERE oprname IN ('===', '====', '!===') ORDER BY oprname;
-- A commutator of a cross-type operator is made with the argument types swapped
CREATE FUNCTION op_eq48(int4, int8) RETURNS bool AS 'int48eq' LANGUAGE internal IMMUTABLE STRICT;
CREATE OPERATOR <=> (leftarg = int4, rightarg = int8, procedure = op_eq48, commutator = <==>);
SELECT oprname, oprleft::regtype, oprright::regtype, oprcode, oprcom::regoperator FROM qx_operator
 WHERE oprname IN ('<=>', '<==>') ORDER BY oprname;
DROP FUNCTION op_eq48(int4, int8) CASCADE;
DROP OPERATOR <==> (int8, int4);
-- The operator is used by a query
SELECT 3 === 3 AS same, 3 === 4 AS differ;
-- Options are read ignoring case; an unknown one only warns; sort1 alone turns merges on
CREATE OPERATOR <<< (LEFTARG = int4, RightArg = int4, Procedure = op_eq, sort1 = <, colour = blue);
SELECT oprcanmerge, oprcanhash FROM qx_operator WHERE oprname = '<<<';
-- Postfix (left argument only) and prefix (right argument only)
CREATE OPERATOR #@ (leftarg = int4, procedure = int4abs);
CREATE OPERATOR @# (rightarg = int4, procedure = int4abs);
SELECT oprname, oprkind, oprleft::regtype, oprright::regtype FROM qx_operator
 WHERE oprname IN ('#@', '@#') ORDER BY oprname;
SELECT @# -7 AS prefix;
-- => is created with a warning
CREATE OPERATOR => (leftarg = int4, rightarg = int4, procedure = op_eq);
SELECT count(*) FROM qx_operator WHERE oprname = '=>';
-- Refusals
CREATE OPERATOR ## (leftarg = int4, rightarg = int4);
CREATE OPERATOR ## (leftarg = setof int4, rightarg = int4, procedure = op_eq);
CREATE OPERATOR ## (procedure = op_eq);
CREATE OPERATOR ## (leftarg = int4, rightarg = int4, procedure = int4pl, sort1 = <);
CREATE OPERATOR ## (leftarg = int4, rightarg = int4, procedure = op_eq, negator = ##);
CREATE OPERATOR ## (leftarg = int4, rightarg = int4, procedure = op_eq, restrict = op_rsel4);
CREATE OPERATOR ## (leftarg = int4, rightarg = int4, procedure = op_eq, join = op_rsel);
CREATE OPERATOR ## (leftarg = int4, rightarg = int4, procedure = no_such_function);
CREATE OPERATOR #@ (rightarg = int4, procedure = int4abs, commutator = ===);
CREATE OPERATOR === (leftarg = int4, rightarg = int4, procedure = op_eq);
SELECT count(*) AS no_half_made FROM qx_operator
 WHERE oprname = '##' AND oprnamespace <> (SELECT oid FROM qx_namespace WHERE nspname = 'qx_catalog');
-- Dropping the commutator clears the survivor's link instead of leaving a dangling OID
DROP OPERATOR ==== (int4, int4);
SELECT oprcom, oprnegate::regoperator FROM qx_operator WHERE oprname = '===';
DROP OPERATOR !=== (int4, int4);
SELECT oprcom, oprnegate FROM qx_operator WHERE oprname = '===';
DROP OPERATOR IF EXISTS ==== (int4, int4);
DROP OPERATOR ==== (int4, int4);
-- The function an operator uses cannot be dropped without CASCADE
DROP FUNCTION op_eq(int4, int4);
DROP FUNCTION op_eq(int4, int4) CASCADE;
SELECT oprname FROM qx_operator WHERE oprname IN ('===', '<<<', '=>') ORDER BY 1;
