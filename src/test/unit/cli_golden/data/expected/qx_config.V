status 1
stdout 0

stderr 77
qx_config: invalid argument: -V
Try "qx_config --help" for more information.

