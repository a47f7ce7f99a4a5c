-- Objects that log a traceback when collected: between frame slices the
-- finalizer runs on a thread of its own, so only its own frame shows.
n=0 traces=0 most=0
function new_obj() return setmetatable({},{__gc=function(o) local s=trace() traces+=1 most=max(most,#split(s,"\n",false)) end}) end
function _update()
 for i=1,20 do new_obj() end
 n+=1
 if n==60 then printh("traces "..(traces>0 and "ran" or "none")) printh("lines "..most) printh("done") stop() end
end
