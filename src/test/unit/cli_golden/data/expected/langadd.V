status 0
stdout 23
langadd (Corvex) 9.2.0

stderr 0

