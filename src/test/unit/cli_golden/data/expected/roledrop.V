status 0
stdout 24
roledrop (Corvex) 9.2.0

stderr 0

