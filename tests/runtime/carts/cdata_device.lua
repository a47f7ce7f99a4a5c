-- A cart data id that is a reserved device name: refused at once.
printh("before")
cartdata("nul")
printh("after")
