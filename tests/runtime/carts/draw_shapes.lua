-- shapes under a camera and a clip, on background 1
h={[0]="0","1","2","3","4","5","6","7","8","9","a","b","c","d","e","f"}
function rows(x0,y0,w,hh)
 camera()
 for y=y0,y0+hh-1 do
  local s="r"..y..":"
  for x=x0,x0+w-1 do s=s..h[pget(x,y)] end
  printh(s)
 end
end
cls(1)
camera(-2,-1)
clip(1,1,11,7)
rect(0,0,5,3,7)
rectfill(7,0,20,1,8)
line(0,5,20,5,9)
line(-5,6,-1,6,10)
pset(-1,0,11)
pset(-3,0,12)
line(8,2,11,5,13)
clip()
rows(0,0,14,10)
