status 0
stdout 33
qx_archivecleanup (Corvex) 9.2.0

stderr 0

