n=0
function _update60() n+=1 if n==120 then printh("n="..n.." t="..time()) stop() end end
function _draw() end
