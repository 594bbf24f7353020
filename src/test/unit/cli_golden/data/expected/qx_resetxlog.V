status 0
stdout 28
qx_resetxlog (Corvex) 9.2.0

stderr 0

