-- Each finalizer makes another finalizable object.
mt={} mt.__gc=function() setmetatable({},mt) end setmetatable({},mt)
for k=1,300 do for i=1,1000 do local x={} end end
printh("ok")
