status 1
stdout 0

stderr 99
ecqx: invalid option -- 'V'
ecqx: no input files specified
Try "ecqx --help" for more information.

