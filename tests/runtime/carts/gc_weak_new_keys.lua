-- New keys written into a weak-valued table while a collection cycle that
-- spans frames has already gone over it, each holding a live value.
W=setmetatable({},{__mode="v"})
big={} for i=1,6000 do big[i]={i,i,i,i,i,i,i,i,i,i} end
keep={} n=0 W[1]={}
function _update() n+=1
 for i=1,300 do local x={i} end
 W["k"..n.."_"..flr(rnd(30000))]=keep
 if n>=200 then
  local c=0 for k,v in pairs(W) do if sub(k,1,1)=="k" and v==keep then c+=1 end end
  printh("done kept "..c) stop()
 end
end
