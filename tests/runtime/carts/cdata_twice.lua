-- run twice with the same home: the second run reads the words back
printh("cartdata: "..tostr(cartdata("t1")))
printh("words: "..dget(0).." "..dget(1).." "..dget(63))
dset(0,-1) dset(1,0.5) dset(63,1234.5)
