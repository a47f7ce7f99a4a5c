-- Weak-keyed tables made strong in the middle of collection cycles that
-- span frames: what they then hold stays.
mtk={__mode='k'}
live={} for i=1,3000 do live[i]={i,i+1,i+2,tostr(i)} end
tabs={} conv={} n=0 bad=0
function _update() n+=1
 for i=1,400 do local g={i,i,i,i} end
 for i=1,20 do tabs[#tabs+1]=setmetatable({},mtk) end
 for j=1,20 do local t=tabs[(n*37+j*101)%#tabs+1]
  if getmetatable(t) then setmetatable(t,nil) t[{n}]=n conv[#conv+1]=t end end
 for i=1,#conv do local t=conv[i] if t and next(t)==nil then bad+=1 conv[i]=false end end
 if n>=200 then printh("done lost "..bad) stop() end
end
