status 0
stdout 23
qx_dump (Corvex) 9.2.0

stderr 0

