-- palettes, transparency and fill patterns (glyph constants), on background 1
h={[0]="0","1","2","3","4","5","6","7","8","9","a","b","c","d","e","f"}
function rows(x0,y0,w,hh)
 camera()
 for y=y0,y0+hh-1 do
  local s="r"..y..":"
  for x=x0,x0+w-1 do s=s..h[pget(x,y)] end
  printh(s)
 end
end
sprite={0,3,5,3,0,5,5,0}
for x=1,8 do
 sset(7+x,0,sprite[x])
 for y=1,7 do sset(7+x,y,3) end
end
cls(1)
pal(7,8)
rectfill(0,0,3,0,7)
pal()
rectfill(4,0,7,0,7)
palt(0,false)
palt(3,true)
spr(1,0,2)
palt()
spr(1,8,2)
fillp(▤)
rectfill(0,12,7,15,9)
fillp(▒)
rectfill(8,12,11,15,10)
fillp()
rows(0,0,16,17)
