status 0
stdout 26
tabcluster (Corvex) 9.2.0

stderr 0

