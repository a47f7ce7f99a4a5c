-- sprites painted from tables, drawn with spr and sspr, on background 1
h={[0]="0","1","2","3","4","5","6","7","8","9","a","b","c","d","e","f"}
function rows(x0,y0,w,hh)
 camera()
 for y=y0,y0+hh-1 do
  local s="r"..y..":"
  for x=x0,x0+w-1 do s=s..h[pget(x,y)] end
  printh(s)
 end
end
sheet={
 {8,8,8,8,9,9,9,9, 2,2,2,3,3,3,4,4},
 {10,11,12,13,14,15,8,9, 0,0,0,0,0,0,0,0},
}
for y=1,#sheet do
 for x=1,#sheet[y] do sset(7+x,y-1,sheet[y][x]) end
end
cls(1)
spr(1,0,0)
spr(1,14,2,2)
spr(1,0,3,1.5,1)
spr(2,12,0,1,1,true)
sspr(8,0,4,2,12,6,-8,2)
sspr(8,0,8,8,40,0,-16,16)
rows(0,0,20,9)
rows(22,0,20,5)
