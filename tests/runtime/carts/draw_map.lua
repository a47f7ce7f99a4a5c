-- map cells and flags set from tables, drawn with a camera and with layers
h={[0]="0","1","2","3","4","5","6","7","8","9","a","b","c","d","e","f"}
function rows(x0,y0,w,hh)
 camera()
 for y=y0,y0+hh-1 do
  local s="r"..y..":"
  for x=x0,x0+w-1 do s=s..h[pget(x,y)] end
  printh(s)
 end
end
colours={{2,3},{4,4},{5,5}}
for s=1,3 do
 for y=0,7 do
  for x=0,7 do sset(s*8+x,y,colours[s][x\4+1]) end
 end
end
flags={{2,1},{3,0}}
for f in all(flags) do fset(f[1],f[2],true) end
cells={{0,0,1},{1,0,2},{0,1,3},{1,1,0}}
for c in all(cells) do mset(c[1],c[2],c[3]) end
cls(1)
camera(4,4)
map(0,0,0,0,2,2)
camera()
map(0,0,16,0,2,2,2)
rows(0,0,34,13)
