printh("hello")
printh(1+2)
