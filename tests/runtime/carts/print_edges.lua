-- print and cursor keep the whole position: text from off the left edge
-- shows its visible part, text placed past 255 is not drawn back on screen
function lit(x0,x1,y0,y1)
 local n=0
 for y=y0,y1 do for x=x0,x1 do if pget(x,y)==7 then n+=1 end end end
 return n
end
-- the reference: "abc" well inside, and its part right of its first column
cls() print("abc",10,20,7)
full,tail=lit(0,127,0,127),lit(11,127,0,127)
printh("reference: "..full.." "..tail)
cls() local mx,my=print("abc",-1,20,7)
printh("x -1: "..lit(0,127,0,127).." "..mx.." "..my)
cls() cursor(-1,20,7) print("abc")
printh("cursor -1: "..lit(0,127,0,127))
cls() mx,my=print("abc",300,0,7)
printh("x 300: "..lit(0,127,0,127).." "..mx.." "..@0x5f26)
cls() print("abc",10,260,7)
printh("y 260: "..lit(0,127,0,127).." "..@0x5f27)
-- the registers show the low byte; cursor() returns the whole position
cursor(300,-5)
printh("registers: "..@0x5f24 .." "..@0x5f26 .." "..@0x5f27)
local x,y=cursor(0,0)
printh("cursor reads back: "..x.." "..y)
