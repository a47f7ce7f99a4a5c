-- Finalizers that raise: once, every time, with values of every type.
n=0 calls=0
once={__gc=function() calls+=1 if calls==1 then error("first") end end}
vals={nil,false,0,"s",{},function() end}
always={__gc=function(o) error(vals[o.k]) end}
function _update()
 for i=1,20 do setmetatable({},once) setmetatable({k=i%6+1},always) end
 n+=1
 if n==40 then printh("calls "..(calls>1 and "many" or calls)) printh("done") stop() end
end
