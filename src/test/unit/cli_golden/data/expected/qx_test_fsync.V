status 0
stdout 29
qx_test_fsync (Corvex) 9.2.0

stderr 0

