-- Finalizers that call C functions, and ones that try to end the frame.
n=0 flips=0
mt={__gc=function() type(1) rawlen({}) setmetatable({},{}) end}
mf={__gc=function() flips+=1 flip() end}
my={__gc=function() yield() end}
function _update()
 setmetatable({},mt) setmetatable({},mf) setmetatable({},my)
 n+=1
 if n==100 then printh("flips "..(flips>0 and "ran" or "none")) printh("done") stop() end
end
