local mt={__gc=function() error("boom") end}
n=0
function _update()
 for i=1,50 do setmetatable({},mt) end
 n+=1
 if n==3 then setmetatable({},{__gc=function() while true do end end}) end
 if n==40 then printh("done") stop() end
end
