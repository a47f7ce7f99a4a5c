-- reset() puts back the draw state but the cursor; cls(17) reads back as 1
cls(17)
printh("cls17:"..pget(0,0))
camera(5,5)
clip(0,0,4,4)
color(9)
pal(2,3)
fillp(▒)
cursor(10,20)
reset()
pset(5,0)
rectfill(0,0,3,0,2)
s=""
h={[0]="0","1","2","3","4","5","6","7","8","9","a","b","c","d","e","f"}
for y=0,1 do
 s="r"..y..":"
 for x=0,7 do s=s..h[pget(x,y)] end
 printh(s)
end
printh("cursor:"..@0x5f26 ..",".. @0x5f27)
