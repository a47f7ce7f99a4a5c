-- A finalizer that stops the program.
n=0
function _update()
 n+=1
 if n==5 then setmetatable({},{__gc=function() printh("stopping") stop() end}) end
 local t={} for i=1,300 do t[i]={} end
 if n==300 then printh("not stopped") end
end
