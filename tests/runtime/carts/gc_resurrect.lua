-- Finalizers that keep their object, set its metatable again and make more.
keep={} made=0
mt={} mt.__gc=function(o)
 add(keep,o)
 if #keep>50 then keep={} else setmetatable(o,mt) end
 if made<5000 then setmetatable({},mt) made+=1 end
end
n=0
function _update()
 for i=1,40 do setmetatable({},mt) end
 n+=1
 if n==60 then printh("made "..(made>0 and "some" or "none")) printh("done") stop() end
end
