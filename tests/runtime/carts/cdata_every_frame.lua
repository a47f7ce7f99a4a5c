-- a word changed every frame, for kills at random moments
if cartdata("k1") then printh("word: "..tostr(dget(0),2)) end
function _update() dset(0,dget(0)+0x.0001) end
