status 0
stdout 23
qxbench (Corvex) 9.2.0

stderr 0

