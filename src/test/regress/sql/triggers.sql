--
-- Triggers
--
-- no trigger function is running outside a trigger
SELECT qx_trigger_depth();
