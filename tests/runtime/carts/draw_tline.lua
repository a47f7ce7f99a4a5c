-- textured lines through one map cell, on background 1
h={[0]="0","1","2","3","4","5","6","7","8","9","a","b","c","d","e","f"}
function rows(x0,y0,w,hh)
 camera()
 for y=y0,y0+hh-1 do
  local s="r"..y..":"
  for x=x0,x0+w-1 do s=s..h[pget(x,y)] end
  printh(s)
 end
end
sprite={{2,3,4,5,6,7,8,9},{10,11,12,13,14,10,11,12}}
for y=1,2 do
 for x=1,8 do sset(7+x,y-1,sprite[y][x]) end
end
mset(0,0,1)
cls(1)
tline(0,0,7,0)
tline(0,2,15,2,0,0,0.0625)
camera(-3,0)
tline(0,4,7,4)
camera()
tline(0,6,7,6,0,0.125)
rows(0,0,16,8)
printh("precision:"..tline(3)..","..tline(0)..","..tline())
