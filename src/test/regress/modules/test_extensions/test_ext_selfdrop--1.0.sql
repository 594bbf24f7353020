DROP EXTENSION test_ext_selfdrop;
