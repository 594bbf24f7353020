status 0
stdout 24
langdrop (Corvex) 9.2.0

stderr 0

