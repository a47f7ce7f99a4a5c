-- one-off glyphs printed at the cursor and at a position, on background 1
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
color(7)
cursor(2,3)
print("\6:0f09090f00000000")
cursor(10,3)
print("\6:0300000000000000",12)
print("\6:0103000000000000",20,1,9)
rows(0,0,28,9)
