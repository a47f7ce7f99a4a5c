-- C functions used directly as finalizers: their argument errors name
-- them with no caller below, and the run goes on.
n=0
function _update()
 for i=1,10 do
  setmetatable({},{__gc=select})
  setmetatable({},{__gc=cocreate})
  setmetatable({},{__gc=setmetatable})
 end
 local s=0 for i=1,2000 do s+=i end
 n+=1
 if n==60 then printh("done") stop() end
end
