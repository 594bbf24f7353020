status 0
stdout 20
qxsh (Corvex) 9.2.0

stderr 0

