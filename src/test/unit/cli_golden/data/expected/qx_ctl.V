status 0
stdout 22
qx_ctl (Corvex) 9.2.0

stderr 0

