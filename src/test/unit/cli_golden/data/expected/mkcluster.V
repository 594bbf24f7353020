status 0
stdout 25
mkcluster (Corvex) 9.2.0

stderr 0

