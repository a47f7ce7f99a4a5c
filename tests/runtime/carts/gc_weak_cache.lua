-- A memo cache of weak values keyed by strings made each frame, beside
-- enough other data that a collection cycle spans frames: every key the
-- cache holds stays whole.
cache=setmetatable({},{__mode="v"})
data={} for i=1,6000 do data[i]={i,i,i,i,i,i,i,i,i,i} end
kinds={"rock","tree","bush","wall"}
n=0 bad=0
function memo(kind,size)
 local key=kind..":"..size
 local v=cache[key]
 if not v then v={kind=kind,size=size} cache[key]=v end
 return v
end
held={}
function _update()
 n+=1
 for i=1,200 do
  local v=memo(kinds[flr(rnd(4))+1],flr(rnd(3000)))
  if i%20==0 then held[#held%50+1]=v end
 end
 for k,v in pairs(cache) do if k~=v.kind..":"..v.size then bad+=1 end end
 if n>=200 then printh("done bad "..bad) stop() end
end
