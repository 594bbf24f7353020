-- Both languages of the module: the trusted one runs its code in a safe
-- interpreter of the calling user, the untrusted one in a full interpreter.
CREATE FUNCTION tclproc_call_handler() RETURNS language_handler AS 'MODULE_PATHNAME' LANGUAGE C;
CREATE FUNCTION tclprocu_call_handler() RETURNS language_handler AS 'MODULE_PATHNAME' LANGUAGE C;
CREATE TRUSTED LANGUAGE tclproc HANDLER tclproc_call_handler;
CREATE LANGUAGE tclprocu HANDLER tclprocu_call_handler;
