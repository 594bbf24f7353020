status 0
stdout 26
qx_standby (Corvex) 9.2.0

stderr 0

