-- Both languages of the module: the trusted one runs its code in a safe
-- interpreter of the calling user, the untrusted one in a full interpreter.
-- Their templates give the handlers and the trust: CREATE LANGUAGE makes the
-- handler functions in qx_catalog, as members of this extension. Creating
-- them here as well would leave a second, unused pair in the current schema.
CREATE LANGUAGE tclproc;
CREATE LANGUAGE tclprocu;
