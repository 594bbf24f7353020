status 0
stdout 30
qx_receivexlog (Corvex) 9.2.0

stderr 0

