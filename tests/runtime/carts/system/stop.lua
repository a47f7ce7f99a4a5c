printh("before stop")
stop("x")
printh("after stop")
