-- Tracebacks of coroutines in every state, from finalizers and from the
-- program: a long one suspended by the budget between slices, one
-- suspended by yield, a dead one, and one tracing itself.
n=0 from_gc=0 short=0
function spin(k) local s=0 for i=1,k do s+=i end return s end
long=cocreate(function() while true do spin(200000) yield() end end)
waits=cocreate(function() spin(10) yield() end)
coresume(waits)
dead=cocreate(function() end)
coresume(dead)
function lines(co) return #split(trace(co),"\n",false) end
mt={__gc=function()
 from_gc+=1
 if lines(long)<2 or lines(waits)<2 then short+=1 end
 lines(dead)
end}
function _update()
 for i=1,10 do setmetatable({},mt) end
 coresume(long)
 local me me=cocreate(function() return lines(me) end)
 local ok,own=coresume(me)
 if lines(long)<2 or lines(waits)<2 or own<2 then short+=1 end
 n+=1
 if n==30 then printh("walks "..(from_gc>0 and "ran" or "none")) printh("short "..short) printh("done") stop() end
end
