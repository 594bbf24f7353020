status 0
stdout 29
qx_basebackup (Corvex) 9.2.0

stderr 0

