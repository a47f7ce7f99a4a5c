n=0 d=0
function _init() printh("init") end
function _update() n+=1 if n==60 then printh("n="..n.." d="..d.." t="..time()) stop() end end
function _draw() d+=1 end
