-- Finalizers that take many frames' budget between them: each one started
-- runs to its end, the others wait for later steps; all of them run.
started=0 finished=0
mt={__gc=function() started+=1 for i=1,1000 do end finished+=1 end}
for i=1,1000 do setmetatable({},mt) end
n=0
function _update()
 n+=1
 if n==150 then printh("started "..started) printh("finished "..(finished>=900 and "most" or finished)) stop() end
end
