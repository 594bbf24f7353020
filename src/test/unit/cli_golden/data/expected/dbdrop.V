status 0
stdout 22
dbdrop (Corvex) 9.2.0

stderr 0

