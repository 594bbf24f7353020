status 0
stdout 26
idxrebuild (Corvex) 9.2.0

stderr 0

