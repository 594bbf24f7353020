status 0
stdout 30
qx_test_timing (Corvex) 9.2.0

stderr 0

