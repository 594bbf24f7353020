status 0
stdout 21
dbadd (Corvex) 9.2.0

stderr 0

