status 0
stdout 22
oidmap (Corvex) 9.2.0

stderr 0

