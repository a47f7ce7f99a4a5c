-- Weak tables holding finalizable objects, touched by their finalizers.
w=setmetatable({},{__mode="k"}) v=setmetatable({},{__mode="v"})
fin={__gc=function(o) w[o]=true v[#v+1]=o end}
n=0
function _update()
 for i=1,30 do local o=setmetatable({},fin) w[o]=i v[i]=o end
 local c=0 for k in pairs(w) do c+=1 end
 n+=1
 if n==60 then printh("done") stop() end
end
