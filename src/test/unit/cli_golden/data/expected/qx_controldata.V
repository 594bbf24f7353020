status 0
stdout 30
qx_controldata (Corvex) 9.2.0

stderr 0

